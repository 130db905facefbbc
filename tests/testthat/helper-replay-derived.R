# Plain-R transcriptions of the derived arrays of a state
# (src/model/derived_quantities.cpp and src/model/derived_rows.h): w from
# theta, and M and p from w, L, Z and p0.  Every sum is an explicit loop in
# the library's order.

# Row sum from 0.0, then one division per element.
r_theta_to_w <- function(theta) {
  w <- theta
  for (t in seq_len(nrow(theta))) {
    R <- 0
    for (c in seq_len(ncol(theta))) R <- R + theta[t, c]
    w[t, ] <- theta[t, ] / R
  }
  w
}

# Numerator weights: column 0 of w scaled by the background factor.
r_w_tilde <- function(w, p0) {
  wt <- w
  if (nrow(w)) wt[, 1] <- w[, 1] * p0
  wt
}

# Rows s of M and p for the rows l_row (copy numbers) and z_row (variant
# copies), both sums from their column-0 term in increasing column
# (src/model/derived_rows.h).
r_cand_M <- function(w, l_row, t) {
  m <- w[t, 1] * l_row[1]
  for (i in seq_along(l_row)[-1]) m <- m + w[t, i] * l_row[i]
  m
}
r_cand_num <- function(wt, z_row, t) {
  a <- wt[t, 1] * z_row[1]
  for (i in seq_along(z_row)[-1]) a <- a + wt[t, i] * z_row[i]
  a
}

# M and p of every cell.
r_w_to_M_p <- function(p0, L, Z, w) {
  S <- nrow(L); T <- nrow(w)
  wt <- r_w_tilde(w, p0)
  M <- matrix(0, S, T); p <- matrix(0, S, T)
  for (t in seq_len(T)) for (s in seq_len(S)) {
    M[s, t] <- r_cand_M(w, L[s, ], t)
    p[s, t] <- r_cand_num(wt, Z[s, ], t) / M[s, t]
  }
  list(M = M, p = p)
}

# p of every cell under p0 with M held.
r_w_to_p <- function(p0, Z, w, M) {
  wt <- r_w_tilde(w, p0)
  p <- M
  for (t in seq_len(nrow(w))) for (s in seq_len(nrow(Z)))
    p[s, t] <- r_cand_num(wt, Z[s, ], t) / M[s, t]
  p
}

# Row t of w and column t of M and p from row t of theta.
r_theta_to_w_M_p_1 <- function(theta, p0, L, Z, t) {
  w1 <- r_theta_to_w(theta[t, , drop = FALSE])
  Mp <- r_w_to_M_p(p0, L, Z, w1)
  list(w_row = w1[1, ], M_col = Mp$M[, 1], p_col = Mp$p[, 1])
}
