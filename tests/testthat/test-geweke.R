# Geweke's joint-distribution test of one whole sweep of fn_CNV_MCMC_1
# (helper-geweke.R): the states of the chain that alternates counts drawn
# from the model and one sweep must have the prior as their marginal.  A
# wrong acceptance term, a missing Jacobian, a wrong Hastings correction or a
# conjugate draw with the wrong shape moves some test function's mean by many
# standard errors.  Small dimensions and weak counts keep the chain mixing
# over the whole prior; the batches (40 of 300 sweeps) are ten times longer
# than the slowest autocorrelation time seen here (that of p0, about 30).
# See validation/geweke.R for the long run.

test_that("one sweep leaves the joint distribution of state and counts invariant", {
  set.seed(2004)
  S <- 4; T <- 2; C <- 3
  h <- prior_hyper(3)
  depth_scale <- matrix(c(0.7, 1.3, 1, 1.1, 0.9, 1.2, 0.8, 1), S, T)
  res <- geweke_run(12000, S, T, C, h, depth_scale, batches = 40)
  table <- paste(capture.output(print(res, digits = 4)), collapse = "\n")
  expect(all(is.finite(res$z)) && all(abs(res$z) <= 4),
         paste0("a test function's mean moved by more than 4 standard errors:\n", table))
})
