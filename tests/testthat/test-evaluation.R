# The evaluation inputs of a random state.
eval_inputs <- function(st) {
  st$w_dir <- seq_len(st$C) + 0.5
  st$cap <- 0.7; st$cap_a <- 2; st$cap_b <- 1.5
  st$frac <- 0.3; st$frac_a <- 1.2; st$frac_b <- 2.5
  st
}

nat_eval_log_post <- function(ev) .C("fn_eval_log_post",
  ev$n, ev$N, int(ev$T), int(ev$S), int(ev$C), int(ev$Q), ev$pi, ev$L_count,
  ev$pi_dir, dbl(ev$pi_b), dbl(ev$pi_a), ev$L, dbl(ev$phi_a), dbl(ev$phi_b), ev$phi,
  ev$w_dir, ev$w, dbl(ev$cap), dbl(ev$cap_a), dbl(ev$cap_b), dbl(ev$frac),
  dbl(ev$frac_a), dbl(ev$frac_b), ev$M, ev$p, log_post = 0,
  PACKAGE = "tarvex", NAOK = TRUE)$log_post

nat_eval_like <- function(n, N, ds, p, phi, M) shim("fn_eval_like",
  n, N, ds, p, phi, M, int(ncol(M)), int(nrow(M)), out = 0)$out

test_that("fn_eval_log_post and fn_eval_like replay bit for bit", {
  for_each_shape(function(st, seed) {
    ev <- eval_inputs(st)
    expect_bits(nat_eval_log_post(ev), r_eval_log_post(ev))
    ho <- held_out(st)
    expect_bits(nat_eval_like(ho$n_test, ho$N_test, ho$depth_scale_test,
                                   st$p, st$phi, st$M),
                     r_eval_like(ho$n_test, ho$N_test, ho$depth_scale_test,
                                 st$p, st$phi, st$M))
  }, seeds = 1:3)
})

test_that("the worked cell: -1 - 10 log 2 held out, -1 in the log posterior", {
  cell <- matrix(10, 1, 1)
  like <- nat_eval_like(matrix(4, 1, 1), cell, matrix(1, 1, 1),
                        matrix(0.5, 1, 1), 1, matrix(2, 1, 1))
  expect_equal(like, -7.931472, tolerance = 1e-7)
  ev <- list(S = 1, T = 1, C = 1, Q = 2, n = matrix(4, 1, 1), N = cell,
             pi = matrix(c(0, 0, 1), 1), L_count = matrix(0, 1, 3),
             pi_dir = c(1, 1), pi_a = 1, pi_b = 1, L = matrix(2, 1, 1),
             phi_a = 1, phi_b = 0, phi = 1, w_dir = 1, w = matrix(1, 1, 1),
             cap = 0.5, cap_a = 1, cap_b = 1, frac = 0.5, frac_a = 1,
             frac_b = 1, M = matrix(2, 1, 1), p = matrix(0.5, 1, 1))
  # every prior term vanishes except log F(0.5) = log 0.5 of the truncation
  expect_equal(nat_eval_log_post(ev), -1 - log(0.5), tolerance = 1e-12)
  expect_bits(nat_eval_log_post(ev), r_eval_log_post(ev))
})

test_that("inputs that are not read do not matter", {
  set.seed(81)
  ev <- eval_inputs(random_state(S = 5, T = 3, C = 3, Q = 4))
  ref <- nat_eval_log_post(ev)
  other <- ev
  other$w[, 1] <- NaN; other$w_dir[1] <- NaN
  other$pi[1, ] <- NaN; other$L_count[1, ] <- NaN; other$L[, 1] <- NaN
  expect_identical(nat_eval_log_post(other), ref)
})

test_that("the held-out likelihood turns NaN into -Inf and passes infinities", {
  one <- function(N, n, M, p) nat_eval_like(matrix(n, 1, 1), matrix(N, 1, 1),
                                             matrix(1, 1, 1), matrix(p, 1, 1), 1,
                                             matrix(M, 1, 1))
  cases <- data.frame(
    N = c(0,    1,    -Inf, 3,    5),
    n = c(0,    1,    0,    3,    2),
    M = c(0,    2,    0.5,  2,    2),
    p = c(0.5,  0,    0.5,  1,    1.5),
    out = c(-Inf, -Inf, Inf, -Inf, -Inf)
  )
  for (i in seq_len(nrow(cases)))
    expect_identical(one(cases$N[i], cases$n[i], cases$M[i], cases$p[i]), cases$out[i])
  expect_identical(nat_eval_like(matrix(0, 0, 2), matrix(0, 0, 2), matrix(0, 0, 2),
                                 matrix(0, 0, 2), c(1, 1), matrix(0, 0, 2)), 0)
})

test_that("pbeta_test is R's log Beta distribution function", {
  pb <- function(a, b, x) .C("pbeta_test", dbl(a), dbl(b), dbl(x), r = 0,
                             PACKAGE = "tarvex", NAOK = TRUE)$r
  expect_identical(pb(1, 1, 0.5), log(0.5))
  for (x in c(0.01, 0.3, 0.99))
    expect_identical(pb(2.5, 0.7, x), pbeta(x, 2.5, 0.7, log.p = TRUE))
})

test_that("the R layer's held-out score is the library's, with no chain run", {
  set.seed(21)
  st <- random_state(S = 7, T = 3, C = 3)
  ho <- random_state(S = 7, T = 3, C = 3)
  data <- list(n = ho$n, N = ho$N, depth_scale = ho$depth_scale)
  seed <- get(".Random.seed", envir = globalenv())
  got <- tarvex:::native_loglik(st, data)
  expect_identical(get(".Random.seed", envir = globalenv()), seed)
  expect_identical(got, r_eval_like(ho$n, ho$N, ho$depth_scale, st$p, st$phi, st$M))
  st$p[2, 2] <- NaN
  expect_identical(tarvex:::native_loglik(st, data), -Inf)
})
