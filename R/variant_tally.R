# Per-variant sums over the kept draws of a chain (what the variant table
# of a fit is made from).  The sums are plain data: a chain's sums so far
# can be saved and continued (`from`), the sums of several chains with
# common subclone labels are added (merge_variant_tallies()), and a
# relabelling of the subclones reorders them (relabel_variant_tally()).
# Memory is proportional to loci x samples (and to the carrying sets each
# locus visits), never to draws.
#
# variant_tally(state, n_keep, from = NULL) returns an accumulator:
#   $add(state)  adds one kept state;
#   $arrays(), $counted(code)  the same in two steps, for the library's pass
#                over a kept state (native_kept_draw()): $arrays() is
#                list(sums, grid_runs, n): the sums it adds to in place
#                (ccf, p, log_p, log_q, log_lam, lam and the grid, or NULL),
#                the runs by which it counts into the grid (or NULL) and
#                the draws summed so far; $counted() the rest, from the
#                codes of the carrying sets that pass made;
#   $result()    the sums so far (NULL while there is nothing to sum).
#
# The sums, for every locus s and sample t, over the kept draws:
#   n                 number of draws summed;
#   ccf[s, t]         cancer cell fraction of the draw: the weight of the
#                     subclones with Z[s, c] > 0 over the weight of all
#                     subclones (c >= 1);
#   p[s, t]           expected variant allele fraction;
#   log_p, log_q      log p and log(1 - p);
#   log_lam, lam      log(phi[t] M[s, t]) and phi[t] M[s, t]: with these, the
#                     mean log-likelihood of any counts on the loci follows
#                     without the counts being known while the chain runs,
#                     since each cell's log-likelihood is linear in N and n;
#   sets              the carrying sets visited: a data frame of locus,
#                     code (bit c - 1 set when subclone c carries the
#                     variant) and count, one row per (locus, set) seen,
#                     ordered by code and locus.
# The carrying-set counts and the kept draws of w give the interval of the
# cancer cell fraction (ccf_intervals()).
variant_tally <- function(state, n_keep, from = NULL) {
  S <- state$S
  T <- state$T
  K <- state$C - 1L
  zero <- function() matrix(0, S, T)
  sums <- from %||% list(n = 0, S = S, T = T, C = state$C,
                         ccf = zero(), p = zero(), log_p = zero(), log_q = zero(),
                         log_lam = zero(), lam = zero(),
                         sets = empty_sets())
  # a (locus, set) pair as one number, code * S + locus - 1: exact in a
  # double for any realistic number of loci and subclones
  keys <- sums$sets$code * S + sums$sets$locus - 1
  counts <- sums$sets$count
  # With few subclones every (locus, set) pair has a cell of its own in
  # `grid` (the count of pair key at grid[key + 1], no larger than a tally
  # of the copy numbers), which a draw adds to without a search for its
  # pairs among those seen; the sums are the same.
  grid <- NULL
  if (2^K <= state$C * ((state$Q %||% 0L) + 1L)) {
    grid <- numeric(S * 2^K)
    grid[keys + 1] <- counts
  }
  bits <- 2^(seq_len(K) - 1L)
  loci <- seq_len(S) - 1
  # The sets of key (one per locus) counted, and the draw with them.
  count_sets <- function(key) {
    if (!is.null(grid)) {
      i <- key + 1
      grid[i] <<- grid[i] + 1
      sums$n <<- sums$n + 1
      return(invisible(NULL))
    }
    at <- match(key, keys)
    seen <- !is.na(at)
    counts[at[seen]] <<- counts[at[seen]] + 1
    if (!all(seen)) {
      keys <<- c(keys, key[!seen])
      counts <<- c(counts, rep(1, sum(!seen)))
    }
    sums$n <<- sums$n + 1
    invisible(NULL)
  }
  # $arrays() hands out arrays that the library adds to in place: the sums
  # it was given (`from`) and those $result() has handed out may be
  # referred to elsewhere, so they are copied once before (`owned`); the
  # grid is always its own.
  sum_names <- c("ccf", "p", "log_p", "log_q", "log_lam", "lam")
  owned <- is.null(from)
  # The library counts into the grid by runs: list(cur, since), the
  # carrying set + 1 of every locus (0: none yet) and the draw from which
  # the locus has had it; close_grid() adds the runs still open to the grid
  # (`grid_open`: whether a draw has come since it last did).
  grid_runs <- NULL
  grid_open <- FALSE
  close_grid <- function() {
    if (!grid_open) return(invisible(NULL))
    cur <- grid_runs[[1]]
    on <- which(cur > 0L)
    i <- (cur[on] - 1) * S + on
    grid[i] <<- grid[i] + (sums$n - grid_runs[[2]][on])
    since <- grid_runs[[2]]
    since[on] <- as.integer(sums$n)
    grid_runs <<- list(cur, since)
    grid_open <<- FALSE
    invisible(NULL)
  }
  list(
    add = function(state) {
      # the runs counted up to here and ended: this draw is counted below
      close_grid()
      grid_runs <<- NULL
      carry <- (state$Z[, -1L, drop = FALSE] > 0) + 0
      if (K > 0L) {
        ws <- state$w[, -1L, drop = FALSE]
        sums$ccf <<- sums$ccf + sweep(carry %*% t(ws), 2L, rowSums(ws), "/")
      }
      lam <- sweep(state$M, 2L, state$phi, "*")
      sums$p <<- sums$p + state$p
      sums$log_p <<- sums$log_p + log(state$p)
      sums$log_q <<- sums$log_q + log1p(-state$p)
      sums$log_lam <<- sums$log_lam + log(lam)
      sums$lam <<- sums$lam + lam
      count_sets((if (K > 0L) drop(carry %*% bits) else 0) * S + loci)
    },
    arrays = function() {
      if (!owned) {
        for (nm in sum_names) sums[[nm]] <<- own_copy(sums[[nm]])
        owned <<- TRUE
      }
      if (!is.null(grid) && is.null(grid_runs)) grid_runs <<- list(integer(S), integer(S))
      list(sums = c(sums[sum_names], list(grid)), grid_runs = grid_runs,
           n = as.integer(sums$n))
    },
    # the grid was counted into by the library's pass
    counted = function(code) {
      if (!is.null(grid)) {
        grid_open <<- TRUE
        sums$n <<- sums$n + 1
        return(invisible(NULL))
      }
      count_sets(code * S + loci)
    },
    result = function() {
      close_grid()
      owned <<- FALSE
      if (sums$n == 0) return(from)
      if (!is.null(grid)) {
        at <- which(grid > 0)
        keys <- at - 1
        counts <- grid[at]
      }
      o <- order(keys)
      sums$sets <- data.frame(locus = as.integer(keys[o] %% S) + 1L,
                              code = keys[o] %/% S, count = counts[o])
      sums
    }
  )
}

empty_sets <- function() data.frame(locus = integer(0), code = numeric(0), count = numeric(0))

# The sums of several chains (a list of $result() values whose subclones
# already share labels), added.
merge_variant_tallies <- function(tallies) {
  tallies <- Filter(Negate(is.null), tallies)
  if (length(tallies) <= 1L) return(if (length(tallies)) tallies[[1]])
  out <- tallies[[1]]
  for (nm in c("n", "ccf", "p", "log_p", "log_q", "log_lam", "lam")) {
    out[[nm]] <- Reduce(`+`, lapply(tallies, `[[`, nm))
  }
  out$sets <- sum_sets(do.call(rbind, lapply(tallies, `[[`, "sets")), out$S)
  out
}

# Rows of the same (locus, code) added, ordered by code and locus.
sum_sets <- function(sets, S) {
  if (!nrow(sets)) return(empty_sets())
  tot <- rowsum(sets$count, sets$code * S + sets$locus - 1, reorder = TRUE)
  k <- as.numeric(rownames(tot))
  data.frame(locus = as.integer(k %% S) + 1L, code = k %/% S, count = as.vector(tot))
}

# The sums with the columns in the order `ord` (a permutation of 1..C that
# keeps 1, the background, first): column j of the result is column ord[j].
# Only the carrying sets have a subclone axis: bit j - 2 of a new code is
# bit ord[j] - 2 of the old one.
relabel_variant_tally <- function(tally, ord) {
  if (is.null(tally) || identical(as.integer(ord), seq_along(ord))) return(tally)
  code <- tally$sets$code
  new <- numeric(length(code))
  for (j in seq_len(length(ord) - 1L)) {
    new <- new + ((code %/% 2^(ord[j + 1L] - 2L)) %% 2) * 2^(j - 1L)
  }
  tally$sets$code <- new
  tally$sets <- sum_sets(tally$sets, tally$S)
  tally
}

# Subclones (1-based) in the carrying set of each code.
set_members <- function(code, K) {
  lapply(code, function(k) which((k %/% 2^(seq_len(K) - 1L)) %% 2 == 1))
}

# Labels of carrying-set codes: "S1+S3" for subclones 1 and 3, "none".
set_labels <- function(code, K) {
  vapply(set_members(code, K), function(on) {
    if (length(on)) paste0("S", on, collapse = "+") else "none"
  }, "")
}

# Interval ends of the cancer cell fraction of every locus and sample, at
# probabilities `probs`, from the carrying-set counts of the tally and the
# kept draws of w (an array draws x samples x columns).  The distribution of
# a locus's fraction is taken as the mixture, over the carrying sets it
# visited with their frequencies, of the fraction each set has under the
# kept draws of w: that treats the set of one locus and the weights as
# independent given the data, which holds closely when the weights rest on
# many loci, and it needs no memory per locus and draw.  The ends are
# inverse-distribution quantiles (the smallest value whose share of the
# mixture at or below it reaches the probability), found by bisection over
# the sorted values with exact counts.  Returns a list of loci x samples
# matrices, one per probability.
ccf_intervals <- function(tally, w, probs) {
  S <- tally$S
  K <- tally$C - 1L
  out <- rep(list(matrix(NA_real_, S, tally$T)), length(probs))
  sets <- tally$sets
  if (K < 1L || !nrow(sets)) return(out)
  n_w <- dim(w)[1]
  codes <- sort(unique(sets$code))
  members <- set_members(codes, K)
  by_set <- split(seq_len(nrow(sets)), factor(match(sets$code, codes), seq_along(codes)))
  # every draw adds one pair per locus, so every locus has pairs
  total <- as.vector(rowsum(sets$count, sets$locus, reorder = TRUE))
  for (t in seq_len(tally$T)) {
    wt <- matrix(w[, t, -1L], n_w, K)
    den <- rowSums(wt)
    vals <- lapply(members, function(m) {
      sort(if (length(m)) rowSums(wt[, m, drop = FALSE]) / den else numeric(n_w))
    })
    grid <- sort(unique(unlist(vals)))
    # for every locus, the number of (set, draw of w) values at or below its
    # candidate grid[idx], each set counted as often as the locus had it
    below <- function(idx) {
      x <- grid[idx[sets$locus]]
      cnt <- numeric(nrow(sets))
      for (k in seq_along(by_set)) {
        hit <- by_set[[k]]
        if (length(hit)) cnt[hit] <- findInterval(x[hit], vals[[k]])
      }
      as.vector(rowsum(sets$count * cnt, sets$locus, reorder = TRUE))
    }
    for (j in seq_along(probs)) {
      need <- probs[j] * total * n_w
      # below(hi) reaches the need; below(lo) does not (lo = 0: nothing)
      lo <- rep(0L, S)
      hi <- rep(length(grid), S)
      while (any(open <- hi - lo > 1L)) {
        mid <- (lo + hi) %/% 2L
        ok <- below(pmax(mid, 1L)) >= need
        hi[open & ok] <- mid[open & ok]
        lo[open & !ok] <- mid[open & !ok]
      }
      out[[j]][, t] <- grid[hi]
    }
  }
  out
}
