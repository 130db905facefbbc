# Plain-R transcriptions of the log-scale moves of theta and p0, element-wise
# and per-sample block, each sweep ending with its background move.

# x' = exp(z + log x), z one normal draw.
r_log_step <- function(x, sd) exp(rnorm(1, 0, sd) + log(x))

# The decision on the proposal in row t of theta_work for the columns cols
# (src/updates/sample_weights_proposal.h); cur and prop hold the prior terms.
r_decide_sample_weights <- function(st, t, cols, cur, prop) {
  r <- r_theta_to_w_M_p_1(st$theta_work, st$p0, st$L, st$Z, t)
  for (s in seq_len(st$S)) {
    cur <- r_cell(cur, st$N[s, t], st$n[s, t], st$M[s, t], st$p[s, t],
                  st$phi_t, st$depth_scale[s, t])
    prop <- r_cell(prop, st$N[s, t], st$n[s, t], r$M_col[s], r$p_col[s],
                   st$phi_t, st$depth_scale[s, t])
  }
  if (r_accept(prop, cur)) {
    st$theta[t, cols] <- st$theta_work[t, cols]
    st$w[t, ] <- r$w_row
    st$M[, t] <- r$M_col
    st$p[, t] <- r$p_col
  } else {
    st$theta_work[t, cols] <- st$theta[t, cols]
  }
  st
}

# One element move on (t, c) (1-based) with prior shape a; st carries
# theta_work and phi_t besides the state.
r_update_one_theta <- function(st, t, c, a) {
  x <- st$theta[t, c]
  xp <- r_log_step(x, 0.5)
  st$theta_work[t, c] <- xp
  r_decide_sample_weights(st, t, c, a * log(x) - x, a * log(xp) - xp)
}

# One row move on sample t (1-based), shape a for every column.
r_update_one_sample_theta <- function(st, t, a) {
  cur <- 0; prop <- 0
  for (j in seq_len(st$C)) {
    x <- st$theta[t, j]
    xp <- r_log_step(x, 0.2)
    st$theta_work[t, j] <- xp
    cur <- cur + (a * log(x) - x)
    prop <- prop + (a * log(xp) - xp)
  }
  r_decide_sample_weights(st, t, seq_len(st$C), cur, prop)
}

# The background move with step sd, p0 as read at the start of the sweep.
r_move_p0 <- function(st, p0, sd) {
  p0p <- r_log_step(p0, sd)
  p_prop <- r_w_to_p(p0p, st$Z, st$w, st$M)
  cur <- st$p0_a * log(p0) + (st$p0_b - 1) * log(1 - p0)
  prop <- st$p0_a * log(p0p) + (st$p0_b - 1) * log(1 - p0p)
  for (s in seq_len(st$S)) for (t in seq_len(st$T)) {
    cur <- r_binom(cur, st$N[s, t], st$n[s, t], st$p[s, t])
    prop <- r_binom(prop, st$N[s, t], st$n[s, t], p_prop[s, t])
  }
  if (r_accept(prop, cur)) {
    st$p0 <- p0p
    st$p <- p_prop
  }
  st
}

r_update_theta_p0 <- function(st) {
  p0 <- st$p0
  st$theta_work <- st$theta
  for (t in seq_len(st$T)) for (c in seq_len(st$C)) {
    st$phi_t <- st$phi[t]
    st <- r_update_one_theta(st, t, c, if (c == 1) st$theta_a0 else st$theta_a)
  }
  st$theta_work <- NULL; st$phi_t <- NULL
  r_move_p0(st, p0, 0.2)
}

r_update_multi_theta_p0 <- function(st) {
  p0 <- st$p0
  st$theta_work <- st$theta
  for (t in seq_len(st$T)) {
    st$phi_t <- st$phi[t]
    st <- r_update_one_sample_theta(st, t, st$theta_a0)
  }
  st$theta_work <- NULL; st$phi_t <- NULL
  r_move_p0(st, p0, 0.1)
}

# Move "walk" (src/updates/weight_walk.cpp) on a state of this form: per
# pass every entry of theta, sample by sample and column by column (a
# uniform for the step's size, its normal, the test), then p0 the same way;
# the entries' moves use p0 as the pass found it.
r_walk <- function(st, base, passes) {
  ratios <- c(0.5, 1.5, 5, 15, 50)
  step_sd <- function(b) min(2, ratios[min(5, floor(runif(1) * 5) + 1)] * b)
  st$theta_work <- st$theta
  for (k in seq_len(passes)) {
    p0 <- st$p0
    for (t in seq_len(st$T)) for (c in seq_len(st$C)) {
      a <- if (c == 1) st$theta_a0 else st$theta_a
      sd <- step_sd(base[t])
      x <- st$theta[t, c]
      xp <- r_log_step(x, sd)
      st$theta_work[t, c] <- xp
      st$phi_t <- st$phi[t]
      st <- r_decide_sample_weights(st, t, c, a * log(x) - x, a * log(xp) - xp)
    }
    st <- r_move_p0(st, p0, step_sd(base[st$T + 1]))
  }
  st[c("theta", "p0", "w", "M", "p")]
}
