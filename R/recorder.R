column_names <- function(C) c("background", if (C > 1L) paste0("subclone", seq_len(C - 1L)))

# Collects the kept draws of one chain: the scalar trace variables in a
# matrix, the copy numbers and variant copies as tallies per entry and
# value, and the per-variant sums.  `extra` names further trace variables
# (the held-out score of a model-choice chain), traced after `loglik`;
# `pairs` the variants whose pairs the tree tally follows (tree_tally()).
#
# $add(state, log_post, loglik, extra) adds one kept state; $sums() is what
# has been collected so far as plain data, which a checkpoint saves and
# recorder(..., from = sums) continues; $result(samples) the parts of a fit.
recorder <- function(state, n_keep, extra = NULL, from = NULL, pairs = NULL) {
  S <- state$S
  T <- state$T
  C <- state$C
  Q <- state$Q
  vars <- c(sprintf("w[%d,%d]", rep(seq_len(T), C), rep(seq_len(C) - 1L, each = T)),
            "p0", sprintf("phi[%d]", seq_len(T)), "log_post", "loglik", extra)
  if (is.null(from)) {
    draws <- matrix(NA_real_, n_keep, length(vars), dimnames = list(NULL, vars))
    L_tally <- array(0, c(S, C, Q + 1L))
    Z_tally <- array(0, c(S, C, Q + 1L))
    kept <- 0L
  } else {
    draws <- from$draws
    L_tally <- from$L_tally
    Z_tally <- from$Z_tally
    kept <- from$kept
  }
  # entry (s, c, v + 1) of a tally sits at s + S (c - 1) + S C v
  vt <- variant_tally(state, n_keep, from = from$variant_tally)
  tt <- tree_tally(state, n_keep, pairs = pairs, from = from$tree_tally)
  cell <- seq_len(S * C)
  SC <- S * C
  list(
    add = function(state, log_post, loglik, extra = NULL) {
      kept <<- kept + 1L
      draws[kept, ] <<- c(state$w, state$p0, state$phi, log_post, loglik, extra)
      li <- cell + SC * as.integer(state$L)
      zi <- cell + SC * as.integer(state$Z)
      L_tally[li] <<- L_tally[li] + 1
      Z_tally[zi] <<- Z_tally[zi] + 1
      vt$add(state)
      tt$add(state)
    },
    sums = function() {
      list(draws = draws, L_tally = L_tally, Z_tally = Z_tally, kept = kept,
           variant_tally = vt$result(), tree_tally = tt$result())
    },
    result = function(samples) {
      nm <- list(NULL, column_names(C), 0:Q)
      dimnames(L_tally) <- dimnames(Z_tally) <- nm
      list(draws = posterior::as_draws_array(posterior::as_draws_matrix(draws)),
           L_mode = mode_of(L_tally), Z_mode = mode_of(Z_tally),
           L_prob = L_tally / max(1, n_keep), Z_prob = Z_tally / max(1, n_keep),
           samples = samples, variant_tally = vt$result(), tree_tally = tt$result())
    }
  )
}

# The most frequent value of every entry of a tally (or of frequencies),
# loci x columns x values 0..Q; the smallest value on ties.
mode_of <- function(tally) {
  d <- dim(tally)
  best <- tally[, , 1L]
  m <- matrix(0, d[1], d[2], dimnames = dimnames(tally)[1:2])
  for (v in seq_len(d[3] - 1L)) {
    more <- tally[, , v + 1L] > best
    m[more] <- v
    best[more] <- tally[, , v + 1L][more]
  }
  m
}
