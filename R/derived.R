# The derived arrays of a state, w from theta and M, p from w, L, Z and p0,
# and the copy-number tallies L_count.  The sampler trusts the derived
# arrays it is handed and never recomputes them, so they must be the very
# doubles that the library's own transforms would give: every sum runs in
# the library's order, one IEEE operation at a time.  R's element-wise
# arithmetic rounds each operation to double and contracts nothing, so the
# sums are vectorised over loci and samples but kept sequential over columns.

# w[t, c] = theta[t, c] / R(t), R(t) summed from 0.0 over c = 0, ..., C-1.
derive_w <- function(theta) {
  R <- numeric(nrow(theta))
  for (c in seq_len(ncol(theta))) R <- R + theta[, c]
  w <- theta / R
  dimnames(w) <- NULL
  w
}

# M[s, t] = w[t, 0] L[s, 0] + w[t, 1] L[s, 1] + ...; the numerator of p starts
# from (w[t, 0] p0) Z[s, 0] and adds w[t, c] Z[s, c]; p = numerator / M.
derive_M_p <- function(p0, L, Z, w) {
  M <- outer(L[, 1], w[, 1])
  a <- outer(Z[, 1], w[, 1] * p0)
  for (c in seq_len(ncol(w))[-1L]) {
    M <- M + outer(L[, c], w[, c])
    a <- a + outer(Z[, c], w[, c])
  }
  dimnames(M) <- NULL
  list(M = M, p = a / M)
}

# L_count[c, q + 1] = number of loci with L[s, c] = q, for the subclone
# columns; row 1 (the background) is not tallied and stays 0.
tally_L <- function(L, Q) {
  C <- ncol(L)
  out <- matrix(0, C, Q + 1L)
  for (c in seq_len(C)[-1L]) {
    out[c, ] <- tabulate(as.integer(L[, c]) + 1L, nbins = Q + 1L)
  }
  out
}
