# Fixtures and plain-R transcriptions for the tests of the R layer.

# A small simulated data set with well-separated subclones.
api_sim <- function(S = 40, seed = 7, phi = 150) {
  simulate_tarvex(S = S, T = 3, C = 3, Q = 4, phi = phi, seed = seed,
                  w = rbind(c(0.2, 0.5, 0.3), c(0.3, 0.2, 0.5), c(0.25, 0.6, 0.15)))
}

# A chain entry point called the way a host script calls it, with every
# argument by name; with `test` (counts like d) the held-out entry points,
# which score them.  Returns the .C result list.
host_chain <- function(st, d, n_iter, entry = "fn_CNV_MCMC_1", test = NULL) {
  dat <- list(n = d$n, N = d$N, N_sum = colSums(d$N), depth_scale = d$depth_scale)
  extra <- if (!is.null(test))
    list(n_test = test$n, N_test = test$N, reserved = double(1),
         depth_scale_test = test$depth_scale, loglik_test = double(1))
  do.call(.C, c(list(entry), sampler_args(st, dat, st$hyper), extra,
                list(n_iter = as.integer(n_iter), PACKAGE = "tarvex")))
}

state_arrays <- c("pi", "phi", "L", "Z", "L_count", "p0", "theta", "w", "M", "p")

# The library's log posterior of a state (r_eval_log_post), with the flat
# priors that the R layer gives the two unused scalar parameters.
api_log_post <- function(st, d) {
  h <- st$hyper
  r_eval_log_post(c(st[c("S", "T", "C", "Q", "pi", "L_count", "L", "phi", "w", "M", "p")],
                    h[c("pi_dir", "pi_a", "pi_b", "phi_a", "phi_b")],
                    list(n = d$n, N = d$N, w_dir = rep(h$theta_a, st$C), cap = 0.5,
                         cap_a = 1, cap_b = 1, frac = 0.5, frac_a = 1, frac_b = 1)))
}

# The log-likelihood of counts under a state, with depth_scale
# (r_eval_like).
api_like <- function(st, d) r_eval_like(d$n, d$N, d$depth_scale, st$p, st$phi, st$M)
