# The moves' row normalisers and draws in the library: the same doubles as
# the R expressions they replace, on any matrix and on the moves' scores,
# for every number of threads.

row_draws <- function(x, u = NULL) .Call("tarvex_row_draws", x, u, PACKAGE = "tarvex")

test_that("row normalisers and draws equal R's vector arithmetic on any matrix", {
  set.seed(3)
  rnd <- function(S, J) matrix(rnorm(S * J, sd = 30), S, J)
  ties <- rbind(c(1, 5, 5, 2), c(3, 3, 3, 3), c(-Inf, 2, -Inf, 2), c(0, -0, 0, -1))
  minf <- rbind(c(-Inf, -Inf, -Inf, -Inf), c(-Inf, 1, -Inf, -Inf), c(-Inf, -Inf, -Inf, 4))
  odd <- rbind(c(Inf, 0, 1), c(1, NaN, 2), c(NA, 1, 2), c(NaN, NA, 3), c(-800, 0, -745))
  cases <- list(
    random = rnd(9, 7), wide = rnd(40, 784), ties = ties, minus_inf = minf, odd = odd,
    one_column = matrix(c(2, -Inf, 0, NaN), 4, 1), one_row = rnd(1, 5),
    one_cell = matrix(-3, 1, 1), no_rows = matrix(0, 0, 3),
    spread = rbind(c(0, -1e3, -30, -1e-12, 700), c(1e300, -1e300, 1e300, 0, 1)),
    # Rows longer than four: the largest in any place, zeros of both signs
    # as the largest, a NaN or NA in the middle or at the end.
    wide_ties = rbind(c(-3, -0, -5, 0, -0, -1, 0, -2, -0), c(rep(-Inf, 8), -0),
                      c(1:8, 9), c(9, 1:8), c(1, 2, 9, 4, 5, 9, 7, 8, 9)),
    wide_nan = rbind(c(1:4, NaN, 6:9), c(NA, 1:8), c(1:8, NaN), c(1, 2, 3, NA, 5, 6, 7, NaN, 9))
  )
  for (nm in names(cases)) {
    x <- cases[[nm]]
    got <- row_draws(x)
    expect_identical(got$log_normaliser, r_row_logsumexp(x), label = nm)
    expect_null(got$draw)
    want <- withr::with_seed(8, list(r_row_draw(x), .Random.seed))
    u <- withr::with_seed(8, runif(nrow(x)))
    expect_identical(row_draws(x, u)$draw, want[[1]], label = nm)
  }
  # Inversion at its edges: u = 0 takes the first value of positive weight,
  # u near 1 the last.
  x <- rbind(c(-Inf, 0, 0), c(0, 0, -Inf))
  expect_identical(row_draws(x, c(0, 0))$draw, c(1, 1))
  expect_identical(row_draws(x, c(1 - 1e-16, 1 - 1e-16))$draw, c(3, 2))
  expect_error(row_draws(matrix(0, 2, 0)), "a column")
  expect_error(row_draws(matrix(1L, 2, 2)), "a double matrix")
  expect_error(row_draws(matrix(0, 2, 2), 0.5), "one double per row")
})

test_that("the column draws equal the score matrix's normalisers and draws on any threads", {
  # Shapes with one and two columns, proportions other than the state's, a
  # copy number of prior probability zero (values of minus infinity) and
  # loci without reads; 0 and 1 loci; more threads than loci.
  cases <- data.frame(C = c(2, 4, 3, 5, 3), T = c(1, 3, 2, 4, 2), ncol = c(1, 2, 1, 2, 2),
                      Q = c(3, 3, 4, 6, 2), other_w = c(FALSE, TRUE, TRUE, FALSE, FALSE),
                      zero_pi = c(FALSE, FALSE, TRUE, FALSE, TRUE), S = c(9, 7, 11, 5, 6))
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    set.seed(60 + i)
    cols <- if (cs$ncol == 1) cs$C else c(cs$C, 2L)
    x <- column_case(cs, cs$S, 2L, cols)
    state <- x$state
    d <- x$d
    w <- x$w
    for (rows in list(seq_len(cs$S), 1L, integer(0))) {
      sub <- state
      sub$L <- state$L[rows, , drop = FALSE]
      sub$Z <- state$Z[rows, , drop = FALSE]
      dd <- lapply(d[c("n", "N", "depth_scale")], function(a) a[rows, , drop = FALSE])
      label <- sprintf("case %d, %d loci", i, length(rows))
      scores <- tarvex:::column_scores(sub, dd, cols, w)$scores
      want_draw <- withr::with_seed(i, r_row_draw(scores))
      u <- withr::with_seed(i, runif(length(rows)))
      for (th in c(1, 2, 3, 8, length(rows) + 3)) {
        got <- tarvex:::column_draws(sub, dd, cols, w, u, threads = th)
        expect_identical(got$log_normaliser, r_row_logsumexp(scores), label = label)
        expect_identical(got$draw, want_draw, label = label)
        expect_identical(tarvex:::column_draws(sub, dd, cols, w, threads = th)$log_normaliser,
                         got$log_normaliser, label = label)
      }
    }
  }
  # Arguments the R layer never passes are refused before anything runs.
  bad <- list(list(cols = 1L), list(cols = 1:3), list(cols = 2), list(u = 0.5), list(u = 1:9),
              list(threads = 0L), list(threads = NA_integer_))
  for (b in bad) {
    a <- modifyList(list(cols = 2L, u = NULL, threads = 1L), b)
    expect_error(.Call("tarvex_column_draws", state$L, state$Z, state$w, state$p0, state$pi,
                       state$phi, d$n, d$N, d$depth_scale, as.integer(state$Q), a$cols, a$u,
                       a$threads, PACKAGE = "tarvex"), "tarvex_column_draws: ")
  }
})

test_that("the moves equal their plain-R form, state and generator, on any threads", {
  # Rounds of every move from prior states; the weight moves both accept
  # and reject among them, so both ends of the test are compared.
  shapes <- list(list(S = 12, T = 2, C = 2, Q = 3), list(S = 20, T = 3, C = 4, Q = 4),
                 list(S = 9, T = 1, C = 3, Q = 6), list(S = 1, T = 2, C = 5, Q = 3))
  moved <- kept <- 0
  for (k in seq_along(shapes)) {
    sh <- shapes[[k]]
    set.seed(80 + k)
    h <- prior_hyper(sh$Q)
    st <- prior_state(sh$S, sh$T, sh$C, h)
    dat <- prior_counts(st, matrix(1, sh$S, sh$T))
    d <- tarvex_data(dat$N, dat$n, dat$depth_scale)
    state <- tarvex_init(d, sh$C, Q = sh$Q, hyper = h, L = st$L, Z = st$Z,
                         theta = st$theta, p0 = st$p0, pi = st$pi, phi = st$phi)
    for (seed in 1:3) {
      want <- withr::with_seed(seed, {
        x <- state
        for (r in 1:4) x <- r_run_moves(x, d, tarvex:::default_moves)
        list(x, .Random.seed)
      })
      for (th in c(1, 3, 8)) {
        got <- withr::with_seed(seed, {
          x <- state
          for (r in 1:4) x <- tarvex:::run_moves(x, d, tarvex:::default_moves, threads = th)
          list(x, .Random.seed)
        })
        expect_identical(got, want, label = sprintf("shape %d, seed %d, %d threads", k, seed, th))
      }
      if (sh$C > 1) {
        one <- withr::with_seed(seed, tarvex:::move_weights(state, d))
        if (identical(one$theta, state$theta)) kept <- kept + 1 else moved <- moved + 1
      }
    }
  }
  expect_gt(moved, 0)
  expect_gt(kept, 0)
})

test_that("a fit with the moves is the same on any number of threads", {
  sim <- simulate_tarvex(S = 60, T = 3, C = 4, seed = 2)
  fit <- function(th) suppressWarnings(tarvex_sample(sim, C = 4, n_iter = 20, burn = 11, seed = 6,
                                                     chains = 1, progress = FALSE, threads = th))
  one <- fit(1)
  expect_identical(fit(3)[c("draws", "chains")], one[c("draws", "chains")])
})

test_that("a round takes a move's normalisers from an earlier move only for the same state", {
  # Whole rounds with and without the normalisers kept between the moves:
  # the same states and generator, and some are taken.
  shapes <- list(list(S = 8, T = 2, C = 4, Q = 3), list(S = 6, T = 3, C = 5, Q = 2))
  recalled <- 0L
  for (k in seq_along(shapes)) {
    sh <- shapes[[k]]
    set.seed(40 + k)
    x <- column_case(c(sh, other_w = FALSE, zero_pi = FALSE), sh$S, 1L, 2L)
    for (seed in 1:25) {
      kept <- tarvex:::known_normalisers()
      got <- withr::with_seed(seed, list(tarvex:::run_moves(x$state, x$d, tarvex:::default_moves,
                                                            known = kept), .Random.seed))
      want <- withr::with_seed(seed, list(tarvex:::run_moves(x$state, x$d, tarvex:::default_moves,
                                                             known = NULL), .Random.seed))
      expect_identical(got, want, label = sprintf("shape %d, seed %d", k, seed))
      recalled <- recalled + kept$recalled
    }
  }
  expect_gt(recalled, 0L)
  # An entry fits a state that differs from its own in the summed-out
  # columns only; any other difference, or the columns in the other order,
  # and it is not taken.
  set.seed(9)
  x <- column_case(list(C = 5, T = 3, Q = 3, other_w = FALSE, zero_pi = FALSE), 7, 1L, 2L)
  st <- x$state
  cols <- c(2L, 4L)
  lse <- tarvex:::column_draws(st, x$d, cols, st$w)$log_normaliser
  kept <- tarvex:::known_normalisers()
  tarvex:::remember_normalisers(kept, st, cols, st$w, lse)
  other <- function(f) { s <- st; f(s) }
  fits <- list(
    same = list(st, TRUE),
    summed_out = list(other(function(s) { s$L[, cols] <- 3; s$Z[, cols] <- 1; s }), TRUE),
    other_L = list(other(function(s) { s$L[1, 3] <- s$L[1, 3] + 1; s }), FALSE),
    other_Z = list(other(function(s) { s$Z[2, 5] <- 1 - (s$Z[2, 5] > 0); s$L[2, 5] <- 1; s }), FALSE),
    other_w = list(other(function(s) { s$w <- x$w * (1 + 1e-15); s }), FALSE),
    other_phi = list(other(function(s) { s$phi <- s$phi * 2; s }), FALSE),
    other_pi = list(other(function(s) { s$pi <- s$pi[, c(2:ncol(s$pi), 1)]; s }), FALSE))
  for (nm in names(fits)) {
    got <- tarvex:::recall_normalisers(kept, fits[[nm]][[1]], cols)
    if (fits[[nm]][[2]]) {
      expect_identical(got, lse, label = nm)
      expect_identical(got, tarvex:::column_draws(fits[[nm]][[1]], x$d, cols,
                                                  fits[[nm]][[1]]$w)$log_normaliser, label = nm)
    } else {
      expect_null(got, label = nm)
    }
  }
  expect_null(tarvex:::recall_normalisers(kept, st, rev(cols)))
  expect_null(tarvex:::recall_normalisers(NULL, st, cols))
})
