# Plain-R transcriptions of the moves on whole subclones as they were first
# written: the loci x values score matrix in R, its row normalisers and row
# draws by R's vector arithmetic.  The library's column draws
# (src/eval/column_draws.cpp) must give the same doubles, and the moves the
# same states and generator.

# log sum_j exp(x[s, j]) of every row.
r_row_logsumexp <- function(x) {
  m <- x[cbind(seq_len(nrow(x)), max.col(x, ties.method = "first"))]
  m + log(rowSums(exp(x - m)))
}

# One value per row drawn with probabilities proportional to exp(x[s, ]),
# by inversion of one uniform per row (in row order).
r_row_draw <- function(x) {
  m <- x[cbind(seq_len(nrow(x)), max.col(x, ties.method = "first"))]
  P <- exp(x - m)
  cum <- P
  if (ncol(P) > 1L) for (j in 2:ncol(P)) cum[, j] <- cum[, j - 1L] + P[, j]
  u <- stats::runif(nrow(x)) * cum[, ncol(P)]
  pmin(rowSums(cum < u) + 1L, ncol(P))
}

r_move_copies <- function(st, data) {
  if (st$C < 2L) return(st)
  cols <- tarvex:::random_columns(st$C)
  cs <- tarvex:::column_scores(st, data, cols, st$w)
  g <- cs$grid[r_row_draw(cs$scores), , drop = FALSE]
  L <- st$L
  Z <- st$Z
  L[, cols] <- cs$values$L[g]
  Z[, cols] <- cs$values$Z[g]
  tarvex:::restate(st, L = L, Z = Z)
}

r_accept_weights <- function(st, data, cols, theta, log_rest) {
  prop <- tarvex:::column_scores(st, data, cols, tarvex:::proportions_of(theta))
  cur <- tarvex:::column_scores(st, data, cols, st$w)
  log_ratio <- sum(r_row_logsumexp(prop$scores) - r_row_logsumexp(cur$scores)) + log_rest
  u <- stats::runif(1)
  if (!is.finite(log_ratio) || log(u) >= log_ratio) return(st)
  g <- prop$grid[r_row_draw(prop$scores), , drop = FALSE]
  L <- st$L
  Z <- st$Z
  L[, cols] <- prop$values$L[g]
  Z[, cols] <- prop$values$Z[g]
  tarvex:::restate(st, L = L, Z = Z, theta = theta)
}

r_move_weights <- function(st, data) {
  if (st$C < 2L) return(st)
  k <- if (st$C > 2L && stats::runif(1) < 0.5) 2L else 1L
  cols <- tarvex:::random_columns(st$C, k)
  sds <- tarvex:::weight_move_sd
  sd <- sds[min(length(sds), floor(stats::runif(1) * length(sds)) + 1L)]
  z <- matrix(stats::rnorm(st$T * length(cols)), st$T, length(cols))
  theta <- st$theta
  theta[, cols] <- exp(sd * z + log(theta[, cols, drop = FALSE]))
  a <- st$hyper$theta_a
  old <- st$theta[, cols]
  new <- theta[, cols]
  r_accept_weights(st, data, cols, theta, sum(a * (log(new) - log(old)) - (new - old)))
}

r_move_contrast <- function(st, data) {
  if (st$C < 3L) return(st)
  cols <- tarvex:::random_columns(st$C, 2L)
  sds <- tarvex:::contrast_move_sd
  sd <- sds[min(length(sds), floor(stats::runif(1) * length(sds)) + 1L)]
  lambda <- exp(sd * stats::rnorm(1))
  old <- st$theta[, cols, drop = FALSE]
  m <- (old[, 1] + old[, 2]) / 2
  d <- (old[, 1] - old[, 2]) / 2
  new <- cbind(m + lambda * d, m - lambda * d)
  if (any(!(new > 0))) return(st)
  theta <- st$theta
  theta[, cols] <- new
  a <- st$hyper$theta_a
  r_accept_weights(st, data, cols, theta,
                   sum((a - 1) * (log(new) - log(old)) - (new - old)) + st$T * log(lambda))
}

# Move "walk" on a state of the R layer, through r_walk()
# (helper-replay-weights.R) with the move's passes and base scales.
r_move_walk <- function(st, data) {
  h <- st$hyper
  x <- list(S = st$S, T = st$T, C = st$C, theta = st$theta, p0 = st$p0, w = st$w, M = st$M,
            p = st$p, L = st$L, Z = st$Z, phi = st$phi, N = data$N, n = data$n,
            depth_scale = data$depth_scale, theta_a0 = h$theta_a0, theta_a = h$theta_a,
            p0_a = h$p0_a, p0_b = h$p0_b)
  base <- c(1 / sqrt(pmax(1, unname(colSums(data$N)))), 1 / sqrt(max(1, sum(data$N))))
  # (p0 stepped above 1 gives NaN and is rejected.)
  r <- suppressWarnings(r_walk(x, base, tarvex:::walk_passes))
  st[names(r)] <- r
  st
}

r_run_moves <- function(st, data, moves) {
  all <- list(copies = r_move_copies, weights = r_move_weights, contrast = r_move_contrast,
              walk = r_move_walk)
  for (nm in intersect(names(all), moves)) st <- all[[nm]](st, data)
  st
}

# A state and counts for the tests of the column scores and draws: a state
# drawn from the prior with S loci, no reads at the loci `empty`, and, when
# cs$zero_pi, a copy number of prior probability zero in the first of the
# columns `cols` (scores of minus infinity); proportions other than the
# state's (as the weight moves score them) when cs$other_w.  cs has C, T, Q,
# zero_pi and other_w.
column_case <- function(cs, S, empty, cols) {
  h <- prior_hyper(cs$Q)
  st <- prior_state(S, cs$T, cs$C, h)
  dat <- prior_counts(st, matrix(runif(S * cs$T, 0.5, 1.5), S, cs$T))
  dat$N[empty, ] <- 0; dat$n[empty, ] <- 0
  d <- tarvex_data(dat$N, dat$n, dat$depth_scale)
  if (cs$zero_pi) {
    st$pi[cols[1], 1] <- 0
    st$pi[cols[1], ] <- st$pi[cols[1], ] / sum(st$pi[cols[1], ])
    st$L[st$L[, cols[1]] == 0, cols[1]] <- 1
  }
  state <- tarvex_init(d, cs$C, Q = cs$Q, hyper = h, L = st$L, Z = pmin(st$Z, st$L),
                       theta = st$theta, p0 = st$p0, pi = st$pi, phi = st$phi)
  w <- if (cs$other_w) tarvex:::proportions_of(state$theta * runif(length(state$theta))) else state$w
  list(state = state, d = d, w = w)
}
