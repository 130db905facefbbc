# Plain-R transcriptions of the row random walks of Z and L and of the joint
# independence move of an (L, Z) pair, on a state list.  A `trace`
# environment, when given, collects the proposal terms (current side,
# proposed side) of every row move.

# One column's step of a row walk: the proposal within lo..hi and the log
# size of the range.  Draws only when the range holds more than one value.
r_walk_step <- function(lo, hi) {
  v <- if (isTRUE(lo == hi)) lo else floor((hi - lo + 1) * runif(1)) + lo
  list(v = v, lsize = log(hi - lo + 1))
}

r_update_multi_Z <- function(st, trace = NULL) {
  S <- as.integer(st$S); T <- as.integer(st$T)
  C <- as.integer(st$C); Q <- as.integer(st$Q)
  Z <- st$Z; p <- st$p
  wt <- r_w_tilde(st$w, st$p0)
  for (s in seq_len(S)) {
    z_cur <- Z[s, ]; p_cur <- p[s, ]
    z_prop <- z_cur; z_prop[1] <- 2
    cur <- 0; prop <- 0
    for (c in seq_len(C)[-1]) {
      z <- z_cur[c]
      st1 <- r_walk_step(r_mymax(z - 1, 0), r_mymin(st$L[s, c], z + 1))
      z_prop[c] <- st1$v
      cur <- cur - st1$lsize
    }
    for (c in seq_len(C)[-1]) {
      z <- z_prop[c]
      lo <- r_mymax(z - 1, 0); hi <- r_mymin(st$L[s, c], z + 1)
      prop <- prop - log(hi - lo + 1)
    }
    if (!is.null(trace)) trace$hastings <- c(trace$hastings, list(c(cur, prop)))
    p_new <- double(T)
    for (t in seq_len(T)) {
      p_new[t] <- r_cand_num(wt, z_prop, t) / st$M[s, t]
      cur <- r_binom(cur, st$N[s, t], st$n[s, t], p_cur[t])
      prop <- r_binom(prop, st$N[s, t], st$n[s, t], p_new[t])
    }
    if (r_accept(prop, cur)) {
      Z[s, ] <- z_prop
      p[s, ] <- p_new
    }
  }
  st$Z <- Z; st$p <- p
  st
}

r_update_multi_L <- function(st, trace = NULL) {
  S <- as.integer(st$S); T <- as.integer(st$T)
  C <- as.integer(st$C); Q <- as.integer(st$Q)
  L <- st$L; M <- st$M; p <- st$p; Lc <- st$L_count
  wt <- r_w_tilde(st$w, st$p0)
  for (s in seq_len(S)) {
    l_cur <- L[s, ]; M_cur <- M[s, ]; p_cur <- p[s, ]
    l_prop <- l_cur; l_prop[1] <- 2
    cur <- 0; prop <- 0
    for (c in seq_len(C)[-1]) {
      l <- l_cur[c]
      st1 <- r_walk_step(r_mymax(l - 1, st$Z[s, c]), r_mymin(l + 1, as.double(Q)))
      l_prop[c] <- st1$v
      cur <- cur - st1$lsize
    }
    for (c in seq_len(C)[-1]) {
      l <- l_prop[c]
      lo <- r_mymax(l - 1, st$Z[s, c]); hi <- r_mymin(l + 1, as.double(Q))
      prop <- prop - log(hi - lo + 1)
    }
    if (!is.null(trace)) trace$hastings <- c(trace$hastings, list(c(cur, prop)))
    M_new <- double(T); p_new <- double(T)
    for (t in seq_len(T)) {
      M_new[t] <- r_cand_M(st$w, l_prop, t)
      p_new[t] <- r_cand_num(wt, st$Z[s, ], t) / M_new[t]
    }
    a <- trunc(l_cur); b <- trunc(l_prop)
    for (j in seq_len(C)) {
      cur <- cur + (log(st$pi[j, a[j] + 1]) - log(a[j] + 1))
      prop <- prop + (log(st$pi[j, b[j] + 1]) - log(b[j] + 1))
    }
    for (t in seq_len(T)) {
      cur <- r_cell(cur, st$N[s, t], st$n[s, t], M_cur[t], p_cur[t],
                    st$phi[t], st$depth_scale[s, t])
      prop <- r_cell(prop, st$N[s, t], st$n[s, t], M_new[t], p_new[t],
                     st$phi[t], st$depth_scale[s, t])
    }
    if (r_accept(prop, cur)) {
      for (j in seq_len(C)) {
        Lc[j, a[j] + 1] <- Lc[j, a[j] + 1] - 1
        Lc[j, b[j] + 1] <- Lc[j, b[j] + 1] + 1
        L[s, j] <- l_prop[j]
      }
      M[s, ] <- M_new
      p[s, ] <- p_new
    }
  }
  st$L <- L; st$M <- M; st$p <- p; st$L_count <- Lc
  st
}

r_update_L_Z <- function(st) {
  S <- as.integer(st$S); T <- as.integer(st$T)
  C <- as.integer(st$C); Q <- as.integer(st$Q)
  if (C <= 1) return(st)
  L <- st$L; Z <- st$Z; M <- st$M; p <- st$p; Lc <- st$L_count
  wt <- r_w_tilde(st$w, st$p0)
  for (s in seq_len(S)) for (c in 2:C) {
    l_row <- L[s, ]; z_row <- Z[s, ]
    l <- trunc(L[s, c])
    Lp <- trunc(runif(1) * (Q + 1))
    Zp <- trunc((Lp + 1) * runif(1))
    cur <- log(st$pi[c, l + 1])
    for (t in seq_len(T))
      cur <- r_cell(cur, st$N[s, t], st$n[s, t], M[s, t], p[s, t], st$phi[t],
                    st$depth_scale[s, t])
    l_row[c] <- Lp; z_row[c] <- Zp
    M_new <- double(T); p_new <- double(T)
    for (t in seq_len(T)) {
      M_new[t] <- r_cand_M(st$w, l_row, t)
      p_new[t] <- r_cand_num(wt, z_row, t) / M_new[t]
    }
    prop <- log(st$pi[c, Lp + 1])
    for (t in seq_len(T))
      prop <- r_cell(prop, st$N[s, t], st$n[s, t], M_new[t], p_new[t],
                     st$phi[t], st$depth_scale[s, t])
    mx <- if (gt(cur, prop)) cur else prop
    e_cur <- exp(cur - mx); e_prop <- exp(prop - mx)
    if (gt(e_prop / (e_cur + e_prop), runif(1))) {
      Lc[c, l + 1] <- Lc[c, l + 1] - 1
      Lc[c, Lp + 1] <- Lc[c, Lp + 1] + 1
      L[s, c] <- Lp; Z[s, c] <- Zp
      M[s, ] <- M_new; p[s, ] <- p_new
    }
  }
  st$L <- L; st$Z <- Z; st$M <- M; st$p <- p; st$L_count <- Lc
  st
}
