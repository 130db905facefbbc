# Fixtures for the tests of the model choice.

# Three samples with two well-separated subclones (C = 3).
select_sim <- function(S = 40, seed = 7) {
  simulate_tarvex(S = S, T = 3, C = 3, Q = 4, phi = 150, seed = seed,
                  w = rbind(c(0.2, 0.5, 0.3), c(0.3, 0.2, 0.5), c(0.25, 0.6, 0.15)))
}

# The held-out chain entry point called the way a host script calls it, all
# 33 arguments spelled out; returns the .C result list.
host_chain_held <- function(st, train, test, n_iter) {
  h <- st$hyper
  .C("fn_CNV_MCMC_2", pi_a = h$pi_a, pi_b = h$pi_b, pi_dir = h$pi_dir,
     Q = as.integer(st$Q), phi_a = h$phi_a, phi_b = h$phi_b,
     theta_a0 = h$theta_a0, theta_a = h$theta_a, p0_a = h$p0_a, p0_b = h$p0_b,
     C = as.integer(st$C), pi = st$pi, phi = st$phi, L = st$L, Z = st$Z,
     L_count = st$L_count, p0 = st$p0, theta = st$theta, w = st$w, M = st$M,
     p = st$p, S = as.integer(st$S), T = as.integer(st$T), n = train$n,
     N = train$N, N_sum = colSums(train$N), depth_scale = train$depth_scale,
     n_test = test$n, N_test = test$N, reserved = double(1),
     depth_scale_test = test$depth_scale, loglik_test = double(1),
     n_iter = as.integer(n_iter), PACKAGE = "tarvex")
}

# The arrays of a state that the chain entry points write.
select_state_arrays <- c("pi", "phi", "L", "Z", "L_count", "p0", "theta", "w", "M", "p")

# Runs `code` under a future plan, or skips the test when the plan's
# workers cannot be started here.
with_plan_or_skip <- function(plan_expr, code, what) {
  ok <- tryCatch({
    plan_expr
    isTRUE(future::value(future::future(TRUE, seed = NULL)))
  }, error = function(e) FALSE)
  on.exit(future::plan("sequential"), add = TRUE)
  if (!ok) skip(paste(what, "workers cannot be started here"))
  code
}
