# Plain-R transcriptions of the scoring of a state and of held-out counts,
# and of the label-invariant genotype distance.

# Held-out log-likelihood; a sum that is not a number becomes -Inf.
r_eval_like <- function(n, N, ds, p, phi, M) {
  acc <- 0
  for (s in seq_len(nrow(M))) for (t in seq_len(ncol(M))) {
    lam <- ((phi[t] * M[s, t]) * ds[s, t]) * 0.5
    acc <- acc + (N[s, t] * log(lam) - lam + n[s, t] * log(p[s, t]) +
                  (N[s, t] - n[s, t]) * log(1 - p[s, t]))
  }
  if (is.nan(acc)) -Inf else acc
}

# Full log posterior of a state (src/eval/full_log_posterior.cpp), every
# normalising constant included; the counts' part is r_eval_like's.
r_full_log_posterior <- function(st, data) {
  h <- st$hyper
  T <- st$T; C <- st$C; Q <- st$Q
  acc <- 0
  for (c in seq_len(C)) {
    a <- if (c == 1) h$theta_a0 else h$theta_a
    for (t in seq_len(T)) acc <- acc + dgamma(st$theta[t, c], a, scale = 1, log = TRUE)
  }
  acc <- acc + dbeta(st$p0, h$p0_a, h$p0_b, log = TRUE)
  for (t in seq_len(T)) acc <- acc + dgamma(st$phi[t], h$phi_a, scale = 1 / h$phi_b, log = TRUE)
  dir_sum <- 0
  for (k in seq_len(Q)) dir_sum <- dir_sum + h$pi_dir[k]
  dir_const <- lgamma(dir_sum)
  for (k in seq_len(Q)) dir_const <- dir_const - lgamma(h$pi_dir[k])
  for (c in seq_len(C)[-1]) {
    r <- 1 - st$pi[c, 3]
    acc <- acc + dbeta(st$pi[c, 3], h$pi_b, h$pi_a, log = TRUE)
    acc <- acc + dir_const
    for (k in seq_len(Q)) {
      q <- if (k <= 2) k else k + 1
      acc <- acc + (h$pi_dir[k] - 1) * log(st$pi[c, q] / r)
    }
    acc <- acc - (Q - 1) * log(r)
    for (s in seq_len(st$S)) {
      acc <- acc + (log(st$pi[c, st$L[s, c] + 1]) - log(st$L[s, c] + 1))
    }
  }
  acc <- acc + r_eval_like(data$n, data$N, data$depth_scale, st$p, st$phi, st$M)
  for (s in seq_len(st$S)) for (t in seq_len(T)) {
    acc <- acc + (lchoose(data$N[s, t], data$n[s, t]) - lgamma(data$N[s, t] + 1))
  }
  unname(acc)
}

# Unnormalised log posterior; ev holds pi_dir, pi_a, pi_b, phi_a, phi_b,
# w_dir, cap, cap_a, cap_b, frac, frac_a, frac_b beside the state arrays.
r_eval_log_post <- function(ev) {
  S <- ev$S; T <- ev$T; C <- ev$C; Q <- ev$Q
  acc <- 0
  if (C >= 2) for (c in 2:C) {
    p2 <- ev$pi[c, 3]
    r <- 1 - p2
    acc <- acc + (ev$pi_b + ev$L_count[c, 3] - 1) * log(p2)
    acc <- acc + (as.double(S) - ev$L_count[c, 3] + ev$pi_a - 1) * log(r)
    for (q in c(0, 1, seq_len(Q)[-(1:2)])) {
      k <- if (q <= 1) q else q - 1
      acc <- acc + (ev$pi_dir[k + 1] + ev$L_count[c, q + 1] - 1) *
        log(ev$pi[c, q + 1] / r)
    }
  }
  for (s in seq_len(S)) for (c in seq_len(C)[-1]) acc <- acc - log(ev$L[s, c] + 1)
  for (t in seq_len(T)) {
    acc <- acc + (ev$phi_a - 1) * log(ev$phi[t])
    acc <- acc - ev$phi_b * ev$phi[t]
    for (c in seq_len(C)[-1]) acc <- acc + (ev$w_dir[c] - 1) * log(ev$w[t, c])
  }
  acc <- acc + (ev$cap_a - 1) * log(ev$cap)
  acc <- acc + (ev$cap_b - 1) * log(1 - ev$cap)
  acc <- acc - pbeta(ev$cap, ev$frac_a, ev$frac_b, log.p = TRUE)
  acc <- acc + (ev$frac_a - 1) * log(ev$frac)
  acc <- acc + (ev$frac_b - 1) * log(1 - ev$frac)
  for (s in seq_len(S)) for (t in seq_len(T)) {
    N <- ev$N[s, t]; n <- ev$n[s, t]; M <- ev$M[s, t]; p <- ev$p[s, t]
    acc <- acc + (N * log(M) - (ev$phi[t] * M) * 0.5 + n * log(p) +
                  (N - n) * log(1 - p))
  }
  acc
}

# Smallest mismatch total over the listed matchings (perm: n_perm x K,
# 0-based); Z1, Z2 integer matrices with K + 1 columns.
r_sum_Z_1 <- function(perm, Z1, Z2) {
  K <- ncol(perm); S <- nrow(Z1)
  mis <- matrix(0, K, K)
  for (i in seq_len(K)) for (j in seq_len(K)) {
    x <- 0
    for (s in seq_len(S)) if (Z1[s, i + 1] != Z2[s, j + 1]) x <- x + 1
    mis[i, j] <- x
  }
  best <- Inf
  for (m in seq_len(nrow(perm))) {
    tot <- 0
    for (j in seq_len(K)) tot <- tot + mis[perm[m, j] + 1, j]
    if (tot < best) best <- tot
  }
  best
}
