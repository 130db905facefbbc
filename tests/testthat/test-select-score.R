# The model choice's scores by held-out predictive density: the per-locus
# terms, their running log-mean-exp over draws and chains, and the rule.

test_that("the per-locus terms of a state add up to the library's held-out score", {
  sim <- select_sim(S = 30)
  parts <- tarvex_split(sim, holdout = 0.2, seed = 3)
  for (C in 1:4) {
    st <- withr::with_seed(C, tarvex_init(parts$train, C))
    st <- withr::with_seed(C, tarvex:::native_sweeps(st, parts$train, 20L))
    x <- tarvex:::heldout_terms(st, parts$test)
    lib <- tarvex:::native_loglik(st, parts$test) + sum(tarvex:::count_log_constants(parts$test))
    expect_equal(sum(x[, "all"]), lib, tolerance = 1e-12, label = sprintf("C = %d", C))
    # The variant part is the binomial term alone, written out.
    b <- lchoose(parts$test$N, parts$test$n) + ifelse(parts$test$n > 0, parts$test$n * log(st$p), 0) +
      ifelse(parts$test$N > parts$test$n, (parts$test$N - parts$test$n) * log1p(-st$p), 0)
    expect_equal(unname(x[, "variant"]), rowSums(b), tolerance = 1e-12)
  }
})

test_that("the running log-mean-exp is the log of the mean likelihood, without underflow", {
  set.seed(4)
  # Terms near -1e4 (exp() gives 0) and a draw far above the rest.
  draws <- lapply(1:9, function(d) cbind(all = -1e4 + rnorm(5, sd = 30), variant = -50 + rnorm(5)))
  draws[[6]][2, ] <- c(-10, -1)
  chain1 <- Reduce(tarvex:::lpd_add, draws[1:4], NULL)
  chain2 <- Reduce(tarvex:::lpd_add, draws[5:9], NULL)
  got <- tarvex:::lpd_pool(list(chain1, chain2))
  x <- simplify2array(draws)           # locus x kind x draw
  want <- apply(x, 1:2, function(v) max(v) + log(mean(exp(v - max(v)))))
  expect_equal(got, want, tolerance = 1e-13)
  expect_true(all(is.finite(got)))
  # One chain of one draw gives its terms back.
  expect_identical(tarvex:::lpd_pool(list(tarvex:::lpd_add(NULL, draws[[1]]))), draws[[1]])
})

test_that("with one kept draw per chain the density of all counts is that draw's held-out score", {
  sim <- select_sim(S = 25)
  quiet <- function(x) suppressWarnings(x, classes = "tarvex_convergence_warning")
  sel <- quiet(tarvex_select(sim, C = 2:3, chains = 1, n_iter = 1, burn = 10, seed = 2))
  expect_equal(sel$by_C$lpd_all, sel$table$loglik_test, tolerance = 1e-12)
  expect_equal(vapply(sel$lpd, function(z) sum(z[, "all"]), 0), sel$by_C$lpd_all,
               ignore_attr = TRUE)
  # The mean over draws never exceeds the log of the mean likelihood.
  sel <- quiet(tarvex_select(sim, C = 2:3, chains = 2, n_iter = 30, burn = 30, seed = 2))
  mean_over_chains <- tapply(sel$table$loglik_test, sel$table$C, mean)
  expect_true(all(sel$by_C$lpd_all >= mean_over_chains))
  expect_identical(nrow(sel$lpd[["3"]]), 25L)
})

test_that("the rule takes the smallest C within one standard error of the best", {
  by <- function(sc, dse, mean = sc) {
    data.frame(C = seq_along(sc), mean = mean, lpd_variant = sc,
               lpd_variant_diff = sc - max(sc), lpd_variant_diff_se = dse,
               lpd_all = rev(sc), lpd_all_diff = rev(sc) - max(sc), lpd_all_diff_se = rev(dse))
  }
  cases <- list(
    list(b = by(c(-100, -50, -48, -47), c(40, 2, 1.5, 0)), score = "variant", rule = "within_se", C = 3L),
    list(b = by(c(-100, -50, -48, -47), c(40, 2, 0.5, 0)), score = "variant", rule = "within_se", C = 4L),
    list(b = by(c(-100, -50, -48, -47), c(40, 2, 1.5, 0)), score = "variant", rule = "best", C = 4L),
    list(b = by(c(-47, -47, -60), c(0, 0, 3)), score = "variant", rule = "best", C = 1L),
    list(b = by(c(-40, -47, -60), c(0, 8, 3)), score = "variant", rule = "within_se", C = 1L),
    list(b = by(c(-90, -40, -41, -30), c(40, 10.5, 12, 0)), score = "variant", rule = "within_se", C = 2L),
    list(b = by(c(-100, -50, -48, -47), c(40, 2, 1.5, 0), mean = c(4, 3, 2, 1)), score = "mean_loglik",
         rule = "within_se", C = 1L),
    list(b = by(c(-47, -48, -50, -100), c(0, 1.5, 2, 40)), score = "all", rule = "within_se", C = 3L)
  )
  for (k in seq_along(cases)) {
    x <- cases[[k]]
    expect_identical(tarvex:::choose_C(x$b, x$score, x$rule), x$C, label = sprintf("case %d", k))
  }
})

test_that("the score and the rule are checked and change only the recommendation", {
  sim <- select_sim(S = 25)
  expect_error(tarvex_select(sim, C = 2:3, score = "waic"), class = "tarvex_input_error")
  expect_error(tarvex_select(sim, C = 2:3, rule = NA), class = "tarvex_input_error")
  quiet <- function(x) suppressWarnings(x, classes = "tarvex_convergence_warning")
  a <- quiet(tarvex_select(sim, C = 1:3, chains = 2, n_iter = 20, burn = 20, seed = 5,
                           score = "all", rule = "best"))
  b <- quiet(tarvex_select(sim, C = 1:3, chains = 2, n_iter = 20, burn = 20, seed = 5))
  expect_identical(a$table, b$table)
  expect_identical(a$lpd, b$lpd)
  expect_identical(a$recommended, a$by_C$C[which.max(a$by_C$lpd_all)])
  expect_identical(b$recommended, tarvex:::choose_C(b$by_C, "variant", "within_se"))
  expect_output(print(b), "smallest C within one standard error")
})
