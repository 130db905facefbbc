# The start from the data and the moves on whole subclones.

# A linear tree of three subclones: variants 1-10 carried by every
# subclone, 11-20 by the last two, 21-30 by the last one; deep counts.
linear_sim <- function(seed = 11, phi = 1000) {
  S <- 30; C <- 4
  Z <- matrix(2, S, C)
  Z[, -1] <- 0
  Z[1:10, 2:4] <- 1; Z[11:20, 3:4] <- 1; Z[21:30, 4] <- 1
  w <- rbind(c(0.2, 0.3, 0.3, 0.2), c(0.1, 0.2, 0.3, 0.4), c(0.3, 0.4, 0.2, 0.1))
  simulate_tarvex(S = S, T = 3, C = C, w = w, L = matrix(2, S, C), Z = Z, phi = phi, seed = seed)
}

test_that("the scores of a move are differences of the full log posterior", {
  # For random states, columns and values, the score of a locus's value of
  # one or two columns minus that of another equals the difference of
  # log_target() between the two states: the moves target the posterior.
  set.seed(17)
  cases <- expand.grid(C = c(2, 4), T = c(1, 3), ncol = 1:2)
  cases <- cases[!(cases$C == 2 & cases$ncol == 2), ]
  for (i in seq_len(nrow(cases))) {
    C <- cases$C[i]; T <- cases$T[i]
    h <- prior_hyper(3)
    st <- prior_state(6, T, C, h)
    dat <- prior_counts(st, matrix(runif(6 * T, 0.5, 1.5), 6, T))
    d <- tarvex_data(dat$N, dat$n, dat$depth_scale)
    state <- tarvex_init(d, C, Q = 3, hyper = h, L = st$L, Z = st$Z, theta = st$theta,
                         p0 = st$p0, pi = st$pi, phi = st$phi)
    cols <- if (C == 2) 2L else sort(sample(2:C, cases$ncol[i]))
    cs <- tarvex:::column_scores(state, d, cols, state$w)
    s <- sample.int(6, 1)
    g <- sample.int(nrow(cs$grid), 2)
    at <- lapply(g, function(j) {
      L <- state$L; Z <- state$Z
      L[s, cols] <- cs$values$L[cs$grid[j, ]]
      Z[s, cols] <- cs$values$Z[cs$grid[j, ]]
      tarvex:::restate(state, L = L, Z = Z)
    })
    expect_equal(cs$scores[s, g[1]] - cs$scores[s, g[2]],
                 tarvex:::log_target(at[[1]], d) - tarvex:::log_target(at[[2]], d),
                 tolerance = 1e-9, label = sprintf("case %d", i))
    # The current value of every locus is where the state is.
    expect_equal(as.numeric(cs$values$L[cs$grid[cbind(cs$current, 1)]]), state$L[, cols[1]])
    expect_equal(as.numeric(cs$values$Z[cs$grid[cbind(cs$current, length(cols))]]),
                 state$Z[, cols[length(cols)]])
  }
})

test_that("the column scores and the full log posterior are their plain-R transcriptions", {
  # Bit for bit, over shapes, one and two columns, proportions other than the
  # state's (as the weight moves score them), loci without reads, and a copy
  # number of prior probability zero (scores of minus infinity).  Four
  # samples and more take the scorer's four-lane arithmetic (values four at
  # a time at T = 4, with J = 6 leaving two over; samples four at a time and
  # one over at T = 5).
  cases <- data.frame(C = c(2, 3, 4, 4, 3, 3, 4, 3, 5), T = c(1, 3, 2, 1, 2, 4, 4, 5, 4),
                      ncol = c(1, 2, 2, 1, 1, 2, 1, 2, 2), Q = c(2, 3, 4, 3, 3, 3, 2, 2, 6),
                      other_w = c(FALSE, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE),
                      zero_pi = c(FALSE, FALSE, TRUE, FALSE, TRUE, TRUE, FALSE, FALSE, FALSE))
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    set.seed(40 + i)
    cols <- if (cs$ncol == 1) cs$C else c(2L, cs$C)
    x <- column_case(cs, 7, 1L, cols)
    state <- x$state
    d <- x$d
    w <- x$w
    label <- sprintf("case %d", i)
    got <- tarvex:::column_scores(state, d, cols, w)$scores
    expect_identical(got, r_column_scores(state, d, cols, w), label = label)
    expect_identical(dim(got), as.integer(c(7, ((cs$Q + 1) * (cs$Q + 2) / 2)^cs$ncol)), label = label)
    if (cs$zero_pi) expect_true(all(got[, 1] == -Inf), label = label)
    expect_identical(tarvex:::log_target(state, d), r_full_log_posterior(state, d), label = label)
  }
  # The normalising constants are those of R's densities: a state of one
  # cell, no subclone, against dgamma, dbeta, dpois and dbinom.
  h <- prior_hyper(2)
  d <- tarvex_data(matrix(7), matrix(3))
  st <- tarvex_init(d, 1, Q = 2, hyper = h, theta = matrix(1), p0 = 0.4, phi = 3)
  want <- dgamma(1, h$theta_a0, 1, log = TRUE) + dbeta(0.4, h$p0_a, h$p0_b, log = TRUE) +
    dgamma(3, h$phi_a, rate = h$phi_b, log = TRUE) + dpois(7, 0.5 * 3 * st$M[1, 1], log = TRUE) +
    dbinom(3, 7, st$p[1, 1], log = TRUE)
  expect_equal(tarvex:::log_target(st, d), want, tolerance = 1e-12)
})

test_that("the start from the data finds the linear tree's genotypes", {
  sim <- linear_sim()
  d <- tarvex_data(sim$N, sim$n)
  withr::local_seed(3)
  st <- tarvex:::data_start(d, 4L, list())
  expect_s3_class(st, "tarvex_state")
  expect_identical(as.numeric(genotype_distance(st$Z[, -1], sim$truth$Z[, -1])), 0)
  # The default state, run as long, is far from it.
  old <- tarvex:::native_sweeps(tarvex_init(d, 4), d, 4 * 50)
  expect_gt(as.numeric(genotype_distance(old$Z[, -1], sim$truth$Z[, -1])), 10)
})

test_that("a fit with the moves is reproducible, and continued fits equal the long run", {
  sim <- linear_sim(phi = 100)
  a <- suppressWarnings(tarvex_sample(sim, C = 4, n_iter = 25, burn = 12, seed = 4, chains = 2,
                                      progress = FALSE))
  b <- suppressWarnings(tarvex_sample(sim, C = 4, n_iter = 25, burn = 12, seed = 4, chains = 2,
                                      progress = FALSE))
  # A chosen set of moves is reproducible too.
  e <- lapply(1:2, function(i) {
    suppressWarnings(tarvex_sample(sim, C = 4, n_iter = 25, burn = 12, seed = 4, chains = 1,
                                   progress = FALSE, moves = c("weights", "contrast")))
  })
  expect_identical(e[[1]]$chains, e[[2]]$chains)
  expect_false(identical(e[[1]]$chains[[1]]$last, a$chains[[1]]$last))
  expect_identical(a$draws, b$draws)
  expect_identical(a$chains, b$chains)
  expect_identical(a$settings$moves, c("copies", "weights", "contrast", "walk"))
  expect_identical(a$settings$start, "data")
  # The moves ran: the chains differ from the sweep alone from the same start.
  c <- suppressWarnings(tarvex_sample(sim, C = 4, n_iter = 25, burn = 12, seed = 4, chains = 2,
                                      progress = FALSE, moves = FALSE))
  expect_identical(c$init, a$init)
  expect_false(identical(c$chains[[1]]$last, a$chains[[1]]$last))
  # Cut at a sweep that is not a multiple of the moves' period, the chain
  # goes on as one run: the moves fall on the same sweeps.
  long <- suppressWarnings(tarvex_sample(sim, n_iter = 27, burn = 0, progress = FALSE,
                                         init = a$init, seed = 9, chains = 1))
  part <- suppressWarnings(tarvex_sample(sim, n_iter = 13, burn = 0, progress = FALSE,
                                         init = a$init, seed = 9, chains = 1))
  rest <- suppressWarnings(tarvex_sample(sim, n_iter = 14, burn = 0, progress = FALSE,
                                         init = part))
  expect_identical(rest$chains[[1]]$last, long$chains[[1]]$last)
  expect_identical(rest$chains[[1]]$rng, long$chains[[1]]$rng)
  # A fit without the moves goes on without them unless told otherwise.
  long <- suppressWarnings(tarvex_sample(sim, n_iter = 27, burn = 0, progress = FALSE,
                                         init = a$init, seed = 9, chains = 1, moves = FALSE))
  part <- suppressWarnings(tarvex_sample(sim, n_iter = 13, burn = 0, progress = FALSE,
                                         init = a$init, seed = 9, chains = 1, moves = FALSE))
  rest <- suppressWarnings(tarvex_sample(sim, n_iter = 14, burn = 0, progress = FALSE,
                                         init = part))
  expect_identical(rest$settings$moves, character(0))
  expect_identical(rest$chains[[1]]$last, long$chains[[1]]$last)
})

test_that("init and moves take what they document and refuse the rest", {
  sim <- linear_sim(phi = 100)
  bad <- list(list(init = "truth"), list(init = c("data", "prior")), list(moves = "swap"),
              list(moves = NA), list(moves = 1))
  for (b in bad) {
    expect_error(do.call(tarvex_sample, c(list(sim, C = 4, n_iter = 5, progress = FALSE), b)),
                 class = "tarvex_input_error")
  }
  expect_error(tarvex_select(sim, C = 2:3, n_iter = 5, init = tarvex_init(sim, 3)),
               class = "tarvex_input_error")
  fit <- suppressWarnings(tarvex_sample(sim, C = 4, n_iter = 5, burn = 0, seed = 1, chains = 1,
                                        progress = FALSE, moves = "copies", init = "prior"))
  expect_identical(fit$settings$moves, "copies")
  expect_identical(fit$init, withr::with_seed(1, {
    set.seed(1, kind = "L'Ecuyer-CMRG", normal.kind = "Inversion", sample.kind = "Rejection")
    assign(".Random.seed", parallel::nextRNGSubStream(.Random.seed), envir = globalenv())
    tarvex_init(sim, C = 4)
  }))
})

test_that("the walk runs before every sweep and the other moves every tenth", {
  sim <- linear_sim(phi = 100)
  data <- tarvex:::as_tarvex_data(sim)
  st0 <- withr::with_seed(3, tarvex_init(data, 4))
  seed <- tarvex:::sample_chain_seed(tarvex:::lecuyer_seed(5), 1L)
  moves <- c("copies", "walk")
  job <- tarvex:::make_job(data, n_iter = 4L, burn = 17L, thin = 1L, init = st0, moves = moves)
  got <- tarvex:::chain_task(tarvex:::chain_record(1L, 4L, seed), job, Inf, list())
  # The same chain by hand, one sweep at a time.
  replay <- withr::with_preserve_seed({
    assign(".Random.seed", seed, envir = globalenv())
    st <- st0
    for (a in 0:20) {
      if (a > 0L) st <- tarvex:::run_moves(st, data, if (a %% 10L == 0L) moves else "walk")
      st <- tarvex:::native_sweeps(st, data, 1L)
    }
    list(state = st, rng = get(".Random.seed", envir = globalenv()))
  })
  expect_identical(got$sweeps, 21L)
  expect_identical(got$state[c("theta", "p0", "L", "Z", "pi", "phi")],
                   replay$state[c("theta", "p0", "L", "Z", "pi", "phi")])
  expect_identical(got$rng, replay$rng)
  # Without the walk the chunks run ten sweeps between the rounds.
  job$moves <- "copies"
  expect_identical(vapply(c(0L, 3L, 10L, 17L), tarvex:::next_stop, 0L, job = job),
                   c(10L, 10L, 17L, 18L))
})
