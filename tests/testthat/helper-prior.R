# The model's prior and its counts, drawn directly in plain R.
#
# This is the joint distribution that one sweep of the sampler leaves
# invariant, written down from the model rather than from the updates:
#   theta[t,c] ~ Gamma(theta_a0, rate 1), every column (theta_a = theta_a0);
#   p0         ~ Beta(p0_a, p0_b);
#   phi[t]     ~ Gamma(phi_a, rate phi_b);
#   pi[c,2]    ~ Beta(pi_b, pi_a) for c >= 1, and the other probabilities of
#                row c, divided by 1 - pi[c,2], ~ Dirichlet(pi_dir) (pi_dir[k]
#                belongs to copy number k for k <= 1, to k + 1 above);
#                row 0 is the point mass at copy number 2;
#   L[s,c] | pi ~ Categorical(pi[c, ]) on 0..Q for c >= 1, L[s,0] = 2;
#   Z[s,c] | L  ~ uniform on 0..L[s,c] for c >= 1, Z[s,0] = 2;
#   N[s,t] ~ Poisson(0.5 phi[t] depth_scale[s,t] M[s,t]),
#   n[s,t] | N ~ Binomial(N[s,t], p[s,t]).
# The weight and background moves walk on the log scale and carry the
# Jacobian in their targets, so their targets on the natural scale are these
# Gamma and Beta densities.

# Hyperparameters: proper priors, theta_a equal to theta_a0.
prior_hyper <- function(Q = 3) {
  list(pi_a = 2, pi_b = 2, pi_dir = rep(1.5, Q), Q = as.integer(Q),
       phi_a = 4, phi_b = 0.4, theta_a0 = 2, theta_a = 2, p0_a = 3, p0_b = 4)
}

# One state drawn from the prior, with w, M, p and L_count consistent (or
# with w alone when complete is FALSE).
prior_state <- function(S, T, C, h, complete = TRUE) {
  Q <- h$Q
  theta <- matrix(rgamma(T * C, h$theta_a0, 1), T, C)
  p0 <- rbeta(1, h$p0_a, h$p0_b)
  phi <- rgamma(T, h$phi_a, h$phi_b)
  others <- setdiff(0:Q, 2)
  pi <- matrix(0, C, Q + 1)
  pi[1, 3] <- 1
  L <- matrix(2, S, C)
  Z <- matrix(2, S, C)
  if (C > 1) for (c in 2:C) {
    pi2 <- rbeta(1, h$pi_b, h$pi_a)
    g <- rgamma(Q, h$pi_dir, 1)
    pi[c, others + 1] <- (g / sum(g)) * (1 - pi2)
    pi[c, 3] <- pi2
    L[, c] <- sample.int(Q + 1, S, replace = TRUE, prob = pi[c, ]) - 1
    Z[, c] <- floor(runif(S) * (L[, c] + 1))
  }
  st <- list(S = S, T = T, C = C, Q = Q, L = L, Z = Z, theta = theta,
             p0 = p0, phi = phi, pi = pi)
  if (complete) prior_complete(st) else c(st, list(w = r_theta_to_w(theta)))
}

# Adds the derived arrays w, M, p and L_count to a state.
prior_complete <- function(st) {
  st$w <- r_theta_to_w(st$theta)
  refresh_derived(st, tally = TRUE)
}

# Read counts drawn from the model given a state; N_sum follows from N.
prior_counts <- function(st, depth_scale) {
  S <- st$S; T <- st$T
  lambda <- 0.5 * rep(st$phi, each = S) * depth_scale * st$M
  N <- matrix(as.double(rpois(S * T, lambda)), S, T)
  n <- matrix(as.double(rbinom(S * T, N, st$p)), S, T)
  list(n = n, N = N, N_sum = colSums(N), depth_scale = depth_scale)
}
