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
# error, the chain's part estimated by batch means.

# The test functions: weights, background factor, depth and their squares,
# copy numbers and variant copies of the subclone columns, the copy-number
# prior of column 1.  Names give the sample counted from 1 and the column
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
    pi_1_2 = st$pi[min(2, C), 3], pi_1_0 = st$pi[min(2, C), 1])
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
                       seen = identity, sweep = "fn_CNV_MCMC_1", extra = list()) {
  mc <- do.call(rbind, lapply(seq_len(G), function(i)
    geweke_functions(prior_state(S, T, C, h, complete = FALSE))))
  st <- prior_state(S, T, C, h)
  sc <- matrix(0, G, ncol(mc))
  for (g in seq_len(G)) {
    st <- sampler_call(sweep, st, seen(prior_counts(st, depth_scale)), h_sweep, extra = extra)
    sc[g, ] <- geweke_functions(st)
  }
  se <- sqrt(apply(mc, 2, var) / G + apply(sc, 2, batch_means_var, batches = batches))
  data.frame(fn = colnames(mc), prior = colMeans(mc), chain = colMeans(sc),
             se = se, z = (colMeans(sc) - colMeans(mc)) / se, row.names = NULL)
}
