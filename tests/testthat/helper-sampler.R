# Calls of the sampler's entry points on a state list (helper-state.R and
# helper-prior.R make them) with its counts and hyperparameters.

# Arguments 1 to 27, common to every chain entry point.
sampler_args <- function(st, dat, h) {
  list(pi_a = as.double(h$pi_a), pi_b = as.double(h$pi_b),
       pi_dir = as.double(h$pi_dir), Q = as.integer(st$Q),
       phi_a = as.double(h$phi_a), phi_b = as.double(h$phi_b),
       theta_a0 = as.double(h$theta_a0), theta_a = as.double(h$theta_a),
       p0_a = as.double(h$p0_a), p0_b = as.double(h$p0_b),
       C = as.integer(st$C), pi = st$pi, phi = st$phi, L = st$L, Z = st$Z,
       L_count = st$L_count, p0 = st$p0, theta = st$theta, w = st$w,
       M = st$M, p = st$p, S = as.integer(st$S), T = as.integer(st$T),
       n = dat$n, N = dat$N, N_sum = dat$N_sum,
       depth_scale = dat$depth_scale)
}

# Runs n_iter sweeps through one of the four chain entry points and returns
# the state as the call left it (with loglik_test for the held-out ones,
# which score the held-out counts `test`, a list like dat).
sampler_call <- function(name, st, dat, h, n_iter = 1L, test = dat, extra = list()) {
  args <- sampler_args(st, dat, h)
  if (grepl("MCMC_2", name))
    args <- c(args, list(n_test = test$n, N_test = test$N, reserved = 0,
                         depth_scale_test = test$depth_scale, loglik_test = 0))
  args <- c(list(name), args, list(n_iter = as.integer(n_iter)), extra, list(PACKAGE = "tarvex"))
  r <- do.call(.C, args)
  for (k in c("pi", "phi", "L", "Z", "L_count", "p0", "theta", "w", "M", "p"))
    st[[k]] <- r[[k]]
  if (!is.null(r$loglik_test)) st$loglik_test <- r$loglik_test
  st
}
