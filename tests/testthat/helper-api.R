# Fixtures and plain-R transcriptions for the tests of the R layer.

# A small simulated data set with well-separated subclones.
api_sim <- function(S = 40, seed = 7, phi = 150) {
  simulate_tarvex(S = S, T = 3, C = 3, Q = 4, phi = phi, seed = seed,
                  w = rbind(c(0.2, 0.5, 0.3), c(0.3, 0.2, 0.5), c(0.25, 0.6, 0.15)))
}

# The chain entry point called the way a host script calls it, every
# argument spelled out; returns the .C result list.
host_chain <- function(st, d, n_iter, entry = "fn_CNV_MCMC_1") {
  h <- st$hyper
  .C(entry, pi_a = h$pi_a, pi_b = h$pi_b, pi_dir = h$pi_dir, Q = as.integer(st$Q),
     phi_a = h$phi_a, phi_b = h$phi_b, theta_a0 = h$theta_a0, theta_a = h$theta_a,
     p0_a = h$p0_a, p0_b = h$p0_b, C = as.integer(st$C), pi = st$pi, phi = st$phi,
     L = st$L, Z = st$Z, L_count = st$L_count, p0 = st$p0, theta = st$theta,
     w = st$w, M = st$M, p = st$p, S = as.integer(st$S), T = as.integer(st$T),
     n = d$n, N = d$N, N_sum = colSums(d$N), depth_scale = d$depth_scale,
     n_iter = as.integer(n_iter), PACKAGE = "tarvex")
}

state_arrays <- c("pi", "phi", "L", "Z", "L_count", "p0", "theta", "w", "M", "p")

# The unnormalised log posterior, term by term in the library's order, with
# the flat priors that the R layer gives the two unused scalar parameters.
api_log_post <- function(st, d) {
  h <- st$hyper
  S <- st$S; T <- st$T; C <- st$C; Q <- st$Q
  pi <- st$pi; Lc <- st$L_count
  acc <- 0
  if (C >= 2) for (c in 2:C) {
    r <- 1 - pi[c, 3]
    acc <- acc + (h$pi_b + Lc[c, 3] - 1) * log(pi[c, 3])
    acc <- acc + (S - Lc[c, 3] + h$pi_a - 1) * log(r)
    for (q in c(0, 1, if (Q >= 3) 3:Q)) {
      k <- if (q <= 1) q + 1 else q
      acc <- acc + (h$pi_dir[k] + Lc[c, q + 1] - 1) * log(pi[c, q + 1] / r)
    }
  }
  for (s in seq_len(S)) if (C >= 2) for (c in 2:C) acc <- acc - log(st$L[s, c] + 1)
  for (t in seq_len(T)) {
    acc <- acc + (h$phi_a - 1) * log(st$phi[t])
    acc <- acc - h$phi_b * st$phi[t]
    if (C >= 2) for (c in 2:C) acc <- acc + (h$theta_a - 1) * log(st$w[t, c])
  }
  cap <- 0.5; frac <- 0.5
  acc <- acc + (1 - 1) * log(cap)
  acc <- acc + (1 - 1) * log(1 - cap)
  acc <- acc - stats::pbeta(cap, 1, 1, log.p = TRUE)
  acc <- acc + (1 - 1) * log(frac)
  acc <- acc + (1 - 1) * log(1 - frac)
  for (s in seq_len(S)) for (t in seq_len(T)) {
    N <- d$N[s, t]; n <- d$n[s, t]; M <- st$M[s, t]; p <- st$p[s, t]
    acc <- acc + (N * log(M) - (st$phi[t] * M) * 0.5 + n * log(p) + (N - n) * log(1 - p))
  }
  acc
}

# The log-likelihood of counts under a state, with depth_scale.
api_like <- function(st, d) {
  acc <- 0
  for (s in seq_len(st$S)) for (t in seq_len(st$T)) {
    N <- d$N[s, t]; n <- d$n[s, t]; M <- st$M[s, t]; p <- st$p[s, t]
    lam <- st$phi[t] * M * d$depth_scale[s, t] * 0.5
    acc <- acc + (N * log(lam) - lam + n * log(p) + (N - n) * log(1 - p))
  }
  if (is.nan(acc)) -Inf else acc
}
