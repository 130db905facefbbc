# What the subclone tree of a fit is read from, collected over the kept
# draws of a chain.  For every kept draw it keeps the histogram of the
# carrying sets of that draw: the distinct codes (bit c - 1 set when
# subclone c carries the variant, Z > 0) and how many variants have each.
# That histogram is all that the tree of the draw depends on: the size of
# every subclone's set of variants and the size of every intersection of
# two such sets are sums over it, and so is the four-gamete check.  Its
# length is the number of distinct carrying sets in the draw (a few times
# the number of subclones in practice, at most 2^K), whatever the number of
# loci, so the memory of a fit grows with draws x distinct sets, never
# with loci x draws; the tree can be read afresh for any tolerance.
#
# For a chosen set of variants (`pairs`, indices into the loci) it adds,
# draw by draw, how often two of them have the same carrying set and how
# often the carrying set of one strictly contains the (non-empty) set of
# the other: memory grows with the square of that set only.
#
# tree_tally(state, n_keep, pairs = NULL, from = NULL) returns an
# accumulator: $add(state) adds one kept state; $result() the sums so far
# (NULL while there is nothing to sum), plain data that a checkpoint saves
# and `from` continues.
tree_tally <- function(state, n_keep, pairs = NULL, from = NULL) {
  S <- state$S
  K <- state$C - 1L
  bits <- 2^(seq_len(K) - 1L)
  if (is.null(from)) {
    from <- list(n = 0L, K = K, codes = list(), counts = list(),
                 pairs = if (length(pairs)) {
                   m <- length(pairs)
                   list(index = as.integer(pairs), same = matrix(0, m, m),
                        ancestral = matrix(0, m, m))
                 })
  }
  sums <- from
  codes <- sums$codes
  counts <- sums$counts
  if (length(codes) < n_keep) {
    length(codes) <- n_keep
    length(counts) <- n_keep
  }
  n <- sums$n
  pr <- sums$pairs
  list(
    add = function(state) {
      code <- if (K > 0L) drop((state$Z[, -1L, drop = FALSE] > 0) %*% bits) else numeric(S)
      u <- sort(unique(code))
      n <<- n + 1L
      if (n > length(codes)) {
        length(codes) <<- n
        length(counts) <<- n
      }
      codes[[n]] <<- u
      counts[[n]] <<- tabulate(match(code, u), length(u))
      if (!is.null(pr)) {
        pc <- code[pr$index]
        v <- unique(pc)
        G <- outer(pc, v, `==`) + 0
        pr$same <<- pr$same + tcrossprod(G)
        A <- outer(v, v, function(a, b) code_within(b, a, K) & b != a & b != 0) + 0
        pr$ancestral <<- pr$ancestral + G %*% A %*% t(G)
      }
      invisible(NULL)
    },
    result = function() {
      if (n == 0L) return(NULL)
      list(n = n, K = K, codes = codes[seq_len(n)], counts = counts[seq_len(n)],
           pairs = pr)
    }
  )
}

# Whether the set of code `a` lies within the set of code `b` (vectorised;
# codes are whole doubles below 2^K).
code_within <- function(a, b, K) {
  ok <- rep(TRUE, max(length(a), length(b)))
  for (j in seq_len(K)) {
    p <- 2^(j - 1L)
    ok <- ok & !((a %/% p) %% 2 == 1 & (b %/% p) %% 2 == 0)
  }
  ok
}

# The tallies of several chains with common labels, in chain order (the
# order of the chains in the pooled draws).
merge_tree_tallies <- function(tallies) {
  tallies <- Filter(Negate(is.null), tallies)
  if (length(tallies) <= 1L) return(if (length(tallies)) tallies[[1]])
  out <- tallies[[1]]
  out$n <- sum(vapply(tallies, `[[`, 0, "n"))
  out$codes <- do.call(c, lapply(tallies, `[[`, "codes"))
  out$counts <- do.call(c, lapply(tallies, `[[`, "counts"))
  if (!is.null(out$pairs)) {
    for (nm in c("same", "ancestral")) {
      out$pairs[[nm]] <- Reduce(`+`, lapply(tallies, function(t) t$pairs[[nm]]))
    }
  }
  out
}

# The tally with the subclones in the order `ord` (a permutation of 1..C
# keeping 1 first): bit j - 2 of a new code is bit ord[j] - 2 of the old.
# The pair sums do not depend on the labels.
relabel_tree_tally <- function(tally, ord) {
  if (is.null(tally) || identical(as.integer(ord), seq_along(ord))) return(tally)
  recode <- function(code) {
    new <- numeric(length(code))
    for (j in seq_len(length(ord) - 1L)) {
      new <- new + ((code %/% 2^(ord[j + 1L] - 2L)) %% 2) * 2^(j - 1L)
    }
    new
  }
  for (i in seq_len(tally$n)) {
    new <- recode(tally$codes[[i]])
    o <- order(new)
    tally$codes[[i]] <- new[o]
    tally$counts[[i]] <- tally$counts[[i]][o]
  }
  tally
}

# The variants whose pairs a fit follows, as indices into the loci: NULL
# for none, TRUE for all, or indices or keys.
pairs_limit <- 2000L
check_pairs <- function(pairs, data, call) {
  if (is.null(pairs) || isFALSE(pairs)) return(NULL)
  S <- nrow(data$N)
  if (isTRUE(pairs)) {
    idx <- seq_len(S)
  } else if (is.character(pairs)) {
    idx <- match(pairs, variant_keys(data))
    if (anyNA(idx)) {
      input_error("pairs", sprintf("names variants that the data do not have: %s.",
                                   paste(utils::head(pairs[is.na(idx)], 3), collapse = ", ")), call)
    }
  } else if (is.numeric(pairs) && !anyNA(pairs) && all(pairs == floor(pairs)) &&
             all(pairs >= 1) && all(pairs <= S)) {
    idx <- as.integer(pairs)
  } else {
    input_error("pairs", sprintf("must be TRUE, variant keys or indices between 1 and %d.", S), call)
  }
  if (anyDuplicated(idx)) input_error("pairs", "must not name a variant twice.", call)
  if (length(idx) > pairs_limit) {
    input_error("pairs", sprintf(paste(
      "names %d variants; at most %d can be followed in pairs (the sums grow with the",
      "square of their number)."), length(idx), pairs_limit), call)
  }
  idx
}
