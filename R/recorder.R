column_names <- function(C) c("background", if (C > 1L) paste0("subclone", seq_len(C - 1L)))

# Collects the kept draws of one chain: the scalar trace variables in a
# matrix, the copy numbers and variant copies as tallies per entry and
# value, and the per-variant sums.  `extra` names further trace variables
# (the held-out score of a model-choice chain), traced after `loglik`;
# `pairs` the variants whose pairs the tree tally follows (tree_tally()).
#
# $keep(state, data, const, extra, threads) adds one kept state, scored by
# the library on the training counts `data` (its log posterior, and its
# log-likelihood plus the counts' constants `const` as `loglik`), in one
# pass of the library over the loci (native_kept_draw()) on `threads`
# threads, and returns what that pass returned; $add(state, log_post,
# loglik, extra) adds a kept state with the scores given, by R code alone,
# and the sums are the same, bit for bit.  $sums() is what has been
# collected so far as plain data, which a checkpoint saves and
# recorder(..., from = sums) continues; $result(samples) the parts of a fit.
recorder <- function(state, n_keep, extra = NULL, from = NULL, pairs = NULL) {
  S <- state$S
  T <- state$T
  C <- state$C
  Q <- state$Q
  vars <- c(sprintf("w[%d,%d]", rep(seq_len(T), C), rep(seq_len(C) - 1L, each = T)),
            "p0", sprintf("phi[%d]", seq_len(T)), "log_post", "loglik", extra)
  # $keep() adds to L_tally and Z_tally in place, so the recorder writes
  # only to tallies it alone refers to: those it made, or copies of those it
  # was given (`from`) or has handed out ($sums(), $result()), made once
  # before they are next written to (`owned`).  It counts into them by runs
  # (native_kept_draw()), which `runs` holds (never handed out) and
  # close_runs() adds to the tallies before they are handed out; `open` is
  # whether a draw has come since.  `scratch` is the pass's scratch, kept
  # for all draws.
  owned <- is.null(from)
  runs <- scratch <- NULL
  open <- FALSE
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
  # The entries of the kept draws wait in `held` (up to `hold` draws, about
  # 16 MB of indices per tally) and are counted into the tallies in one
  # pass by flush(): adding one draw's entries on their own costs a gather
  # and a scatter over the whole tally per draw.  The counts are the same.
  hold <- max(1L, min(8L, 4194304L %/% max(1L, SC)))
  held_L <- held_Z <- vector("list", hold)
  n_held <- 0L
  flush <- function() {
    if (n_held == 0L) return(invisible(NULL))
    used <- seq_len(n_held)
    nbin <- SC * (Q + 1L)
    L_tally <<- L_tally + tabulate(unlist(held_L[used], use.names = FALSE), nbin)
    Z_tally <<- Z_tally + tabulate(unlist(held_Z[used], use.names = FALSE), nbin)
    held_L[used] <<- list(NULL)
    held_Z[used] <<- list(NULL)
    n_held <<- 0L
    invisible(NULL)
  }
  own_tallies <- function() {
    if (owned) return(invisible(NULL))
    L_tally <<- own_copy(L_tally)
    Z_tally <<- own_copy(Z_tally)
    owned <<- TRUE
    invisible(NULL)
  }
  close_runs <- function() {
    if (!open) return(invisible(NULL))
    own_tallies()
    native_kept_runs(L_tally, Z_tally, runs, kept, Q)
    open <<- FALSE
    invisible(NULL)
  }
  list(
    add = function(state, log_post, loglik, extra = NULL) {
      # the runs counted up to here and ended: this draw is counted below
      close_runs()
      runs <<- NULL
      kept <<- kept + 1L
      draws[kept, ] <<- c(state$w, state$p0, state$phi, log_post, loglik, extra)
      n_held <<- n_held + 1L
      held_L[[n_held]] <<- cell + SC * as.integer(state$L)
      held_Z[[n_held]] <<- cell + SC * as.integer(state$Z)
      if (n_held == hold) flush()
      vt$add(state)
      tt$add(state)
    },
    keep = function(state, data, const, extra = NULL, threads = 1L) {
      flush()
      own_tallies()
      if (is.null(runs)) {
        runs <<- list(integer(SC), integer(SC), integer(SC), integer(SC))
        scratch <<- numeric(2 * S * T)
      }
      a <- vt$arrays()
      r <- native_kept_draw(state, data, c(list(L_tally, Z_tally), a$sums), runs, kept,
                            a$grid_runs, a$n, scratch, threads)
      open <<- TRUE
      kept <<- kept + 1L
      draws[kept, ] <<- c(state$w, state$p0, state$phi, r$log_post, r$loglik + const, extra)
      vt$counted(r$code)
      tt$add(state, r)
      invisible(r)
    },
    sums = function() {
      flush()
      close_runs()
      owned <<- FALSE
      list(draws = draws, L_tally = L_tally, Z_tally = Z_tally, kept = kept,
           variant_tally = vt$result(), tree_tally = tt$result())
    },
    result = function(samples) {
      flush()
      close_runs()
      owned <<- FALSE
      nm <- list(NULL, column_names(C), 0:Q)
      dimnames(L_tally) <- dimnames(Z_tally) <- nm
      list(draws = posterior::as_draws_array(posterior::as_draws_matrix(draws)),
           L_mode = mode_of(L_tally), Z_mode = mode_of(Z_tally),
           L_prob = L_tally / max(1, n_keep), Z_prob = Z_tally / max(1, n_keep),
           samples = samples, variant_tally = vt$result(), tree_tally = tt$result())
    }
  )
}

# A copy of the double array `x` in a vector of its own, with its
# dimensions: an array that the library may then add to in place.  The
# copy is made by assignment into a new vector and its dimensions set one
# by one, since R may hand back a wrapper around the data (which the
# library refuses) when all the attributes are set at once.
own_copy <- function(x) {
  y <- vector("double", length(x))
  y[] <- x
  dim(y) <- dim(x)
  dimnames(y) <- dimnames(x)
  y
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
