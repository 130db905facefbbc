# Geweke's (2004) joint-distribution test of one whole sweep of the sampler.
#
# Two ways of drawing from the joint distribution of state and counts:
#   marginal-conditional: the state straight from the prior (helper-prior.R);
#   successive-conditional: starting from one prior draw, alternate counts
#     drawn from the model given the state and one sweep of fn_CNV_MCMC_1
#     given those counts (N_sum recomputed from the new counts each time).
# If the sweep leaves the posterior invariant, the states of the second
# chain have the prior as their marginal too.  Each test function is
# compared by a z-score: the difference of the two means over its standard
# error, the chain's part estimated by batch means.  With `moves` (a
# function of a state and its counts) the kernel is one sweep followed by
# those moves, as between two chunks of a chain.

# The test functions: weights, background factor, depth and their squares,
# copy numbers and variant copies of the subclone columns, the copy-number
# prior of column 1, and two that tie columns together: the variant dose of
# sample 1 (variant copies weighted by the proportions) and the product of
# the variant copies of the first and last subclones, which a move that
# exchanges copies between subclones or moves proportions with their
# genotypes would shift if it were wrong.  Names give the sample counted from 1 and the column
# from 0, the background being column 0.
geweke_functions <- function(st) {
  C <- st$C
  sub <- if (C > 1) 2:C else integer(0)
  c(w_1_0 = st$w[1, 1], w_1_1 = st$w[1, min(2, C)], w_T_last = st$w[st$T, C],
    w_1_1_sq = st$w[1, min(2, C)]^2,
    theta_1_sum = sum(st$theta[1, ]),
    p0 = st$p0, p0_sq = st$p0^2,
    phi_1 = st$phi[1], phi_1_sq = st$phi[1]^2,
    mean_L = mean(st$L[, sub]), frac_L2 = mean(st$L[, sub] == 2),
    mean_Z = mean(st$Z[, sub]),
    pi_1_2 = st$pi[min(2, C), 3], pi_1_0 = st$pi[min(2, C), 1],
    dose_1 = mean(st$Z[, sub, drop = FALSE] %*% st$w[1, sub]),
    Z_pair = mean(st$Z[, min(2, C)] * st$Z[, C]))
}

# Variance of the mean of a series by batch means.
batch_means_var <- function(x, batches) {
  len <- length(x) %/% batches
  m <- colMeans(matrix(x[seq_len(len * batches)], len, batches))
  var(m) / batches
}

# Runs both simulators for G draws each and returns the z-scores with the
# two means.  depth_scale is fixed for the whole run.  The sweeps get the
# hyperparameters h_sweep and the counts as `seen` returns them, the prior h
# and the counts as drawn: other ones show what a sampler that targets
# another distribution looks like (validation/geweke.R --fault).
geweke_run <- function(G, S, T, C, h, depth_scale, batches = 40, h_sweep = h,
                       seen = identity, sweep = "fn_CNV_MCMC_1", extra = list(), moves = NULL) {
  mc <- do.call(rbind, lapply(seq_len(G), function(i)
    geweke_functions(prior_state(S, T, C, h, complete = FALSE))))
  st <- prior_state(S, T, C, h)
  sc <- matrix(0, G, ncol(mc))
  for (g in seq_len(G)) {
    dat <- seen(prior_counts(st, depth_scale))
    st <- sampler_call(sweep, st, dat, h_sweep, extra = extra)
    if (!is.null(moves)) st <- apply_move(moves, st, dat, h_sweep)
    sc[g, ] <- geweke_functions(st)
  }
  se <- sqrt(apply(mc, 2, var) / G + apply(sc, 2, batch_means_var, batches = batches))
  data.frame(fn = colnames(mc), prior = colMeans(mc), chain = colMeans(sc),
             se = se, z = (colMeans(sc) - colMeans(mc)) / se, row.names = NULL)
}

# A subclone move of the package applied `times` times to a state list of
# helper-prior.R with its counts; the move sees the hyperparameters h.
apply_move <- function(move, st, dat, h, times = 1L) {
  st$hyper <- h
  for (i in seq_len(times)) st <- move(st, dat)
  st$hyper <- NULL
  st
}

# Geweke's marginal-conditional check of one kernel alone: states drawn
# from the prior, counts drawn given each, then `times` applications of the
# kernel; if the kernel leaves the posterior invariant, the states after it
# are draws from the prior again.  The draws are independent, so every
# z-score is that of the mean of the independent differences after - before
# (0 for a function the kernel does not change).  Kernels that move
# only some of the state (the subclone moves leave p0, phi and pi alone)
# can be checked this way, where the successive-conditional chain would not
# mix.
geweke_kernel_check <- function(G, S, T, C, h, depth_scale, kernel, times = 3L) {
  before <- matrix(0, G, 0)
  fns <- NULL
  for (g in seq_len(G)) {
    st <- prior_state(S, T, C, h)
    a <- geweke_functions(st)
    dat <- prior_counts(st, depth_scale)
    b <- geweke_functions(apply_move(kernel, st, dat, h, times))
    if (is.null(fns)) {
      fns <- names(a)
      before <- matrix(0, G, length(a))
      after <- matrix(0, G, length(a))
    }
    before[g, ] <- a
    after[g, ] <- b
  }
  d <- after - before
  se <- apply(d, 2, stats::sd) / sqrt(G)
  z <- ifelse(se > 0, colMeans(d) / se, 0)
  data.frame(fn = fns, prior = colMeans(before), kernel = colMeans(after), se = se,
             z = z, row.names = NULL)
}
