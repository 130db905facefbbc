# The start from the data on deep counts: starts built on thinned counts and
# carried up in stages to the real ones.

# The start on the real counts, written out: the default state of
# tarvex_init(), then the nested and side-by-side states of the VAF clusters
# in turn, each swept and put through the locus search, the best by the full
# log posterior.
starts_on_real_counts <- function(d, C, init_args = list(), starts = 4L, sweeps = 50L) {
  best <- NULL
  best_lp <- -Inf
  for (j in seq_len(starts)) {
    st <- if (j == 1L) {
      do.call(tarvex_init, c(list(d, C), init_args))
    } else {
      tarvex:::data_start_state(d, C, init_args, if (j %% 2L == 0L) "nested" else "side")
    }
    st <- tarvex:::refine_start(tarvex:::native_sweeps(st, d, sweeps), d)
    lp <- tarvex:::log_target(st, d)
    if (is.null(best) || (is.finite(lp) && lp > best_lp)) {
      best <- st
      best_lp <- lp
    }
  }
  best
}

test_that("deep counts are thinned without draws, in stages of three below the real counts", {
  # The rule: a median count of a cell above 200; the first stage at a
  # depth of 50.
  cases <- list(list(depth = 30, scales = NULL), list(depth = 200, scales = NULL),
                list(depth = 201, scales = 50 / 201 * c(1, 3)),
                list(depth = 5000, scales = 0.01 * 3^(0:4)))
  for (cs in cases) {
    N <- matrix(cs$depth, 6, 2)
    N[1, 1] <- 3
    d <- tarvex_data(N, floor(N / 3), depth_scale = "none")
    expect_equal(tarvex:::anneal_scales(d), cs$scales, label = sprintf("depth %d", cs$depth))
  }
  sim <- simulate_tarvex(S = 20, T = 2, C = 3, phi = 1000, seed = 7)
  d <- tarvex_data(sim$N, sim$n)
  b <- tarvex:::anneal_scales(d)[1]
  set.seed(1)
  before <- .Random.seed
  low <- tarvex:::thinned_counts(d, b)
  expect_identical(.Random.seed, before)
  expect_identical(low$N, round(b * d$N))
  expect_identical(low$n, round(b * d$n))
  expect_identical(low$N_sum, unname(colSums(low$N)))
  expect_identical(low$depth_scale, d$depth_scale)
  expect_true(all(low$n <= low$N))
  expect_lt(abs(stats::median(low$N) - 50), 1)
})

test_that("on deep counts the start reaches the mode of a chain started at the truth", {
  sim <- simulate_tarvex(S = 20, T = 2, C = 3, phi = 1000, seed = 7)
  d <- tarvex_data(sim$N, sim$n, depth_scale = "none")
  tr <- sim$truth
  truth <- tarvex_init(d, 3, L = tr$L, Z = tr$Z, theta = tr$theta, p0 = tr$p0, phi = tr$phi)
  set.seed(9)
  at_truth <- tarvex:::log_target(tarvex:::native_sweeps(truth, d, 200), d)
  set.seed(1)
  st <- tarvex:::data_start(d, 3L, list())
  set.seed(1)
  expect_identical(tarvex:::data_start(d, 3L, list()), st)
  # On three threads (the sweeps and the searches of every stage) the start
  # is the same, and so is the generator after it.
  set.seed(1)
  st1 <- tarvex:::data_start(d, 3L, list())
  rng1 <- .Random.seed
  set.seed(1)
  expect_identical(tarvex:::data_start(d, 3L, list(), threads = 3L), st1)
  expect_identical(.Random.seed, rng1)
  expect_gt(tarvex:::log_target(tarvex:::native_sweeps(st, d, 200), d), at_truth - 15)
  # The annealed start alone gets there too, and hands over a state of the
  # real counts: the priors as given, phi at the real depth.
  set.seed(2)
  an <- tarvex:::annealed_start(d, 3L, list(), tarvex:::anneal_scales(d), 4L)
  expect_identical(an$hyper, tarvex_hyper())
  expect_lt(max(abs(an$phi / tr$phi - 1)), 0.1)
  expect_gt(tarvex:::log_target(tarvex:::native_sweeps(an, d, 200), d), at_truth - 15)
  # The same starts on the real counts stay in a mode far below.
  set.seed(1)
  old <- starts_on_real_counts(d, 3L)
  expect_lt(tarvex:::log_target(tarvex:::native_sweeps(old, d, 200), d), at_truth - 100)
})

# The starts on the real counts at tarvex_init()'s p0, and then, on a
# stream seeded from the generator's state after them (which is put back),
# at the mean of p0's prior; the better by the full log posterior (the
# first on a tie).  A p0 among `init_args` is the only one.
starts_at_both_p0 <- function(d, C, init_args = list(), prior_mean = 0.5) {
  a <- starts_on_real_counts(d, C, init_args)
  if (!is.null(init_args$p0)) return(a)
  rng <- .Random.seed
  set.seed(sum(as.double(rng[-1])) %% 2147483647)
  b <- starts_on_real_counts(d, C, c(init_args, list(p0 = prior_mean)))
  assign(".Random.seed", rng, envir = globalenv())
  if (tarvex:::log_target(b, d) > tarvex:::log_target(a, d) && abs(b$p0 - a$p0) >= 0.1) b else a
}

test_that("counts at or below the depth rule take the start on the real counts bit for bit", {
  h <- tarvex_hyper(phi_a = 2, phi_b = 0.01)
  h3 <- tarvex_hyper(p0_a = 1, p0_b = 3)
  cases <- list(list(args = list(), mean = 0.5), list(args = list(hyper = h), mean = 0.5),
                list(args = list(hyper = h3), mean = 0.25), list(args = list(p0 = 0.3)))
  for (seed in 1:2) {
    sim <- simulate_tarvex(S = 25, T = 2, C = 3, phi = 150, seed = seed)
    d <- tarvex_data(sim$N, sim$n)
    expect_null(tarvex:::anneal_scales(d))
    # With the option FALSE only the starts at tarvex_init()'s p0 are built.
    old <- options(tarvex.starts_at_prior_p0 = FALSE)
    on.exit(options(old), add = TRUE)
    set.seed(seed)
    got <- tarvex:::data_start(d, 3L, list())
    rng <- .Random.seed
    set.seed(seed)
    expect_identical(got, starts_on_real_counts(d, 3L))
    expect_identical(.Random.seed, rng)
    # By default both sets are built.
    options(tarvex.starts_at_prior_p0 = NULL)
    for (cs in cases) {
      set.seed(seed)
      got <- tarvex:::data_start(d, 3L, cs$args)
      rng <- .Random.seed
      set.seed(seed)
      expect_identical(got, starts_at_both_p0(d, 3L, cs$args, cs$mean))
      expect_identical(.Random.seed, rng)
      # The generator goes on from where the first starts left it.
      set.seed(seed)
      starts_on_real_counts(d, 3L, cs$args)
      expect_identical(.Random.seed, rng)
    }
    options(old)
  }
})

test_that("the starts at the prior's mean p0 find a background that carries variant reads", {
  # True p0 = 0.7 at depth 100: the starts at p0 = 0.05 alone end in a mode
  # with a background of almost no variant reads, far below a chain started
  # at the truth; with the starts at p0 = 0.5 the start reaches the truth's.
  old_opt <- options(tarvex.starts_at_prior_p0 = TRUE)
  on.exit(options(old_opt), add = TRUE)
  for (seed in c(11, 24)) {
    sim <- simulate_tarvex(S = 20, T = 2, C = 3, phi = 100, p0 = 0.7, seed = seed)
    d <- tarvex_data(sim$N, sim$n, depth_scale = "none")
    tr <- sim$truth
    truth <- tarvex_init(d, 3, L = tr$L, Z = tr$Z, theta = tr$theta, p0 = tr$p0, phi = tr$phi)
    set.seed(9)
    at_truth <- tarvex:::log_target(tarvex:::native_sweeps(truth, d, 200), d)
    set.seed(1)
    st <- tarvex:::native_sweeps(tarvex:::data_start(d, 3L, list()), d, 200)
    expect_gt(tarvex:::log_target(st, d), at_truth - 10)
    expect_lt(abs(st$p0 - 0.7), 0.2)
    set.seed(1)
    old <- tarvex:::native_sweeps(starts_on_real_counts(d, 3L), d, 200)
    expect_lt(tarvex:::log_target(old, d), at_truth - 20)
    expect_lt(old$p0, 0.2)
  }
})
