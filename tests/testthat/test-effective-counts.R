# The effective counts of an assay's known over-dispersion, and the fits
# and the model choice that use them.

test_that("effective counts scale every cell by its dispersion factor and round", {
  N <- matrix(c(0, 1, 10, 100, 1000, 2001), 3, 2)
  n <- matrix(c(0, 1, 3, 50, 999, 1000), 3, 2)
  data <- tarvex_data(N, n, depth_scale = matrix(c(1, 2, 0.5, 1, 1.5, 1), 3, 2))
  cases <- list(
    list(rho = 0.01, v = 0, d = 1 + pmax((N - 1) * 0.01, 0)),
    list(rho = 0, v = 0.002, d = 1 + 0.002 * N),
    # The larger of the two dispersions, cell by cell.
    list(rho = 0.01, v = 0.005, d = 1 + pmax((N - 1) * 0.01, 0.005 * N))
  )
  for (k in cases) {
    e <- tarvex:::effective_counts(data, list(rho = k$rho, v = k$v))
    lab <- sprintf("rho = %g, v = %g", k$rho, k$v)
    expect_identical(unname(e$N), round(N / k$d), label = lab)
    expect_identical(unname(e$n), round(n / k$d), label = lab)
    expect_equal(unname(e$depth_scale), unname(data$depth_scale) / k$d, tolerance = 1e-15, label = lab)
    expect_true(all(e$n <= e$N), label = lab)
    expect_identical(e$N_sum, unname(colSums(e$N)), label = lab)
  }
  # An empty cell stays empty and a cell of one read keeps it.
  e <- tarvex:::effective_counts(data, list(rho = 0.5, v = 0.5))
  expect_identical(unname(e$N[1:2, 1]), c(0, 1))
  # No over-dispersion leaves the data as they are.
  expect_identical(tarvex:::effective_counts(data, list(rho = 0, v = 0)), data)
  expect_identical(tarvex:::effective_counts(data, NULL), data)
})

test_that("the over-dispersion is checked", {
  ok <- list(list(c(rho = 0.01, v = 0.1), list(rho = 0.01, v = 0.1)),
             list(c(rho = 0.02), list(rho = 0.02, v = 0)),
             list(list(v = 1), list(rho = 0, v = 1)))
  for (k in ok) expect_identical(tarvex:::check_overdispersion(k[[1]]), k[[2]])
  bad <- list(c(rho = 1), c(rho = -0.1), c(v = -1), c(rho = NA), c(rho = Inf), c(0.01, 0.01),
              c(a = 1), c(rho = 0.1, rho = 0.2), "0.01", list(rho = 1:2), numeric(0))
  for (x in bad) {
    expect_error(tarvex_select(select_sim(S = 10), C = 1:2, overdispersion = x),
                 "Invalid `overdispersion`", label = deparse(x))
  }
})

test_that("a fit of the effective counts keeps them, and so does its continuation", {
  sim <- simulate_tarvex(S = 30, T = 2, C = 3, phi = 400, allele_rho = 0.01, seed = 5)
  quiet <- function(x) suppressWarnings(x)
  none <- quiet(tarvex_sample(sim, C = 2, n_iter = 20, burn = 20, chains = 1, seed = 3))
  # rho = v = 0 is the fit of the counts themselves, bit for bit.
  zero <- quiet(tarvex_sample(sim, C = 2, n_iter = 20, burn = 20, chains = 1, seed = 3,
                              overdispersion = c(rho = 0, v = 0)))
  expect_identical(zero$draws, none$draws)
  od <- list(rho = 0.01, v = 0.003)
  fit <- quiet(tarvex_sample(sim, C = 2, n_iter = 20, burn = 20, chains = 1, seed = 3,
                             overdispersion = od))
  eff <- tarvex:::effective_counts(tarvex:::as_tarvex_data(sim), od)
  expect_identical(fit$data$N, eff$N)
  expect_identical(fit$settings$overdispersion, od)
  # The same chain as a fit of the effective counts given as data.
  direct <- quiet(tarvex_sample(list(N = eff$N, n = eff$n, depth_scale = eff$depth_scale),
                                C = 2, n_iter = 20, burn = 20, chains = 1, seed = 3))
  expect_identical(fit$draws, direct$draws)
  more <- quiet(tarvex_sample(sim, init = fit, n_iter = 10, burn = 0))
  expect_identical(more$data$N, eff$N)
  expect_identical(more$settings$overdispersion, od)
})

test_that("the model choice fits the training reads' effective counts and scores the held-out reads as they are", {
  sim <- simulate_tarvex(S = 30, T = 2, C = 3, phi = 400, allele_rho = 0.01, seed = 6)
  quiet <- function(x) suppressWarnings(x)
  od <- c(rho = 0.012, v = 0.004)
  sel <- quiet(tarvex_select(sim, C = 1:3, chains = 1, n_iter = 10, burn = 10, seed = 2,
                             overdispersion = od, refit = TRUE))
  plain <- quiet(tarvex_select(sim, C = 1:3, chains = 1, n_iter = 10, burn = 10, seed = 2))
  # One split for both; the chains see the effective training counts.
  expect_identical(sel$split, plain$split)
  eff <- tarvex:::effective_counts(sel$split$train, as.list(od))
  expect_identical(sel$fits[["3"]][[1]]$data$N, eff$N)
  # The scores take the given values, to the nearest scored.
  expect_identical(sel$overdispersion, list(rho = 0.01, v = 0.003))
  expect_identical(sel$settings$overdispersion, as.list(od))
  # The final fit is that of all reads' effective counts.
  expect_identical(sel$fit$data$N, tarvex:::effective_counts(tarvex:::as_tarvex_data(sim), as.list(od))$N)
  expect_identical(sel$fit$settings$overdispersion, as.list(od))
})

test_that("the final fit of the model choice takes the over-dispersion that its chains show", {
  sim <- simulate_tarvex(S = 30, T = 2, C = 3, phi = 400, allele_rho = 0.01, seed = 6)
  run <- function(...) {
    suppressWarnings(tarvex_select(sim, C = 1:3, chains = 1, n_iter = 10, burn = 10, seed = 2,
                                   refit = TRUE, ...))
  }
  expect_message(sel <- run(), class = "tarvex_overdispersion_message")
  est <- tarvex:::od_estimate(sel$by_C)
  expect_gt(est$rho, 0.002)
  est$v <- 0
  expect_identical(sel$fit$settings$overdispersion, est)
  expect_identical(sel$fit$data$N,
                   tarvex:::effective_counts(tarvex:::as_tarvex_data(sim), est)$N)
  expect_output(print(sel), sprintf("effective counts at allele rho %g", est$rho), fixed = TRUE)
  # The variants report the reads as read.
  v <- tarvex_variants(sel$fit)
  s1 <- sel$fit$samples[1]
  expect_identical(v[[paste0("depth_", s1)]], unname(sim$N[, 1]))
  expect_identical(v[[paste0("vaf_", s1)]], unname(sim$n[, 1] / sim$N[, 1]))
  expect_false(identical(unname(sel$fit$data$N[, 1]), unname(sim$N[, 1])))
  expect_no_message(none <- run(refit_overdispersion = "none"),
                    class = "tarvex_overdispersion_message")
  expect_identical(none$by_C, sel$by_C)
  expect_identical(none$fit$data$N, sim$N)
  expect_null(none$fit$settings$overdispersion)
  expect_error(run(refit_overdispersion = "data"), class = "tarvex_input_error")

  # The rule, by the chains' estimates (the median over the candidates with
  # a subclone, to the nearest scored value) and what was given.
  by_C <- function(rho, v = 0) data.frame(C = 1:3, allele_rho = c(0.05, rho, rho), depth_v = v)
  given <- list(rho = 0.01, v = 0.002)
  cases <- list(
    list(settings = list(refit_overdispersion = "choice"), by_C = by_C(0.0015), want = NULL),
    list(settings = list(refit_overdispersion = "choice"), by_C = by_C(0.004),
         want = list(rho = 0.005, v = 0)),
    # The depth variance is not taken.
    list(settings = list(refit_overdispersion = "choice"), by_C = by_C(0, 0.01), want = NULL),
    list(settings = list(refit_overdispersion = "choice"), by_C = by_C(0.01, 0.1),
         want = list(rho = 0.01, v = 0)),
    list(settings = list(refit_overdispersion = "none"), by_C = by_C(0.004), want = NULL),
    list(settings = list(refit_overdispersion = "choice", overdispersion = given), od = given,
         by_C = by_C(0), want = given),
    list(settings = list(refit_overdispersion = "none", overdispersion = given), od = given,
         by_C = by_C(0), want = NULL),
    # A run from before the argument keeps its chains' own.
    list(settings = list(), by_C = by_C(0.004), want = NULL)
  )
  for (k in seq_along(cases)) {
    x <- cases[[k]]
    got <- suppressMessages(tarvex:::refit_od(x$settings, x$od, x$by_C))
    expect_identical(got, x$want, label = paste("case", k))
  }
})

test_that("overdispersion = \"data\" runs the choice in rounds at the chains' own estimate, and resumes", {
  sim <- simulate_tarvex(S = 30, T = 3, C = 3, phi = 800, allele_rho = 0.01, seed = 1)
  quiet <- function(x) suppressWarnings(x)
  ck <- withr::local_tempdir()
  args <- list(sim, C = 1:3, chains = 2, n_iter = 30, burn = 30, seed = 1)
  sel <- quiet(do.call(tarvex_select, c(args, overdispersion = "data", checkpoint = ck)))
  r <- sel$rounds
  expect_identical(r$round, seq_len(nrow(r)))
  expect_lte(nrow(r), tarvex:::od_rounds)
  # Round 1 is the choice on the counts as they are.
  plain <- quiet(do.call(tarvex_select, args))
  expect_identical(r$recommended[1], plain$recommended)
  expect_identical(c(r$rho[1], r$v[1]), c(0, 0))
  # Each later round is the choice with the estimate of the round before given.
  expect_gt(nrow(r), 1L)
  k <- nrow(r)
  given <- quiet(do.call(tarvex_select, c(args, list(overdispersion = c(rho = r$rho[k], v = r$v[k])))))
  expect_identical(sel$by_C, given$by_C)
  expect_identical(sel$recommended, given$recommended)
  expect_identical(sel$settings$overdispersion, "data")
  # The rounds' chains resume from the folder to the same result.
  again <- quiet(tarvex_resume(ck))
  expect_identical(again$by_C, sel$by_C)
  expect_identical(again$rounds, sel$rounds)
  # With no candidate with a subclone there is nothing to estimate: one round.
  one <- quiet(tarvex_select(sim, C = 1, chains = 1, n_iter = 10, burn = 10, seed = 1,
                             overdispersion = "data"))
  expect_identical(nrow(one$rounds), 1L)
  expect_error(tarvex_sample(sim, C = 2, overdispersion = "data"), "Invalid `overdispersion`")
})
