# Chains tempered by scaled counts (tarvex_sample(tempering = )).

test_that("a swap is accepted by the ratio of the rungs' targets and maps phi both ways exactly", {
  # Oracle: the priors of the two states cancel in the ratio (phi's prior
  # rate is scaled with the counts, and the Jacobians of the pair multiply
  # to 1), so the log ratio is the difference of the rungs' likelihoods,
  # N log(lambda) - lambda + n log p + (N - n) log(1 - p) on each rung's own
  # counts with the rung's phi.  Rounded and unrounded counts alike.
  rung_ll <- function(st, rung) {
    d <- rung$data
    lam <- 0.5 * rep(st$phi, each = st$S) * d$depth_scale * st$M
    sum(d$N * log(lam) - lam + ifelse(d$n > 0, d$n * log(st$p), 0) +
          ifelse(d$N > d$n, (d$N - d$n) * log(1 - st$p), 0))
  }
  set.seed(23)
  h <- prior_hyper(3)
  for (case in list(list(T = 1, exact = TRUE), list(T = 3, exact = TRUE), list(T = 3, exact = FALSE))) {
    T <- case$T
    st <- prior_state(8, T, 3, h)
    dat <- prior_counts(st, matrix(runif(8 * T, 0.5, 1.5), 8, T))
    d <- tarvex_data(dat$N, dat$n, dat$depth_scale)
    make <- function(s) tarvex_init(d, 3, Q = 3, hyper = h, L = s$L, Z = s$Z, theta = s$theta,
                                    p0 = s$p0, pi = s$pi, phi = s$phi)
    x1 <- make(st)
    x2 <- make(prior_state(8, T, 3, h))
    rungs <- tarvex:::tempering_rungs(d, x1$hyper, c(1, 0.5, 0.25), exact = case$exact)
    states <- list(x1, tarvex:::rung_state(x1, rungs[[1]], rungs[[2]]),
                   tarvex:::rung_state(x2, rungs[[1]], rungs[[3]]))
    lps <- lapply(1:3, function(k) tarvex:::rung_log_target(states[[k]], rungs[[k]]))
    yi <- tarvex:::rung_state(states[[3]], rungs[[3]], rungs[[2]])
    yj <- tarvex:::rung_state(states[[2]], rungs[[2]], rungs[[3]])
    oracle <- rung_ll(yi, rungs[[2]]) + rung_ll(yj, rungs[[3]]) -
      rung_ll(states[[2]], rungs[[2]]) - rung_ll(states[[3]], rungs[[3]])
    set.seed(4)
    r <- tarvex:::tempering_swap(states, lps, rungs, 2L, 3L)
    after <- .Random.seed
    set.seed(4)
    u <- runif(1)
    expect_identical(after, .Random.seed)
    expect_equal(r$log_ratio, oracle, tolerance = 1e-9)
    expect_identical(r$accepted, log(u) < r$log_ratio)
    # Scales in powers of two: there and back is the same state, bit for bit.
    expect_identical(tarvex:::rung_state(yi, rungs[[2]], rungs[[3]]), states[[3]])
    expect_identical(yi$phi, x2$phi * 0.5)
    expect_identical(yi$hyper$phi_b, x1$hyper$phi_b / 0.5)
  }
})

test_that("a tempered fit is the same under every plan and when cut into rounds", {
  skip_on_os("windows")
  sim <- simulate_tarvex(S = 20, T = 2, C = 3, seed = 3)
  run <- function() {
    suppressWarnings(tarvex:::tempered_sample(sim, C = 3, scales = c(1, 0.5, 0.25), n_iter = 20,
                                              burn = 20, seed = 5, chains = 2))
  }
  future::plan("sequential")
  ref <- run()
  expect_identical(dim(ref$tempering[[1]]), c(2L, 2L))
  expect_true(all(ref$tempering[[1]][, "proposed"] == 20L))
  got <- with_plan_or_skip(future::plan("multisession", workers = 2), run(), "multisession")
  expect_identical(got$draws, ref$draws)
  expect_identical(got$chains, ref$chains)
  # Rounds of a few hundredths of a second, as a checkpointed run makes
  # them: the records end as those of one round.
  data <- tarvex:::as_tarvex_data(sim)
  job <- tarvex:::make_job(data, n_iter = 20L, burn = 20L, thin = 1L, refine = 10L,
                           start = "data", moves = tarvex:::default_moves,
                           tempering = tarvex:::tempering_spec(c(1, 0.5)))
  base <- tarvex:::lecuyer_seed(8)
  start <- lapply(1:2, function(k) tarvex:::chain_record(k, 3L, tarvex:::sample_chain_seed(base, k)))
  one <- tarvex:::run_chains(start, job)
  cut <- tarvex:::run_chains(start, job, save = function(cps) NULL, every = 0.02)
  keep <- c("state", "rungs", "swaps", "rec", "rng", "sweeps")
  expect_identical(lapply(cut, `[`, keep), lapply(one, `[`, keep))
})
