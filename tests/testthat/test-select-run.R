# Model choice by held-out likelihood: the choice, the seeding of the split
# and of every chain, and the held-out chains themselves.

test_that("the held-out log-likelihood peaks at or next to the true number of columns", {
  sim <- select_sim()
  sel <- tarvex_select(sim, C = 1:5, chains = 2, n_iter = 100, burn = 100, seed = 1,
                       init = "prior", moves = FALSE, score = "mean_loglik")
  m <- setNames(sel$by_C$mean, sel$by_C$C)
  expect_identical(sel$recommended, sel$by_C$C[which.max(m)])
  expect_true(sel$recommended %in% 2:4)
  # Too few subclones cost far more than the spread between chains.
  expect_gt(m[["3"]] - m[["2"]], 10 * max(sel$by_C$se[sel$by_C$C %in% 2:3]))
  expect_gt(m[["2"]], m[["1"]])
  expect_identical(names(sel$fits), as.character(1:5))
  expect_identical(nrow(sel$table), 10L)
  expect_true(all(is.finite(sel$convergence$rhat[sel$convergence$C == 3])))
})

test_that("the split and every chain come from the documented L'Ecuyer-CMRG streams", {
  sim <- select_sim(S = 25)
  withr::local_preserve_seed()
  set.seed(99, kind = "Mersenne-Twister", normal.kind = "Box-Muller")
  before <- .Random.seed
  sel <- tarvex_select(sim, C = 2:3, chains = 2, holdout = 0.2, n_iter = 13,
                       burn = 8, thin = 3, seed = 11, refine = 3, init = "prior", moves = FALSE)
  # The caller's generator, kinds included, is left as it was.
  expect_identical(.Random.seed, before)
  expect_identical(RNGkind()[1:2], c("Mersenne-Twister", "Box-Muller"))

  set.seed(11, kind = "L'Ecuyer-CMRG", normal.kind = "Inversion", sample.kind = "Rejection")
  base <- .Random.seed
  N <- sim$N
  N_test <- matrix(as.double(stats::rbinom(length(N), N, 0.2)), nrow(N))
  n_test <- matrix(as.double(stats::rhyper(length(N), sim$n, N - sim$n, N_test)), nrow(N))
  expect_identical(unname(sel$split$test$N), N_test)
  expect_identical(unname(sel$split$test$n), n_test)
  train <- sel$split$train
  test <- sel$split$test
  # The scores are log-probabilities: the library's score plus the constant
  # terms of the held-out counts.
  K <- sum(tarvex:::count_log_constants(test))

  for (k in 1:2) {
    s <- base
    for (i in 1:3) s <- parallel::nextRNGStream(s)
    for (j in seq_len(k)) s <- parallel::nextRNGSubStream(s)
    assign(".Random.seed", s, envir = globalenv())
    st <- tarvex_init(train, C = 3)
    # Three sweeps, the locus search, which draws nothing, and the other five
    # sweeps of the burn-in; then four kept draws of three sweeps each, then
    # one sweep more: each kept draw scores the held-out counts, and the chain
    # and its last score are those of one uninterrupted call from the
    # searched state.
    r <- host_chain_held(st, train, test, 3)
    for (nm in select_state_arrays) st[[nm]] <- r[[nm]]
    after <- .Random.seed
    searched <- tarvex:::refine_start(st, train)
    expect_identical(.Random.seed, after)
    st <- searched
    kept <- numeric(4)
    r <- host_chain_held(st, train, test, 5)
    for (i in 1:4) {
      for (nm in select_state_arrays) st[[nm]] <- r[[nm]]
      r <- host_chain_held(st, train, test, 3)
      kept[i] <- r$loglik_test + K
    }
    assign(".Random.seed", after, envir = globalenv())
    whole <- host_chain_held(searched, train, test, 18)
    row <- sel$table[sel$table$C == 3 & sel$table$chain == k, ]
    expect_identical(row$loglik_test_final, whole$loglik_test + K)
    expect_identical(row$loglik_test, mean(kept))
    fit <- sel$fits[["3"]][[k]]
    expect_identical(as.vector(posterior::extract_variable(fit$draws, "loglik_test")), kept)
    expect_identical(fit$state$Z, whole$Z[, fit$relabel])
    expect_identical(fit$state$L, whole$L[, fit$relabel])
    expect_identical(fit$state$theta, whole$theta[, fit$relabel])
    expect_identical(fit$state$phi, whole$phi)
    expect_identical(fit$refined$Z, searched$Z[, fit$relabel])
    expect_identical(fit$refined$L, searched$L[, fit$relabel])
  }

  # A chain depends on its seed, C and chain number only.
  alone <- tarvex_select(sim, C = 3, chains = 1, holdout = 0.2, n_iter = 13,
                         burn = 8, thin = 3, seed = 11, refine = 3, init = "prior", moves = FALSE)
  expect_identical(alone$table[, -3], sel$table[sel$table$C == 3 & sel$table$chain == 1, -3],
                   ignore_attr = TRUE)
})

test_that("tarvex_select rejects arguments it cannot use", {
  sim <- select_sim(S = 5)
  bad <- list(list(C = c(2, 2)), list(C = 10), list(C = 1.5), list(C = integer(0)),
              list(chains = 0), list(holdout = 1), list(n_iter = 0),
              list(n_iter = 5, thin = 6), list(seed = "a"), list(foo = 1),
              list(refine = 1), list(refine = -1),
              list(Q = 1))
  for (b in bad) {
    args <- utils::modifyList(list(data = sim, C = 2:3, chains = 1, n_iter = 5, burn = 0), b)
    expect_error(do.call(tarvex_select, args), class = "tarvex_input_error",
                 label = deparse(b))
  }
})

test_that("print and plot show every candidate and the choice", {
  sim <- select_sim(S = 20)
  sel <- tarvex_select(sim, C = 2:4, chains = 2, n_iter = 10, burn = 10, seed = 2)
  out <- capture.output(print(sel))
  expect_match(out, sprintf("Recommended: C = %d", sel$recommended), all = FALSE)
  expect_length(grep("^ *[234] +[123] ", out), 3L)
  f <- withr::local_tempfile(fileext = ".png")
  grDevices::png(f, width = 700, height = 500)
  plot(sel, truth = 3)
  grDevices::dev.off()
  expect_gt(file.size(f), 1000)
  # a final fit of the background alone has no proportions to check
  one <- suppressWarnings(tarvex_select(sim, C = 1, chains = 2, n_iter = 5, burn = 5, seed = 2,
                                        refit = TRUE))
  expect_output(print(one), "Final fit on all reads: 2 chains of 5 draws; the background alone, no proportions to check")
})
