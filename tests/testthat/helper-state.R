# Random valid model states and plain-R transcriptions of the derived
# quantities, in the library's summation order.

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

# M and p of every cell; both sums start from their column-0 term.
r_w_to_M_p <- function(p0, L, Z, w) {
  S <- nrow(L); T <- nrow(w); C <- ncol(w)
  M <- matrix(0, S, T); p <- matrix(0, S, T)
  for (t in seq_len(T)) for (s in seq_len(S)) {
    m <- w[t, 1] * L[s, 1]
    a <- (w[t, 1] * p0) * Z[s, 1]
    if (C > 1) for (c in 2:C) {
      m <- m + w[t, c] * L[s, c]
      a <- a + w[t, c] * Z[s, c]
    }
    M[s, t] <- m
    p[s, t] <- a / m
  }
  list(M = M, p = p)
}

# A random state that satisfies the model's invariants, with counts drawn
# near the model's expectation.
random_state <- function(S = 6, T = 3, C = 3, Q = 4, depth = 30) {
  L <- matrix(sample(0:Q, S * C, replace = TRUE), S, C)
  L[, 1] <- 2
  Z <- matrix(0, S, C)
  for (i in seq_along(L)) Z[i] <- sample.int(L[i] + 1, 1) - 1
  Z[, 1] <- 2
  storage.mode(L) <- "double"
  storage.mode(Z) <- "double"
  theta <- matrix(rgamma(T * C, 2), T, C)
  p0 <- runif(1, 0.05, 0.6)
  w <- r_theta_to_w(theta)
  Mp <- r_w_to_M_p(p0, L, Z, w)
  phi <- rgamma(T, 20, 1)
  depth_scale <- matrix(runif(S * T, 0.5, 1.5), S, T)
  N <- matrix(rpois(S * T, depth), S, T)
  n <- matrix(rbinom(S * T, N, pmin(pmax(Mp$p, 0.01), 0.99)), S, T)
  storage.mode(N) <- "double"
  storage.mode(n) <- "double"
  L_count <- matrix(0, C, Q + 1)
  if (C > 1) for (c in 2:C) for (q in 0:Q) L_count[c, q + 1] <- sum(L[, c] == q)
  pi <- matrix(0, C, Q + 1)
  pi[1, 3] <- 1
  if (C > 1) for (c in 2:C) { g <- rgamma(Q + 1, 1); pi[c, ] <- g / sum(g) }
  list(S = S, T = T, C = C, Q = Q, L = L, Z = Z, theta = theta, p0 = p0,
       w = w, M = Mp$M, p = Mp$p, phi = phi, depth_scale = depth_scale,
       N = N, n = n, L_count = L_count, pi = pi, N_sum = colSums(N))
}
