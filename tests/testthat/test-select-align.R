# Common subclone labels for several fits.

# The fit with its columns reordered by hand (only the parts with a column
# axis that a summary reads): column j of the result is column ord[j].
permute_fit_by_hand <- function(fit, ord) {
  a <- unclass(fit$draws)
  v <- dimnames(a)[[3]]
  T <- length(fit$samples)
  for (j in seq_along(ord)) for (t in seq_len(T)) {
    a[, , sprintf("w[%d,%d]", t, j - 1L)] <-
      unclass(fit$draws)[, , sprintf("w[%d,%d]", t, ord[j] - 1L)]
  }
  fit$draws <- posterior::as_draws_array(a)
  dn <- dimnames(fit$Z_mode)
  fit$Z_mode <- fit$Z_mode[, ord]
  fit$L_mode <- fit$L_mode[, ord]
  dimnames(fit$Z_mode) <- dimnames(fit$L_mode) <- dn
  dp <- dimnames(fit$Z_prob)
  fit$Z_prob <- fit$Z_prob[, ord, ]
  fit$L_prob <- fit$L_prob[, ord, ]
  dimnames(fit$Z_prob) <- dimnames(fit$L_prob) <- dp
  fit$state$L <- fit$state$L[, ord]
  fit$state$Z <- fit$state$Z[, ord]
  fit$state$theta <- fit$state$theta[, ord]
  fit
}

test_that("a fit whose subclones were permuted is mapped back to the original order", {
  sim <- simulate_tarvex(S = 40, T = 3, C = 4, phi = 150, seed = 3,
                         w = rbind(c(0.1, 0.5, 0.25, 0.15), c(0.2, 0.15, 0.45, 0.2),
                                   c(0.15, 0.2, 0.15, 0.5)))
  fit <- tarvex_sample(sim, C = 4, n_iter = 30, burn = 60, seed = 4, progress = FALSE)
  ord <- c(1L, 3L, 4L, 2L)
  perm <- permute_fit_by_hand(fit, ord)
  back <- tarvex_align(list(fit, perm))
  expect_identical(back[[1]]$relabel, 1:4)
  b <- back[[2]]
  expect_identical(b$relabel, order(ord))
  for (nm in c("draws", "Z_mode", "L_mode", "Z_prob", "L_prob")) {
    expect_identical(b[[nm]], fit[[nm]], label = nm)
  }
  for (nm in c("L", "Z", "theta")) expect_identical(b$state[[nm]], fit$state[[nm]], label = nm)
  expect_equal(b$state$M, fit$state$M, tolerance = 1e-14)
  # With the permuted fit as reference, the original takes its labels.
  fwd <- tarvex_align(list(fit, perm), reference = 2)[[1]]
  expect_identical(fwd$Z_mode, perm$Z_mode)
  expect_identical(fwd$draws, perm$draws)
})

test_that("after alignment the given labels are a best ordering for every fit", {
  sim <- select_sim(seed = 11)
  fits <- lapply(1:3, function(k) {
    tarvex_sample(sim, C = 3, n_iter = 20, burn = 40, seed = 20 + k, progress = FALSE)
  })
  al <- tarvex_align(fits)
  ref <- al[[1]]$Z_mode
  expect_identical(ref, fits[[1]]$Z_mode)
  for (k in seq_along(al)) {
    f <- al[[k]]
    direct <- sum(f$Z_mode[, -1] != ref[, -1])
    expect_identical(as.vector(genotype_distance(f$Z_mode, ref)), as.double(direct))
    expect_identical(unname(f$Z_mode), unname(fits[[k]]$Z_mode[, f$relabel]))
  }
})

test_that("fits of different sizes cannot be aligned", {
  sim <- select_sim(S = 10)
  a <- tarvex_sample(sim, C = 3, n_iter = 2, burn = 0, seed = 1, progress = FALSE)
  b <- tarvex_sample(sim, C = 2, n_iter = 2, burn = 0, seed = 1, progress = FALSE)
  expect_error(tarvex_align(list(a, b)), class = "tarvex_input_error")
  expect_error(tarvex_align(list(a), reference = 2), class = "tarvex_input_error")
  expect_error(tarvex_align(list(a, "x")), class = "tarvex_input_error")
})

test_that("chains are aligned before they are pooled, so R-hat sees no label switch", {
  sim <- simulate_tarvex(S = 40, T = 3, C = 4, phi = 150, seed = 3,
                         w = rbind(c(0.1, 0.5, 0.25, 0.15), c(0.2, 0.15, 0.45, 0.2),
                                   c(0.15, 0.2, 0.15, 0.5)))
  fit <- tarvex_sample(sim, C = 4, n_iter = 40, burn = 60, seed = 4, progress = FALSE,
                       chains = 1)
  # The same chain twice, once with its subclones relabelled: one posterior.
  twin <- permute_fit_by_hand(fit, c(1L, 4L, 2L, 3L))
  pooled <- tarvex:::pool_chains(list(fit, twin))
  a <- unclass(pooled$draws)
  expect_identical(a[, 2, ], a[, 1, ])
  rhat_of <- function(d) as.numeric(posterior::summarise_draws(d, "rhat")$rhat)
  same <- rhat_of(posterior::bind_draws(list(fit$draws, fit$draws), along = "chain"))
  expect_identical(pooled$convergence$rhat, same)
  naive <- rhat_of(posterior::bind_draws(list(fit$draws, twin$draws), along = "chain"))
  w <- startsWith(pooled$convergence$variable, "w[")
  expect_gt(max(naive[w] - same[w], na.rm = TRUE), 0.5)
})
