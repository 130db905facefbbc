# Random valid model states, calls of the native routines on a state, and a
# small simulator of data from the model.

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
       N = N, n = n, L_count = L_count, pi = pi, N_sum = colSums(N),
       pi_a = 1.5, pi_b = 3, pi_dir = seq_len(Q) / 2, phi_a = 1.2,
       phi_b = 0.05, theta_a0 = 2, theta_a = 1.3, p0_a = 2, p0_b = 3)
}

# Tallies of columns 1 to C-1 of L (row 0 as the state holds it).
r_tally_L <- function(L, Q, row0 = rep(0, Q + 1)) {
  C <- ncol(L)
  Lc <- matrix(0, C, Q + 1)
  Lc[1, ] <- row0
  for (c in seq_len(C)[-1]) for (q in 0:Q) Lc[c, q + 1] <- as.double(sum(L[, c] == q))
  Lc
}

# The state with M and p recomputed from p0, L, Z and w (the replays'
# transform), and with `tally` L_count from L as well (row 0 all zero).
refresh_derived <- function(st, tally = FALSE) {
  Mp <- r_w_to_M_p(st$p0, st$L, st$Z, st$w)
  st$M <- Mp$M
  st$p <- Mp$p
  if (tally) st$L_count <- r_tally_L(st$L, st$Q)
  st
}

# w, M and p recomputed from theta, L, Z and p0 by the library's own
# transforms, and the tallies from L.
expect_consistent <- function(st) {
  w <- shim("fn_theta_to_w", st$theta, int(st$T), int(st$C), w = matrix(0, st$T, st$C))$w
  Mp <- shim("fn_w_to_M_p", dbl(st$p0), st$L, st$Z, int(st$T), int(st$S), int(st$C), w,
           M = matrix(0, st$S, st$T), p = matrix(0, st$S, st$T))
  expect_identical(st$w, w)
  expect_identical(st$M, Mp$M)
  expect_identical(st$p, Mp$p)
  expect_identical(st$L_count, r_tally_L(st$L, st$Q, st$L_count[1, ]))
  sub <- seq_len(st$C)[-1]
  expect_true(all(st$L[, 1] == 2 & st$Z[, 1] == 2))
  expect_true(all(st$Z[, sub] >= 0 & st$Z[, sub] <= st$L[, sub] &
                  st$L[, sub] <= st$Q))
}

# ---- Native calls on a state: every named argument is copied back, so a
# write to an array that a routine must only read shows in the result.
int <- as.integer
dbl <- as.double

# shim() without its partial matching: a named argument `n` would match
# shim's `name`.
nat_update_Z <- function(st) absorb(st, shim("fn_update_Z",
  int(st$C), int(st$S), int(st$T), int(st$Q), n = st$n, N = st$N, w = st$w,
  Z = st$Z, dbl(st$p0), M = st$M, p = st$p, L = st$L))

nat_L_shape <- function(name, st) absorb(st, shim(name,
  int(st$C), int(st$S), int(st$T), int(st$Q), n = st$n, N = st$N,
  depth_scale = st$depth_scale, pi = st$pi, phi = st$phi, w = st$w,
  Z = st$Z, L_count = st$L_count, dbl(st$p0), M = st$M, p = st$p, L = st$L))
nat_update_L <- function(st) nat_L_shape("fn_update_L", st)
nat_update_multi_L <- function(st) nat_L_shape("fn_update_multi_L", st)
nat_update_L_Z <- function(st) nat_L_shape("fn_update_L_Z", st)

nat_update_multi_Z <- function(st) absorb(st, shim("fn_update_multi_Z",
  int(st$C), int(st$S), int(st$T), n = st$n, N = st$N, w = st$w, Z = st$Z,
  dbl(st$p0), M = st$M, p = st$p, L = st$L))

nat_weights_shape <- function(name, st, second = st$theta_a) absorb(st, shim(name,
  dbl(st$theta_a0), dbl(second), dbl(st$p0_a), dbl(st$p0_b), Z = st$Z, L = st$L,
  phi = st$phi, int(st$T), int(st$S), int(st$C), n = st$n, N = st$N,
  depth_scale = st$depth_scale, p0 = dbl(st$p0), theta = st$theta, w = st$w,
  p = st$p, M = st$M))
nat_update_theta_p0 <- function(st) nat_weights_shape("fn_update_theta_p0", st)
nat_update_multi_theta_p0 <- function(st, second = st$theta_a)
  nat_weights_shape("fn_update_multi_theta_p0", st, second)

# Single moves; st carries theta_work and phi_t; t, c are 1-based.
nat_update_one_theta <- function(st, t, c, a) absorb(st, shim(
  "fn_update_one_theta", theta = st$theta, theta_work = st$theta_work,
  int(st$T), int(st$S), int(st$C), int(t - 1), int(c - 1), dbl(a), dbl(st$phi_t),
  dbl(st$p0), L = st$L, Z = st$Z, w = st$w, M = st$M, p = st$p, N = st$N,
  n = st$n, depth_scale = st$depth_scale))
nat_update_one_sample_theta <- function(st, t, a) absorb(st, shim(
  "fn_update_one_sample_theta", theta = st$theta, theta_work = st$theta_work,
  int(st$T), int(st$S), int(st$C), int(t - 1), dbl(a), dbl(st$phi_t), dbl(st$p0),
  L = st$L, Z = st$Z, w = st$w, M = st$M, p = st$p, N = st$N, n = st$n,
  depth_scale = st$depth_scale))

nat_update_pi <- function(st) absorb(st, shim("fn_update_pi",
  dbl(st$pi_a), dbl(st$pi_b), pi_dir = st$pi_dir, int(st$Q), int(st$C), int(st$S),
  L_count = st$L_count, pi = st$pi))

nat_update_phi <- function(st) absorb(st, shim("fn_update_phi",
  int(st$S), int(st$T), dbl(st$phi_a), dbl(st$phi_b), M = st$M, N_sum = st$N_sum,
  depth_scale = st$depth_scale, phi = st$phi))

# The driver's first 27 arguments from a state that carries its counts and
# priors; the dimensions are unnamed, so that absorb() leaves them alone.
mcmc_args <- function(st) {
  a <- sampler_args(st, st, st)
  names(a)[names(a) %in% c("Q", "C", "S", "T")] <- ""
  a
}

nat_mcmc_1 <- function(st, n_iter, held = FALSE) {
  fn <- if (held) "fn_CNV_MCMC_1_held" else "fn_CNV_MCMC_1"
  r <- do.call(.C, c(list(fn), mcmc_args(st), list(int(n_iter)),
                     PACKAGE = "tarvex", NAOK = TRUE))
  absorb(st, r)
}

# Held-out counts ho (n_test, N_test, depth_scale_test); returns the state
# with loglik_test.
nat_mcmc_2 <- function(st, ho, n_iter, held = FALSE, reserved = 0) {
  fn <- if (held) "fn_CNV_MCMC_2_held" else "fn_CNV_MCMC_2"
  st$loglik_test <- 0
  r <- do.call(.C, c(list(fn), mcmc_args(st),
                     list(n_test = ho$n_test, N_test = ho$N_test, reserved,
                          depth_scale_test = ho$depth_scale_test,
                          loglik_test = 0, int(n_iter)),
                     PACKAGE = "tarvex", NAOK = TRUE))
  absorb(st, r)
}

# Held-out counts for a state, drawn like its own counts.
held_out <- function(st, depth = 30) {
  S <- st$S; T <- st$T
  N <- matrix(as.double(rpois(S * T, depth)), S, T)
  n <- matrix(as.double(rbinom(S * T, N, pmin(pmax(st$p, 0.01), 0.99))), S, T)
  list(n_test = n, N_test = N,
       depth_scale_test = matrix(runif(S * T, 0.5, 1.5), S, T))
}

# ---- Data from the model, for recovery checks.  Subclone weights are the
# rows of w (T x C, column 0 the background); copy numbers come from pi
# (C x (Q+1)), variant copies uniformly from 0..L.
simulate_data <- function(S, w, p0, phi, pi) {
  T <- nrow(w); C <- ncol(w); Q <- ncol(pi) - 1
  L <- matrix(2, S, C); Z <- matrix(2, S, C)
  for (c in seq_len(C)[-1]) {
    L[, c] <- sample(0:Q, S, replace = TRUE, prob = pi[c, ])
    Z[, c] <- vapply(L[, c], function(l) sample.int(l + 1, 1) - 1, 0)
  }
  Mp <- r_w_to_M_p(p0, L, Z, w)
  ds <- matrix(1, S, T)
  N <- matrix(0, S, T)
  for (t in seq_len(T)) N[, t] <- rpois(S, 0.5 * phi[t] * ds[, t] * Mp$M[, t])
  n <- matrix(as.double(rbinom(S * T, N, Mp$p)), S, T)
  list(L = L, Z = Z, N = N, n = n, depth_scale = ds, M = Mp$M, p = Mp$p)
}

# A start state for data d: random L, Z, theta; w, M, p, L_count derived.
start_state <- function(d, C, Q, p0 = 0.3) {
  S <- nrow(d$N); T <- ncol(d$N)
  st <- random_state(S = S, T = T, C = C, Q = Q)
  st$N <- d$N; st$n <- d$n; st$depth_scale <- d$depth_scale
  st$N_sum <- colSums(d$N)
  st$p0 <- p0
  st$w <- r_theta_to_w(st$theta)
  st <- refresh_derived(st)
  st$phi <- rep(1, T)
  st
}

# Sizes on which every update is replayed: the general case, deep data
# (log-target differences far beyond exp's range), the smallest models,
# and the empty dimensions.
oracle_shapes <- list(
  list(S = 6, T = 3, C = 3, Q = 4),
  list(S = 5, T = 3, C = 3, Q = 5, depth = 5000),
  list(S = 8, T = 4, C = 5, Q = 6),
  list(S = 5, T = 1, C = 2, Q = 2),
  list(S = 4, T = 0, C = 3, Q = 3),
  list(S = 0, T = 2, C = 3, Q = 4),
  list(S = 5, T = 2, C = 1, Q = 3)
)

# Calls f(state) on a random state of every oracle shape, for two seeds.
for_each_shape <- function(f, seeds = c(1, 2), shapes = oracle_shapes) {
  for (sh in shapes) for (seed in seeds) {
    set.seed(1000 * seed + sh$S * 31 + sh$T * 7 + sh$C)
    st <- do.call(random_state, sh)
    f(st, seed)
  }
}

# ---- A tiny model (S = 1, T = 1, C = 2, Q = 2) whose posterior over the
# subclone pair (L[1,2], Z[1,2]) can be enumerated.
tiny_state <- function() {
  set.seed(77)
  st <- random_state(S = 1, T = 1, C = 2, Q = 2)
  st$theta[] <- c(1, 2); st$w <- r_theta_to_w(st$theta)
  st$p0 <- 0.3
  st$N[] <- 6; st$n[] <- 2; st$N_sum <- 6
  st$phi[] <- 5; st$depth_scale[] <- 1
  st$pi[2, ] <- c(0.3, 0.45, 0.25)
  set_pair(st, 1, 1)
}

# The state with the subclone pair set to (l, z), derived arrays refreshed.
set_pair <- function(st, l, z) {
  st$L[1, 2] <- l; st$Z[1, 2] <- z
  refresh_derived(st, tally = TRUE)
}

# Log posterior of the pair, up to a constant.
tiny_log_target <- function(st, l, z) {
  g <- set_pair(st, l, z)
  r_cell(log(st$pi[2, l + 1]) - log(l + 1), g$N[1, 1], g$n[1, 1], g$M[1, 1],
         g$p[1, 1], g$phi[1], g$depth_scale[1, 1])
}

# Normalised exact probabilities over the pairs (a data frame l, z, prob).
tiny_posterior <- function(st, pairs) {
  lt <- mapply(function(l, z) tiny_log_target(st, l, z), pairs$l, pairs$z)
  pairs$prob <- exp(lt - max(lt)) / sum(exp(lt - max(lt)))
  pairs
}

# Visit frequencies of the pairs over n calls of mover, from the state st.
tiny_visits <- function(st, mover, pairs, n) {
  key <- paste(pairs$l, pairs$z)
  count <- setNames(numeric(length(key)), key)
  for (i in seq_len(n)) {
    st <- mover(st)
    k <- paste(st$L[1, 2], st$Z[1, 2])
    count[k] <- count[k] + 1
  }
  count / n
}
