# Plain-R transcriptions of the conjugate draws: the copy-number prior pi
# (Betas for every subclone column first, then Gammas column by column in
# the copy-number order 0, 1, 3, ..., Q) and the depth parameters phi.

r_update_pi <- function(st) {
  S <- as.integer(st$S); T <- as.integer(st$T)
  C <- as.integer(st$C); Q <- as.integer(st$Q)
  pi <- st$pi
  pi[1, ] <- 0
  pi[1, 3] <- 1
  if (C <= 1) { st$pi <- pi; return(st) }
  Lc <- st$L_count
  for (c in 2:C)
    pi[c, 3] <- rbeta(1, Lc[c, 3] + st$pi_b, (as.double(S) - Lc[c, 3]) + st$pi_a)
  qs <- c(0, 1, seq_len(Q)[-(1:2)])
  for (c in 2:C) {
    g <- double(Q)
    for (k in seq_len(Q)) g[k] <- rgamma(1, st$pi_dir[k] + Lc[c, qs[k] + 1], scale = 1)
    H <- 0
    for (k in seq_len(Q)) H <- H + g[k]
    for (k in seq_len(Q)) pi[c, qs[k] + 1] <- (g[k] / H) * (1 - pi[c, 3])
  }
  st$pi <- pi
  st
}

r_update_phi <- function(st) {
  for (t in seq_len(st$T)) {
    D <- 0
    for (s in seq_len(st$S)) D <- D + st$M[s, t] * st$depth_scale[s, t]
    st$phi[t] <- rgamma(1, st$N_sum[t] + st$phi_a, scale = 1 / (0.5 * D + st$phi_b))
  }
  st
}
