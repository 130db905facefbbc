# Several chains: their streams, the same fit under every plan, the final
# fit of the model choice, the limits on C and the convergence warnings.

chains_fit <- function(chains, seed = 3, ...) {
  tarvex_sample(select_sim(S = 20), C = 3, n_iter = 12, burn = 10, thin = 2, seed = seed,
                chains = chains, progress = FALSE, refine = 4, ...)
}

test_that("chain k runs on substream k of the seed's stream, whatever the number of chains", {
  sim <- select_sim(S = 20)
  d <- tarvex_data(sim$N, sim$n, depth_scale = sim$depth_scale)
  fit <- suppressWarnings(chains_fit(3, init = "prior", moves = FALSE))
  one <- suppressWarnings(chains_fit(1, init = "prior", moves = FALSE))
  expect_identical(posterior::nchains(fit$draws), 3L)
  withr::local_preserve_seed()
  set.seed(3, kind = "L'Ecuyer-CMRG", normal.kind = "Inversion", sample.kind = "Rejection")
  s <- .Random.seed
  for (k in 1:3) {
    s <- parallel::nextRNGSubStream(s)
    assign(".Random.seed", s, envir = globalenv())
    st <- tarvex_init(d, C = 3)
    r <- host_chain(st, d, 4)
    for (nm in state_arrays) st[[nm]] <- r[[nm]]
    st <- tarvex:::refine_start(st, d)
    r <- host_chain(st, d, 18)
    for (nm in state_arrays) {
      expect_identical(fit$chains[[k]]$last[[nm]], r[[nm]], label = sprintf("chain %d, %s", k, nm))
    }
    expect_identical(fit$chains[[k]]$rng, .Random.seed)
  }
  # Chain 1 of a run of one chain is chain 1 of a run of three.
  expect_identical(one$chains[[1]]$last, fit$chains[[1]]$last)
  expect_identical(unclass(one$draws)[, 1, ], unclass(fit$draws)[, 1, ])
  expect_equal(apply(fit$Z_prob, c(1, 2), sum), matrix(1, 20, 3), ignore_attr = TRUE)
})

test_that("a several-chain fit is the same under every plan and number of workers", {
  # With the default start from the data and the subclone moves, which draw
  # from the chain's stream too.
  skip_on_os("windows")
  future::plan("sequential")
  ref <- lapply(c(4, 1), function(k) suppressWarnings(chains_fit(k)))
  plans <- list(
    multisession2 = quote(future::plan("multisession", workers = 2)),
    multisession3 = quote(future::plan("multisession", workers = 3))
  )
  if (requireNamespace("future.batchtools", quietly = TRUE)) {
    withr::local_options(future.cache.path = withr::local_tempdir())
    plans$batchtools <- quote(future::plan(future.batchtools::batchtools_local))
  }
  for (nm in names(plans)) {
    got <- with_plan_or_skip(eval(plans[[nm]]),
                             lapply(c(4, 1), function(k) suppressWarnings(chains_fit(k))), nm)
    expect_identical(got[[1]], ref[[1]], label = paste(nm, "4 chains"))
    expect_identical(got[[2]], ref[[2]], label = paste(nm, "1 chain"))
  }
})

test_that("the fit of finished chains lets each chain's sums go and pools as pool_fit() does", {
  data <- tarvex:::as_tarvex_data(select_sim(S = 20))
  job <- tarvex:::make_job(data, n_iter = 6L, burn = 6L, thin = 1L, refine = 3L, start = "data",
                           moves = tarvex:::default_moves)
  base <- tarvex:::lecuyer_seed(5)
  start <- lapply(1:3, function(k) tarvex:::chain_record(k, 3L, tarvex:::sample_chain_seed(base, k)))
  withr::local_preserve_seed()
  cps <- tarvex:::run_chains(start, job)
  settings <- list(C = 3L, seed = 5)
  # The chains' fits, aligned to the first as tarvex_align() aligns them and
  # pooled.
  ref <- tarvex:::pool_fit(lapply(cps, tarvex:::chain_fit, job = job, seed = 5), cps, settings)
  box <- tarvex:::chain_box(cps)
  expect_identical(tarvex:::fit_chains(box, job, settings), ref)
  expect_true(all(vapply(box$cps, function(cp) is.null(cp$rec), TRUE)))
  # A list passed itself gives the same fit.
  expect_identical(tarvex:::fit_chains(cps, job, settings), ref)
})

test_that("the final fit of the model choice is tarvex_sample() at the recommended C on all reads", {
  sim <- select_sim(S = 20)
  # (The counts as they are: the final fit's over-dispersion has a test of
  # its own.)
  sel <- suppressWarnings(tarvex_select(sim, C = 2:3, chains = 2, n_iter = 10, burn = 8,
                                        thin = 2, seed = 9, refine = 3, refit = TRUE,
                                        refit_overdispersion = "none"))
  # The choice runs no subclone moves by default; its final fit runs those
  # of tarvex_sample(), or the ones `refit_moves` names.
  refit <- function(moves) {
    suppressWarnings(tarvex_sample(sim, C = sel$recommended, n_iter = 10, burn = 8,
                                   thin = 2, seed = 9, chains = 2, refine = 3,
                                   progress = FALSE, moves = moves))
  }
  none <- suppressWarnings(tarvex_select(sim, C = 2:3, chains = 2, n_iter = 10, burn = 8,
                                         thin = 2, seed = 9, refine = 3, refit = TRUE,
                                         refit_moves = FALSE, refit_overdispersion = "none"))
  expect_identical(none$by_C, sel$by_C)
  for (case in list(list(sel$fit, refit(TRUE)), list(none$fit, refit(FALSE)))) {
    for (nm in c("draws", "L_prob", "Z_prob", "state", "chains", "variant_tally")) {
      expect_identical(case[[1]][[nm]], case[[2]][[nm]], label = nm)
    }
  }
  expect_false(identical(sel$fit$draws, none$fit$draws))
  expect_identical(sel$fit$data$N, sim$N)
  expect_output(print(sel), "Final fit on all reads: 2 chains of 5 draws")
  d <- tarvex_diagnostics(sel)
  expect_setequal(unique(d$C), c("2", "3", "fit"))
  expect_identical(names(d), c("C", "variable", "rhat", "ess_bulk", "ess_tail", "problem"))
})

test_that("limits on C and counts without variant reads are input errors", {
  sim <- select_sim(S = 5)
  none <- sim
  none$n[] <- 0
  cases <- list(
    list(quote(tarvex_sample(sim, C = 6, n_iter = 2, burn = 0, progress = FALSE)), "C"),
    list(quote(tarvex_sample(simulate_tarvex(S = 20, seed = 1), C = 14, n_iter = 2,
                             burn = 0, progress = FALSE)), "C"),
    list(quote(tarvex_sample(none, C = 2, n_iter = 2, burn = 0, progress = FALSE)), "data"),
    list(quote(tarvex_select(sim, C = 5:6, chains = 1, n_iter = 2, burn = 0)), "C"),
    list(quote(tarvex_select(none, C = 2, chains = 1, n_iter = 2, burn = 0)), "data"),
    list(quote(tarvex_sample(sim, C = 2, n_iter = 2, burn = 0, chains = 0)), "chains"),
    list(quote(tarvex_sample(sim, C = 2, n_iter = 2, burn = 1, refine = 2)), "refine"),
    list(quote(tarvex_sample(sim, C = 2, n_iter = 2, checkpoint = tempdir())), "checkpoint")
  )
  for (cs in cases) {
    err <- tryCatch(eval(cs[[1]]), error = identity)
    expect_s3_class(err, "tarvex_input_error")
    expect_match(conditionMessage(err), paste0("`", cs[[2]], "`"), fixed = TRUE,
                 label = deparse(cs[[1]]))
  }
  # force lifts the limits on C
  fit <- suppressWarnings(tarvex_sample(sim, C = 6, n_iter = 2, burn = 0, chains = 1,
                                        progress = FALSE, force = TRUE))
  expect_identical(fit$settings$C, 6L)
})

test_that("the convergence checks fire on chains that have not converged", {
  # Chains started apart and stopped after a few sweeps on data with four
  # subclones.
  sim <- simulate_tarvex(S = 60, T = 3, C = 5, phi = 150, seed = 5)
  expect_warning(fit <- tarvex_sample(sim, C = 5, n_iter = 30, burn = 5, seed = 1,
                                      chains = 3, progress = FALSE, refine = 0),
                 class = "tarvex_convergence_warning")
  d <- tarvex_diagnostics(fit)
  expect_identical(d$variable, grep("^w\\[", posterior::variables(fit$draws), value = TRUE))
  expect_true(all(nzchar(d$problem[d$rhat > 1.01 | d$ess_bulk < 300])))
  expect_identical(nzchar(d$problem), d$rhat > 1.01 | d$ess_bulk < 300 | d$ess_tail < 300)
  # The checks are those of posterior over the chains.
  w1 <- posterior::extract_variable_matrix(fit$draws, d$variable[1])
  expect_identical(d$rhat[1], posterior::rhat(w1))
  expect_identical(d$ess_bulk[1], posterior::ess_bulk(w1))
})

test_that("proportions that move but have too few draws to check fail the checks", {
  sim <- simulate_tarvex(S = 30, T = 2, C = 3, seed = 1)
  warned <- character(0)
  fit <- withCallingHandlers(
    tarvex_sample(sim, C = 3, n_iter = 3, burn = 5, seed = 1, chains = 2, progress = FALSE),
    warning = function(w) {
      if (inherits(w, "tarvex_convergence_warning")) warned <<- c(warned, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  expect_match(warned, "too few draws per chain", all = FALSE)
  d <- tarvex_diagnostics(fit)
  expect_true(all(is.na(d$rhat)))
  expect_true(all(grepl("too few draws per chain", d$problem)))
  expect_false(tarvex:::report_verdict(fit)$ok)
  expect_output(print(fit), "log-likelihood")
  # The background of a fit with no subclone does not move: nothing to check.
  one <- suppressWarnings(tarvex_sample(sim, C = 1, n_iter = 3, burn = 5, seed = 1, chains = 2,
                                        progress = FALSE))
  expect_false(any(nzchar(tarvex_diagnostics(one)$problem)))
})

test_that("the convergence checks stay silent on chains that have converged", {
  sim <- simulate_tarvex(S = 30, T = 2, C = 2, phi = 150, seed = 1,
                         w = rbind(c(0.4, 0.6), c(0.7, 0.3)))
  expect_no_warning(fit <- tarvex_sample(sim, C = 2, n_iter = 1500, burn = 500, seed = 1,
                                         progress = FALSE))
  expect_false(any(nzchar(tarvex_diagnostics(fit)$problem)))
})

test_that("the caller's generator is left as it was, kinds included", {
  withr::local_preserve_seed()
  d <- select_sim(S = 10)
  set.seed(99, kind = "Mersenne-Twister", normal.kind = "Box-Muller")
  before <- .Random.seed
  fit <- suppressWarnings(tarvex_sample(d, C = 2, n_iter = 4, burn = 2, seed = 3, chains = 2,
                                        progress = FALSE))
  expect_identical(.Random.seed, before)
  expect_identical(RNGkind()[1:2], c("Mersenne-Twister", "Box-Muller"))
  # Without a seed, one integer is drawn from it and recorded.
  s <- sample.int(.Machine$integer.max, 1L)
  after <- .Random.seed
  assign(".Random.seed", before, envir = globalenv())
  fit <- suppressWarnings(tarvex_sample(d, C = 2, n_iter = 2, burn = 0, chains = 1,
                                        progress = FALSE))
  expect_identical(fit$settings$seed, s)
  expect_identical(.Random.seed, after)
})

# R seeds the kinds it last read from a .Random.seed when the vector is
# gone; a run must not leave its own (L'Ecuyer-CMRG) there, in the session
# or on the workers that ran its chains, whose .Random.seed `future` removes
# after every task.
test_that("after a run, set.seed() without a .Random.seed seeds the caller's kind", {
  withr::local_preserve_seed()
  d <- select_sim(S = 10)
  reseeded_kind <- function() {
    rm(".Random.seed", envir = globalenv())
    set.seed(5)
    RNGkind()[1]
  }
  runs <- list(
    sample = quote(tarvex_sample(d, C = 2, n_iter = 2, burn = 1, seed = 3, chains = 1,
                                 progress = FALSE)),
    select = quote(tarvex_select(d, C = 1:2, n_iter = 2, burn = 1, seed = 3, chains = 1,
                                 progress = FALSE)))
  for (nm in names(runs)) {
    set.seed(1, kind = "Mersenne-Twister")
    suppressWarnings(eval(runs[[nm]]))
    expect_identical(reseeded_kind(), "Mersenne-Twister", label = nm)
  }
  # A task on a worker that seeds its own generator and runs a fit there,
  # then the next task on the same worker.
  kind_on_worker <- with_plan_or_skip(future::plan("multisession", workers = 1), {
    suppressWarnings(future::value(future::future({
      set.seed(1)
      tarvex::tarvex_sample(d, C = 2, n_iter = 2, burn = 1, seed = 3, chains = 1, progress = FALSE)
      NULL
    }, seed = FALSE, globals = list(d = d))))
    suppressWarnings(future::value(future::future({
      set.seed(5)
      RNGkind()[1]
    }, seed = FALSE)))
  }, "multisession")
  expect_identical(kind_on_worker, "Mersenne-Twister")
})
