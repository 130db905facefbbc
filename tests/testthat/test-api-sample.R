# tarvex_sample runs the chain in chunks; the chain must be the one a single
# long call of the host entry point gives, draw for draw and bit for bit.

test_that("chunked sampling equals one long call of the host entry point", {
  sim <- api_sim(S = 30)
  d <- tarvex_data(sim$N, sim$n, sim$depth_scale)
  # Without and with the locus search after the first 40 sweeps.
  for (refine in c(0L, 40L)) {
    fit <- tarvex_sample(sim, C = 3, n_iter = 25, burn = 130, thin = 4, seed = 11,
                         progress = FALSE, chains = 1, refine = refine,
                         init = "prior", moves = FALSE)
    # Chain 1 runs on substream 1 of the L'Ecuyer-CMRG stream of the seed.
    withr::local_preserve_seed()
    set.seed(11, kind = "L'Ecuyer-CMRG", normal.kind = "Inversion", sample.kind = "Rejection")
    assign(".Random.seed", parallel::nextRNGSubStream(.Random.seed), envir = globalenv())
    st <- tarvex_init(sim, C = 3)
    expect_identical(fit$init, st)
    if (refine > 0L) {
      r <- host_chain(st, d, refine)
      for (nm in state_arrays) st[[nm]] <- r[[nm]]
      st <- tarvex:::refine_start(st, d)
      expect_identical(fit$chains[[1]]$refined, st)
    }
    r <- host_chain(st, d, 155 - refine)
    expect_identical(.Random.seed, fit$chains[[1]]$rng)
    for (nm in state_arrays) expect_identical(fit$state[[nm]], r[[nm]], label = nm)
  }
})

test_that("the kept draws do not depend on how the chain is cut", {
  sim <- api_sim(S = 20)
  a <- tarvex_sample(sim, C = 3, n_iter = 12, burn = 7, thin = 3, seed = 5,
                     progress = FALSE, chains = 2)
  b <- suppressWarnings(tarvex_sample(sim, C = 3, n_iter = 12, burn = 7, thin = 1, seed = 5,
                                      progress = TRUE, chains = 2))
  da <- unclass(a$draws)
  db <- unclass(b$draws)
  expect_identical(unname(da[, 1, ]), unname(db[c(3, 6, 9, 12), 1, ]))
  expect_identical(a$chains[[2]]$last, b$chains[[2]]$last)
  expect_identical(a$iterations, rep(c(10L, 13L, 16L, 19L), 2))
  expect_identical(a$state, b$state)
  # the same seed gives the same fit
  a2 <- tarvex_sample(sim, C = 3, n_iter = 12, burn = 7, thin = 3, seed = 5,
                      progress = FALSE, chains = 2)
  expect_identical(a2$draws, a$draws)
  expect_identical(a2$Z_prob, a$Z_prob)
  # a fit continued from its chains' last states and streams is the longer run
  c1 <- tarvex_sample(sim, C = 3, n_iter = 6, burn = 0, seed = 5, progress = FALSE,
                      init = a$init, chains = 2)
  c2 <- tarvex_sample(sim, n_iter = 6, burn = 0, progress = FALSE, init = c1)
  long <- tarvex_sample(sim, C = 3, n_iter = 12, burn = 0, seed = 5, progress = FALSE,
                        init = a$init, chains = 2)
  for (k in 1:2) {
    expect_identical(long$chains[[k]]$last, c2$chains[[k]]$last)
    expect_identical(long$chains[[k]]$rng, c2$chains[[k]]$rng)
  }
  expect_identical(unname(unclass(long$draws)[7:12, 1, ]), unname(unclass(c2$draws)[, 1, ]))
})

test_that("the traced log posterior and log-likelihood are the library's scores", {
  sim <- api_sim(S = 12)
  d <- tarvex_data(sim$N, sim$n, matrix(runif(36, 0.8, 1.2), 12, 3))
  fit <- tarvex_sample(d, C = 3, n_iter = 3, burn = 2, seed = 8, progress = FALSE, chains = 1,
                       hyper = tarvex_hyper(pi_a = 2, pi_b = 3, pi_dir = c(1, 2, 3, 4),
                                            phi_a = 2, phi_b = 0.01, theta_a0 = 1.5,
                                            p0_a = 2, p0_b = 5))
  dm <- unclass(posterior::as_draws_matrix(fit$draws))
  st <- fit$state
  expect_identical(dm[3, "log_post"], as.vector(api_log_post(st, d)))
  # loglik is the log-probability of the counts: Poisson totals, binomial
  # variant counts
  lam <- 0.5 * rep(st$phi, each = 12) * st$M * d$depth_scale
  expect_equal(dm[3, "loglik"], sum(dpois(d$N, lam, log = TRUE) +
                                      dbinom(d$n, d$N, st$p, log = TRUE)), tolerance = 1e-12)
  expect_identical(dm[3, "p0"], st$p0)
  expect_identical(unname(dm[3, 1:9]), as.vector(st$w))
  # the held-out entry point with no sweep changes nothing and draws nothing
  seed0 <- .Random.seed
  expect_identical(tarvex:::native_loglik(st, d), as.vector(api_like(st, d)))
  expect_identical(.Random.seed, seed0)
})

test_that("posterior modes and frequencies summarise the kept states", {
  sim <- api_sim(S = 15)
  fit <- tarvex_sample(sim, C = 3, n_iter = 10, burn = 5, seed = 4, progress = FALSE)
  expect_equal(apply(fit$Z_prob, c(1, 2), sum), matrix(1, 15, 3), ignore_attr = TRUE)
  expect_identical(unname(fit$L_mode[, 1]), rep(2, 15))
  top <- apply(fit$L_prob, c(1, 2), which.max) - 1
  expect_identical(unname(fit$L_mode), unname(top) + 0)
  s <- summary(fit)
  expect_setequal(c("rhat", "ess_bulk", "ess_tail"), intersect(names(s$variables),
                                                               c("rhat", "ess_bulk", "ess_tail")))
  expect_identical(nrow(s$proportions), 9L)
  expect_output(print(s), "Proportions")
  expect_output(print(fit), "subclones")
  expect_s3_class(posterior::as_draws_df(fit), "draws_df")
})

test_that("posterior's warning that it capped an ESS is not repeated for every quantity", {
  # Short chains continued from a fit's states: posterior caps the ESS of
  # some quantities (antithetic draws) and warns once per quantity.
  sim <- api_sim(S = 12)
  a <- suppressWarnings(tarvex_sample(sim, C = 3, n_iter = 12, burn = 7, thin = 3, seed = 5,
                                      progress = FALSE, chains = 2))
  msgs <- character()
  fit <- withCallingHandlers(
    tarvex_sample(sim, C = 3, n_iter = 12, burn = 0, seed = 5, progress = FALSE,
                  init = a$init, chains = 2),
    warning = function(w) {
      msgs <<- c(msgs, conditionMessage(w))
      invokeRestart("muffleWarning")
    }
  )
  expect_false(any(grepl("ESS has been capped", msgs, fixed = TRUE)))
  # The fit's own figures are posterior's, capped or not.
  dg <- fit$diagnostics
  want <- suppressWarnings(posterior::summarise_draws(
    posterior::subset_draws(fit$draws, variable = dg$variable), "ess_bulk"))
  expect_identical(dg$ess_bulk, as.numeric(want$ess_bulk))
})
