# Plain-R transcriptions of the entry-wise Gibbs updates of Z and L, on a
# state list (see helper-state.R).  Candidate order: the current value
# first, then every other admissible value in increasing order; at most
# Q + 1 candidates are scored.  A `trace` environment, when given, collects
# the candidate values of every entry in scoring order.

r_update_Z <- function(st, trace = NULL) {
  S <- as.integer(st$S); T <- as.integer(st$T)
  C <- as.integer(st$C); Q <- as.integer(st$Q)
  if (C <= 1) return(st)
  Z <- st$Z; p <- st$p
  wt <- r_w_tilde(st$w, st$p0)
  for (s in seq_len(S)) for (c in 2:C) {
    z_row <- Z[s, ]
    z <- Z[s, c]; l <- st$L[s, c]
    vals <- trunc(z)
    lw <- 0
    for (t in seq_len(T)) lw <- r_binom(lw, st$N[s, t], st$n[s, t], p[s, t])
    m <- lw
    cand_p <- list(NULL)
    if (!is.nan(l) && l >= 0) {
      k <- 0
      while (k <= l && length(vals) < Q + 1) {
        if (k != z) {
          z_row[c] <- k
          pk <- double(T)
          x <- 0
          for (t in seq_len(T)) {
            pk[t] <- r_cand_num(wt, z_row, t) / st$M[s, t]
            x <- r_binom(x, st$N[s, t], st$n[s, t], pk[t])
          }
          vals <- c(vals, k); lw <- c(lw, x); cand_p <- c(cand_p, list(pk))
          m <- if (gt(m, x)) m else x
        }
        k <- k + 1
      }
    }
    if (!is.null(trace)) trace$order <- c(trace$order, list(vals))
    i <- r_categorical(lw, m)
    if (vals[i] != z) {
      Z[s, c] <- vals[i]
      p[s, ] <- cand_p[[i]]
    }
  }
  st$Z <- Z; st$p <- p
  st
}

r_update_L <- function(st, trace = NULL) {
  S <- as.integer(st$S); T <- as.integer(st$T)
  C <- as.integer(st$C); Q <- as.integer(st$Q)
  if (C <= 1) return(st)
  L <- st$L; M <- st$M; p <- st$p; Lc <- st$L_count
  wt <- r_w_tilde(st$w, st$p0)
  for (s in seq_len(S)) for (c in 2:C) {
    l_row <- L[s, ]
    l <- trunc(L[s, c]); z <- trunc(st$Z[s, c])
    x <- log(st$pi[c, l + 1]) - log(l + 1)
    for (t in seq_len(T))
      x <- r_cell(x, st$N[s, t], st$n[s, t], M[s, t], p[s, t], st$phi[t],
                  st$depth_scale[s, t])
    vals <- l; lw <- x; m <- x
    cand <- list(NULL)
    k <- z
    while (k <= Q && length(vals) < Q + 1) {
      if (k != l) {
        l_row[c] <- k
        Mk <- double(T); pk <- double(T)
        for (t in seq_len(T)) {
          Mk[t] <- r_cand_M(st$w, l_row, t)
          pk[t] <- r_cand_num(wt, st$Z[s, ], t) / Mk[t]
        }
        x <- log(st$pi[c, k + 1]) - log(k + 1)
        for (t in seq_len(T))
          x <- r_cell(x, st$N[s, t], st$n[s, t], Mk[t], pk[t], st$phi[t],
                      st$depth_scale[s, t])
        vals <- c(vals, k); lw <- c(lw, x); cand <- c(cand, list(list(M = Mk, p = pk)))
        m <- if (gt(m, x)) m else x
      }
      k <- k + 1
    }
    if (!is.null(trace)) trace$order <- c(trace$order, list(vals))
    i <- r_categorical(lw, m)
    if (vals[i] != l) {
      q <- vals[i]
      Lc[c, l + 1] <- Lc[c, l + 1] - 1
      Lc[c, q + 1] <- Lc[c, q + 1] + 1
      L[s, c] <- q
      M[s, ] <- cand[[i]]$M
      p[s, ] <- cand[[i]]$p
    }
  }
  st$L <- L; st$M <- M; st$p <- p; st$L_count <- Lc
  st
}
