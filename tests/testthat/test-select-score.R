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

test_that("the native scores' large-argument lbeta and lgamma are R's to the last bit", {
  set.seed(11)
  x <- c(10 + 10^runif(1e5, -9, 9), 10, 10 + 1e-13, 4934720, 4934720.5, 94906265.62425156,
         94906266, 1e17, 1.0000001e17, 1e300, 2.5327372760800758e305, 9.99999, 5, 0)
  y <- c(10 + 10^runif(1e5, -9, 9), 10, 1e9, 10, 3e7, 94906265.62425156, 10, 1e17, 11, 1e8,
         20, 10, 10, 10)
  y <- sample(y)
  got <- .Call("tarvex_large_branches", x, y, PACKAGE = "tarvex")
  big <- x >= 10 & y >= 10
  expect_identical(got$lbeta[big], lbeta(x[big], y[big]))
  expect_true(all(is.na(got$lbeta[!big])))
  big <- x > 10
  expect_identical(got$lgamma[big], lgamma(x[big]))
  expect_true(all(is.na(got$lgamma[!big])))
})

test_that("the native pass adds the same doubles to the running sums as the R code", {
  for (T in c(1L, 3L)) {
    sim <- simulate_tarvex(S = 40, T = T, C = 3, phi = 150, allele_rho = 0.01, seed = 10 + T)
    parts <- tarvex_split(sim, holdout = 0.4, seed = 2)
    test <- parts$test
    test$train <- list(N = parts$train$N, n = parts$train$n, depth_scale = parts$train$depth_scale)
    # Cells at the edges: p at 0 and 1 with no reads against them (point
    # masses), no held-out reads, no reads at all, and a p so small that a
    # underflows in one kappa but not in another.
    test$N[1, 1] <- test$n[1, 1] <- 0
    test$N[2, T] <- test$n[2, T] <- test$train$N[2, T] <- test$train$n[2, T] <- 0
    test$train$n[3, 1] <- test$n[3, 1] <- 0
    test$n[4, 1] <- test$N[4, 1]
    test$train$n[4, 1] <- test$train$N[4, 1]
    test$train$n[5, 1] <- test$n[5, 1] <- 0
    for (C in 1:3) {
      st <- withr::with_seed(C, tarvex_init(parts$train, C))
      acc_r <- acc_n <- NULL
      for (d in 1:3) {
        st <- withr::with_seed(10 * C + d, tarvex:::native_sweeps(st, parts$train, 5L))
        st$p[3, 1] <- 0
        st$p[4, 1] <- 1
        st$p[5, 1] <- 1e-320
        # A draw far below the others and one far above them take both
        # branches of the running maximum.
        if (d == 2) st$phi <- st$phi * 3
        acc_r <- tarvex:::lpd_add(acc_r, tarvex:::heldout_terms(st, test))
        acc_n <- tarvex:::heldout_add(acc_n, st, test)
        expect_identical(acc_n, acc_r, label = sprintf("T = %d, C = %d, draw %d", T, C, d))
      }
    }
  }
  # On loci enough for a team of threads, with lchoose() kept beside the
  # counts and without: the same doubles on 1 and 3 threads, and the same
  # as the R code's.
  sim <- simulate_tarvex(S = 6000, T = 2, C = 4, phi = 60, allele_rho = 0.02, seed = 4)
  parts <- tarvex_split(sim, holdout = 0.4, seed = 5)
  # A locus without training reads: its depth terms at v = 0.1 take
  # lgamma(10), which the threads leave to R's own.
  parts$train$N[7, ] <- parts$train$n[7, ] <- 0
  test <- tarvex:::heldout_test(parts$test, parts$train)
  bare <- test
  bare$lchoose <- NULL
  st <- withr::with_seed(6, tarvex:::native_sweeps(tarvex_init(parts$train, 4), parts$train, 5L))
  acc <- tarvex:::lpd_add(NULL, tarvex:::heldout_terms(st, test))
  st$phi <- st$phi * 0.9
  want <- tarvex:::lpd_add(acc, tarvex:::heldout_terms(st, test))
  for (threads in c(1L, 3L)) {
    expect_identical(tarvex:::heldout_add(acc, st, test, threads), want)
    expect_identical(tarvex:::heldout_add(acc, st, bare, threads), want)
  }
  # R's functions alone, as where the transcriptions are not R's own.
  withr::with_envvar(c(TARVEX_SCORE_THREADS = "0"),
                     expect_identical(tarvex:::heldout_add(acc, st, test, 3L), want))
  # Held-out counts without their training counts take the R code.
  st <- withr::with_seed(1, tarvex_init(parts$train, 2))
  expect_identical(tarvex:::heldout_add(NULL, st, parts$test),
                   tarvex:::lpd_add(NULL, tarvex:::heldout_terms(st, parts$test)))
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
  # Score "od_auto" reads "od_all", or "od_variant" once the allele
  # over-dispersion is above 0.002; the other scores are their own kind.
  kinds <- list(list(od = NULL, want = "od_all"), list(od = list(rho = 0, v = 0.001), want = "od_all"),
                list(od = list(rho = 0.002, v = 0.001), want = "od_all"),
                list(od = list(rho = 0.005, v = 0.001), want = "od_variant"))
  for (x in kinds) {
    expect_identical(tarvex:::score_kind("od_auto", x$od), x$want, label = format(x$od$rho %||% "none"))
  }
  expect_identical(tarvex:::score_kind("all", list(rho = 0.02)), "all")
  sc <- c(-100, -50, -48, -47)
  b <- by(sc, c(40, 2, 1.5, 0))
  names(b) <- sub("lpd_variant", "lpd_od_variant", sub("lpd_all", "lpd_od_all", names(b)))
  expect_identical(tarvex:::choose_C(b, "od_auto", "within_se", list(rho = 0.01, v = 0.001)), 3L)
  expect_identical(tarvex:::choose_C(b, "od_auto", "within_se", list(rho = 0, v = 0.001)),
                   tarvex:::choose_C(b, "od_all", "within_se"))
})

test_that("the forward rule adds a candidate while its gain is above one standard error", {
  # Per-locus terms of four candidates on 50 loci: C = 2 gains much over 1,
  # 3 a little (below its standard error) over 2, and 4 much over 3.
  set.seed(3)
  base <- rnorm(50, -5)
  gain <- function(mean, sd) rnorm(50, mean, sd)
  x <- cbind(base, base + gain(2, 1), 0)
  x[, 3] <- x[, 2] + gain(0.05, 1)
  x <- cbind(x, x[, 3] + gain(3, 1))
  lpd <- lapply(1:4, function(k) cbind(all = x[, k], variant = x[, k]))
  names(lpd) <- 1:4
  tab <- tarvex:::lpd_table(lpd)
  d <- x[, -1] - x[, -4]
  expect_equal(tab$lpd_all_step, unname(c(NA, colSums(d))))
  expect_equal(tab$lpd_all_step_se, unname(c(NA, sqrt(50) * apply(d, 2, sd))))
  expect_lt(tab$lpd_all_step[3], tab$lpd_all_step_se[3])
  b <- cbind(tab, mean = 0)
  expect_identical(tarvex:::choose_C(b, "all", "forward"), 2L)
  expect_identical(tarvex:::choose_C(b, "all", "best"), 4L)
  # from a table of steps: stop at the first that is not above its error
  by <- function(step, se) {
    data.frame(C = c(2L, 3L, 5L, 6L)[seq_along(step)], mean = 0, lpd_all = 0,
               lpd_all_step = step, lpd_all_step_se = se)
  }
  cases <- list(list(by(c(NA, 50, 2, 1), c(NA, 40, 3, 0.5)), 3L),
                list(by(c(NA, 10, 5, 3), c(NA, 2, 1, 2)), 6L),
                list(by(c(NA, 1, 50), c(NA, 2, 1)), 2L),
                list(by(c(NA, 4, 4), c(NA, 4, 0)), 2L),
                list(by(NA_real_, NA_real_), 2L))
  for (k in seq_along(cases)) {
    expect_identical(tarvex:::choose_C(cases[[k]][[1]], "all", "forward"), cases[[k]][[2]],
                     label = sprintf("case %d", k))
  }
  # A larger C clearly better than the one the steps stopped at is reported.
  sel <- list(settings = list(C = 1:4, rule = "forward", score = "all", chains = 1L),
              recommended = 2L, by_C = cbind(b, max_rhat_w = 1), overdispersion = NULL)
  expect_match(tarvex:::select_problems(sel),
               "C = 4 scores higher than the recommended C = 2 .* the step to C = 3 gains less",
               all = FALSE)
  sel$settings$rule <- "within_se"
  expect_null(tarvex:::forward_skipped(sel))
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
  expect_identical(b$recommended, tarvex:::choose_C(b$by_C, "od_auto", "forward", b$overdispersion))
  expect_identical(b$settings$score, "od_auto")
  expect_identical(b$settings$rule, "forward")
  expect_output(print(b), "one more while the lpd gains \\(step\\) more than one standard error")
  w <- quiet(tarvex_select(sim, C = 1:3, chains = 2, n_iter = 20, burn = 20, seed = 5,
                           rule = "within_se"))
  expect_identical(w$lpd, b$lpd)
  expect_identical(w$recommended, tarvex:::choose_C(w$by_C, "od_auto", "within_se", w$overdispersion))
  expect_output(print(w), "smallest C within one standard error")
})

test_that("the scores with over-dispersion are the beta-binomial law of the held-out reads given the training reads", {
  sim <- simulate_tarvex(S = 12, T = 2, C = 3, phi = 200, allele_rho = 0.02, seed = 8)
  parts <- tarvex_split(sim, holdout = 0.2, seed = 1)
  test <- parts$test
  test$train <- list(N = parts$train$N, n = parts$train$n, depth_scale = parts$train$depth_scale)
  st <- withr::with_seed(2, tarvex:::native_sweeps(tarvex_init(parts$train, 3), parts$train, 20L))
  # One cell with p at 0 and no variant read: its Beta is a point mass and
  # the term is the binomial one.
  st$p[1, 1] <- 0
  test$train$n[1, 1] <- test$n[1, 1] <- 0
  x <- tarvex:::heldout_terms(st, test)
  # The moment estimate of rho and the terms, written out cell by cell.
  num <- den <- 0
  for (i in seq_along(st$p)) {
    p <- st$p[i]; N <- test$train$N[i]; n <- test$train$n[i]
    if (N >= 2 && p > 0.01 && p < 0.99) {
      num <- c(num, (n - N * p)^2 / (p * (1 - p)) - N)
      den <- c(den, N * (N - 1))
    }
  }
  own <- min(max(sum(num[-1]) / sum(den[-1]), 0), 0.5)
  expect_identical(tarvex:::allele_rho(st$p, test$train$N, test$train$n), own)
  cell <- function(rho) {
    out <- matrix(0, nrow(st$p), ncol(st$p))
    for (i in seq_along(st$p)) {
      p <- st$p[i]; Nt <- test$N[i]; nt <- test$n[i]
      k <- (1 - rho) / rho
      a <- k * p + test$train$n[i]
      b <- k * (1 - p) + (test$train$N[i] - test$train$n[i])
      out[i] <- if (a == 0 || b == 0) dbinom(nt, Nt, p, log = TRUE) else
        lchoose(Nt, nt) + lbeta(a + nt, b + (Nt - nt)) - lbeta(a, b)
    }
    rowSums(out)
  }
  # The held-out totals of a locus given its training totals, with a depth
  # factor of variance v, locus by locus.
  locus <- function(v) {
    vapply(seq_len(nrow(st$p)), function(s) {
      lam <- 0.5 * st$phi * st$M[s, ] * test$depth_scale[s, ]
      lam_tr <- 0.5 * st$phi * st$M[s, ] * test$train$depth_scale[s, ]
      A <- 1 / v + sum(test$train$N[s, ])
      B <- 1 / v + sum(lam_tr)
      Ns <- sum(test$N[s, ])
      sum(dpois(test$N[s, ], lam, log = TRUE) + lam) + (lgamma(A + Ns) - lgamma(A)) +
        A * log(B) - (A + Ns) * log(B + sum(lam))
    }, 0)
  }
  for (rho in c(0.002, 0.05)) {
    expect_identical(unname(x[, paste0("od_variant_", rho)]), cell(rho))
    for (v in c(0.003, 0.1)) {
      expect_identical(unname(x[, sprintf("od_all_%s_%s", rho, v)]), locus(v) + cell(rho))
    }
  }
  expect_equal(locus(1e-9), unname(x[, "all"] - x[, "variant"]), tolerance = 1e-6)
  # Each is a probability law over the held-out variant reads (it sums to 1
  # over 0..N_test), and it tends to the binomial term as rho goes to 0.
  cells <- tarvex:::od_variant_cells
  bin <- dbinom(test$n, test$N, st$p, log = TRUE)
  dim(bin) <- dim(test$N)
  i <- which.max(test$N)
  tot <- sum(vapply(0:test$N[i], function(v) {
    tt <- test
    tt$n[i] <- v
    exp(cells(st$p, 0.05, tt, matrix(0, nrow(bin), ncol(bin)))[i])
  }, 0))
  expect_equal(tot, 1, tolerance = 1e-12)
  expect_equal(cells(st$p, 1e-9, test, bin), bin, tolerance = 1e-6)
  expect_identical(cells(st$p, 0, test, bin), bin)
})

test_that("the data set's over-dispersions are the candidates' medians at scored values, and no over-dispersion gives the binomial kinds", {
  by <- function(rho, v) data.frame(C = seq_along(rho), allele_rho = rho, depth_v = v)
  cases <- list(
    list(by(c(0.3, 0.2, 0.0066, 0.0043, NA), c(0.5, 0.02, 0.004, 0, 0)), rho = 0.005, v = 0.003),
    list(by(c(0.3, 0.014), c(0.3, 0.2)), rho = 0.01, v = 0.1),
    list(by(c(0.3, 4e-4, 0), c(1, 0, 0)), rho = 0, v = 0.001),
    list(by(c(0.3, 0.4, 0.6), c(0, 0.04, 0.02)), rho = 0.05, v = 0.03),
    list(by(0.3, 1), rho = 0, v = 0.001)
  )
  for (x in cases) expect_identical(tarvex:::od_pick(x[[1]]), list(rho = x$rho, v = x$v))
  # The moment estimates on counts of a known over-dispersion.
  set.seed(5)
  p <- runif(4000, 0.1, 0.9)
  q <- rbeta(4000, p * 49, (1 - p) * 49)
  N <- rpois(4000, 300)
  expect_equal(tarvex:::allele_rho(p, N, rbinom(4000, N, q)), 0.02, tolerance = 0.1)
  expect_identical(tarvex:::allele_rho(p, N, round(N * p)), 0)
  lambda <- matrix(runif(6000, 50, 500), 2000, 3)
  g <- rgamma(2000, 1 / 0.05, 1 / 0.05)
  expect_equal(tarvex:::depth_v(lambda, matrix(rpois(6000, lambda * g), 2000, 3)), 0.05,
               tolerance = 0.1)
  # A fit's kinds at rho = 0 are the binomial variant kind itself and the
  # variant reads' binomial terms with the depth given the training totals.
  sel <- suppressWarnings(tarvex_select(simulate_tarvex(S = 25, T = 2, C = 2, phi = 1000, seed = 3),
                                        C = 2:3, chains = 2, n_iter = 30, burn = 30, seed = 4))
  expect_identical(colnames(sel$lpd[[1]])[-(3:4)], tarvex:::od_names)
  got <- tarvex:::od_columns(sel$lpd[[1]], rho = 0, v = 0.01)
  expect_identical(got[, "od_variant"], got[, "variant"])
  expect_identical(got[, "od_all"], got[, "od_all_0_0.01"])
})
