# Geweke's joint-distribution test of one whole sweep of fn_CNV_MCMC_1
# (helper-geweke.R): the states of the chain that alternates counts drawn
# from the model and one sweep must have the prior as their marginal.  A
# wrong acceptance term, a missing Jacobian, a wrong Hastings correction or a
# conjugate draw with the wrong shape moves some test function's mean by many
# standard errors.  Small dimensions and weak counts keep the chain mixing
# over the whole prior; the batches (40 of 300 sweeps) are ten times longer
# than the slowest autocorrelation time seen here (that of p0, about 30).
# See validation/geweke.R for the long run.

# Every test function's mean of a Geweke result within 4 standard errors;
# else a failure naming `what`, with the table of the result.
expect_z_within_4 <- function(res, what) {
  table <- paste(capture.output(print(res, digits = 4)), collapse = "\n")
  expect(all(is.finite(res$z)) && all(abs(res$z) <= 4),
         paste0(what, " moved a test function's mean by more than 4 standard errors:\n", table))
}

test_that("one sweep leaves the joint distribution of state and counts invariant", {
  set.seed(2004)
  S <- 4; T <- 2; C <- 3
  h <- prior_hyper(3)
  depth_scale <- matrix(c(0.7, 1.3, 1, 1.1, 0.9, 1.2, 0.8, 1), S, T)
  res <- geweke_run(12000, S, T, C, h, depth_scale, batches = 40)
  expect_z_within_4(res, "the sweep")
})

test_that("each subclone move alone and inside the sweep leaves the joint distribution invariant", {
  S <- 4; T <- 2; C <- 3
  h <- prior_hyper(3)
  depth_scale <- matrix(c(0.7, 1.3, 1, 1.1, 0.9, 1.2, 0.8, 1), S, T)
  all_moves <- function(st, dat) tarvex:::run_moves(st, dat, c("copies", "weights", "contrast", "walk"))
  kernels <- list(copies = tarvex:::move_copies, weights = tarvex:::move_weights,
                  contrast = tarvex:::move_contrast, walk = tarvex:::move_walk, all = all_moves)
  set.seed(2005)
  for (nm in names(kernels)) {
    res <- geweke_kernel_check(1200, S, T, C, h, depth_scale, kernels[[nm]])
    expect_z_within_4(res, paste("move", nm, "alone"))
  }
  res <- geweke_run(6000, S, T, C, h, depth_scale, batches = 30, moves = all_moves)
  expect_z_within_4(res, "the sweep with the moves")
})

test_that("the kernel check sees a weight move that targets the wrong prior", {
  # The move told that the weights' shape is one below the prior's: what
  # the walk would target without its Jacobian term.
  S <- 4; T <- 2; C <- 3
  h <- prior_hyper(3)
  depth_scale <- matrix(1, S, T)
  wrong <- function(move) function(st, dat) {
    st$hyper$theta_a <- st$hyper$theta_a - 1
    move(st, dat)
  }
  set.seed(2006)
  for (nm in c("move_weights", "move_walk")) {
    move <- get(nm, envir = asNamespace("tarvex"))
    res <- geweke_kernel_check(800, S, T, C, h, depth_scale, wrong(move), times = 3L)
    expect(max(abs(res$z)) > 6, paste(nm, "with the wrong prior was not seen"))
  }
})
