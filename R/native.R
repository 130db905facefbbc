# The calls into the native library.  Everything handed over here has been
# checked by the R layer: the routines validate nothing and trust that the
# derived arrays of a state are consistent.

# Runs n_iter sweeps of the chain from `state` and returns the new state.
# With `test` (a tarvex_data object of held-out counts on the same loci and
# samples) the sweeps are those of the held-out entry point, which then
# scores the held-out counts under the final state; the score is returned as
# the attribute "loglik_test".  The chain is the same with or without
# `test`, and a run of k sweeps equals any split of it into shorter runs
# from the same generator state: callers may chunk freely.  With `threads`
# above 1 the sweeps run on that many threads (loci in blocks of `block`,
# 0 for the library's choice); the chain is the same, bit for bit.
native_sweeps <- function(state, data, n_iter, test = NULL, threads = 1L, block = 0L) {
  check_native_lengths(state, data)
  if (!is.null(test)) check_native_lengths(state, test)
  h <- state$hyper
  args <- list(
    pi_a = h$pi_a, pi_b = h$pi_b, pi_dir = h$pi_dir, Q = state$Q,
    phi_a = h$phi_a, phi_b = h$phi_b, theta_a0 = h$theta_a0,
    theta_a = h$theta_a, p0_a = h$p0_a, p0_b = h$p0_b, C = state$C,
    pi = state$pi, phi = state$phi, L = state$L, Z = state$Z,
    L_count = state$L_count, p0 = state$p0, theta = state$theta,
    w = state$w, M = state$M, p = state$p, S = state$S, T = state$T,
    n = data$n, N = data$N, N_sum = data$N_sum,
    depth_scale = data$depth_scale
  )
  if (threads > 1L && n_iter > 0L) {
    r <- do.call(.C, c("fn_CNV_MCMC_threaded", args,
                       list(n_iter = as.integer(n_iter), threads = as.integer(threads),
                            block = as.integer(block), PACKAGE = "tarvex")))
    if (!is.null(test)) {
      for (nm in names(args)) if (!is.null(r[[nm]])) args[[nm]] <- r[[nm]]
      r <- do.call(.C, c("fn_CNV_MCMC_2_held", args,
                         list(n_test = test$n, N_test = test$N,
                              reserved = double(1),
                              depth_scale_test = test$depth_scale,
                              loglik_test = double(1),
                              n_iter = 0L, PACKAGE = "tarvex")))
    }
  } else if (is.null(test)) {
    r <- do.call(.C, c("fn_CNV_MCMC_1_held", args,
                       list(n_iter = as.integer(n_iter), PACKAGE = "tarvex")))
  } else {
    r <- do.call(.C, c("fn_CNV_MCMC_2_held", args,
                       list(n_test = test$n, N_test = test$N,
                            reserved = double(1),
                            depth_scale_test = test$depth_scale,
                            loglik_test = double(1),
                            n_iter = as.integer(n_iter), PACKAGE = "tarvex")))
  }
  for (nm in c("pi", "phi", "L", "Z", "L_count", "p0", "theta", "w", "M", "p")) {
    state[[nm]] <- r[[nm]]
  }
  attr(state, "loglik_test") <- if (!is.null(test)) r$loglik_test
  state
}

# Log-likelihood of the counts in `data` under the M, p and phi of `state`
# (the held-out score of the library, applied to the given counts).  Draws
# nothing.
native_loglik <- function(state, data) {
  .Call("tarvex_heldout_loglik", data$n, data$N, data$depth_scale, state$M,
        state$p, state$phi, PACKAGE = "tarvex")
}

# The derived arrays of a state by the library's transforms: w from theta,
# M and p from w, L, Z and p0, and L_count, the number of loci at each copy
# number 0..Q in every subclone column (row 1, the background, is not
# tallied and stays 0).  The sampler trusts the derived arrays it is handed,
# so they must be the library's very doubles.
native_derived <- function(theta, p0, L, Z, Q) {
  storage.mode(theta) <- storage.mode(L) <- storage.mode(Z) <- "double"
  .Call("tarvex_derived", theta, as.double(p0), L, Z, as.integer(Q),
        PACKAGE = "tarvex")
}

# Unnormalised log posterior of a state as the library scores it.  The
# score's two scalar parameters with a truncated Beta prior have no part in
# this model; they are given flat priors, so they add the constant log 2.
native_log_post <- function(state, data) {
  check_native_lengths(state, data)
  h <- state$hyper
  .C("fn_eval_log_post",
     n = data$n, N = data$N, T = state$T, S = state$S, C = state$C,
     Q = state$Q, pi = state$pi, L_count = state$L_count, pi_dir = h$pi_dir,
     pi_b = h$pi_b, pi_a = h$pi_a, L = state$L, phi_a = h$phi_a,
     phi_b = h$phi_b, phi = state$phi,
     w_dir = rep(h$theta_a, state$C), w = state$w,
     cap = 0.5, cap_a = 1, cap_b = 1, frac = 0.5, frac_a = 1, frac_b = 1,
     M = state$M, p = state$p, log_post = double(1),
     PACKAGE = "tarvex")$log_post
}

# What the recorder does with one kept state, in one pass of the library
# over its loci on `threads` threads: adds it to `sums`, the list
# (L_tally, Z_tally, ccf, p, log_p, log_q, log_lam, lam, grid) of the
# recorder's tallies and of its variant tally (grid NULL for none), the
# tallies by the runs `runs` (list(L_cur, L_since, Z_cur, Z_since), S x C
# integers each, all 0 before the first draw; `kept` draws counted so far)
# and the grid by the runs `grid_runs` (list(cur, since), S integers each;
# `grid_kept` draws counted so far), IN PLACE, with `scratch` (2 S T
# doubles) as its scratch -- so only arrays that the caller owns and that nothing else
# refers to may be handed over (see recorder()) -- and returns
# list(log_post, loglik, code, sets, counts, inter): native_log_post() of
# the state and native_loglik() of `data` under it (the same doubles), the
# carrying set of every locus as a code (bit c - 1 for subclone c), the
# distinct codes in the order of their first locus with their numbers of
# loci, and crossprod() of the carrying matrix as a vector (the last three
# NULL above 16 subclones).  Once native_kept_runs() has closed the runs,
# the sums are those of the R code of recorder()$add(), bit for bit.
native_kept_draw <- function(state, data, sums, runs, kept, grid_runs = NULL, grid_kept = 0L,
                             scratch = numeric(2 * state$S * state$T), threads = 1L) {
  check_native_lengths(state, data)
  h <- state$hyper
  den <- if (state$C > 1L) rowSums(state$w[, -1L, drop = FALSE]) else numeric(state$T)
  .Call("tarvex_kept_draw", state$L, state$Z, state$M, state$p, state$phi, state$w, den,
        data$n, data$N, data$depth_scale,
        list(state$pi, state$L_count, h$pi_dir, as.double(rep(h$theta_a, state$C)),
             as.double(c(h$pi_a, h$pi_b, h$phi_a, h$phi_b)), as.integer(state$Q)),
        sums, runs, as.integer(kept), grid_runs, as.integer(grid_kept), scratch,
        as.integer(threads), PACKAGE = "tarvex")
}

# Adds the runs still open in `runs` to the tallies, in place, as ending
# after `kept` draws, and starts them again there (see native_kept_draw()).
native_kept_runs <- function(L_tally, Z_tally, runs, kept, Q) {
  .Call("tarvex_kept_runs", L_tally, Z_tally, runs, as.integer(kept), as.integer(Q),
        PACKAGE = "tarvex")
  invisible(NULL)
}

# Number of mismatching (locus, subclone) cells between Z2 and Z1 under each
# of the given matchings (rows of `perm`, 1-based subclone indices): row m
# pairs subclone j of Z2 with subclone perm[m, j] of Z1.  With `each` the
# result has one value per matching, otherwise it is their minimum.
native_sum_Z <- function(Z1, Z2, perm, each = FALSE) {
  K <- ncol(perm)
  one <- function(pm) {
    .C("fn_sum_Z_1", S = nrow(Z1), K = as.integer(K),
       n_perm = as.integer(nrow(pm)), perm = as.integer(pm - 1L),
       Z1 = as.integer(Z1), Z2 = as.integer(Z2), z_dist = double(1),
       PACKAGE = "tarvex")$z_dist
  }
  if (!each) return(one(perm))
  vapply(seq_len(nrow(perm)), function(m) one(perm[m, , drop = FALSE]), 0)
}

# The terms of the log-likelihood of counts that no state changes, per
# locus (summed over its samples): the binomial coefficients and -log N! of
# every cell, which the library's scores leave out.  Adding them turns the
# library's scores into true log-probabilities of the counts; they are the
# same for every number of subclones, so no comparison of fits changes.
count_log_constants <- function(data) {
  rowSums(lchoose(data$N, data$n) - lgamma(data$N + 1))
}
