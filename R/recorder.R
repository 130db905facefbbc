# Collects the kept draws: the scalar trace variables in a matrix, the copy
# numbers and variant copies as tallies per entry and value.
recorder <- function(state, n_keep) {
  S <- state$S
  T <- state$T
  C <- state$C
  Q <- state$Q
  vars <- c(sprintf("w[%d,%d]", rep(seq_len(T), C), rep(seq_len(C) - 1L, each = T)),
            "p0", sprintf("phi[%d]", seq_len(T)), "log_post", "loglik")
  draws <- matrix(NA_real_, n_keep, length(vars), dimnames = list(NULL, vars))
  L_tally <- array(0, c(S, C, Q + 1L))
  Z_tally <- array(0, c(S, C, Q + 1L))
  # entry (s, c, v + 1) of a tally sits at s + S (c - 1) + S C v
  vt <- variant_tally(state, n_keep)
  cell <- seq_len(S * C)
  SC <- S * C
  list(
    add = function(i, state, log_post, loglik) {
      draws[i, ] <<- c(state$w, state$p0, state$phi, log_post, loglik)
      li <- cell + SC * as.integer(state$L)
      zi <- cell + SC * as.integer(state$Z)
      L_tally[li] <<- L_tally[li] + 1
      Z_tally[zi] <<- Z_tally[zi] + 1
      vt$add(state)
    },
    result = function(samples) {
      nm <- list(NULL, column_names(C), 0:Q)
      dimnames(L_tally) <- dimnames(Z_tally) <- nm
      # the most frequent value of every entry; the smallest on ties
      mode_of <- function(tally) {
        best <- tally[, , 1L]
        m <- matrix(0, S, C, dimnames = nm[1:2])
        for (v in seq_len(Q)) {
          more <- tally[, , v + 1L] > best
          m[more] <- v
          best[more] <- tally[, , v + 1L][more]
        }
        m
      }
      list(draws = posterior::as_draws_array(posterior::as_draws_matrix(draws)),
           L_mode = mode_of(L_tally), Z_mode = mode_of(Z_tally),
           L_prob = L_tally / max(1, n_keep), Z_prob = Z_tally / max(1, n_keep),
           samples = samples, variant_tally = vt$result())
    }
  )
}
