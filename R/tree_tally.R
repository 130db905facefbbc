# What the subclone tree of a fit is read from, collected over the kept
# draws of a chain.  For every kept draw it keeps
#   inter   the K x K matrix of the numbers of variants that two subclones
#           both carry (Z > 0), the diagonal the sizes of their sets: all
#           that the tree of the draw depends on, for any tolerance;
#   cross   the share of the carried variants that cross the tree (their
#           carrying set overlaps the sets of other variants without
#           nesting, and those variants are more than the share t of the
#           carried ones) at every t of the grid cross_grid;
# so the memory of a fit grows with draws x (K^2 + the grid), never with
# loci x draws.
#
# For a chosen set of variants (`pairs`, indices into the loci) it adds,
# draw by draw, how often two of them have the same carrying set and how
# often the carrying set of one strictly contains the (non-empty) set of
# the other: memory grows with the square of that set only.
#
# tree_tally(state, n_keep, pairs = NULL, from = NULL) returns an
# accumulator: $add(state, sets = NULL) adds one kept state (with `sets`,
# the value of native_kept_draw() for it, from the carrying sets counted
# there); $result() the sums so far
# (NULL while there is nothing to sum), plain data that a checkpoint saves
# and `from` continues.
cross_grid <- (0:99) / 200

tree_tally <- function(state, n_keep, pairs = NULL, from = NULL) {
  S <- state$S
  K <- state$C - 1L
  bits <- 2^(seq_len(K) - 1L)
  G <- length(cross_grid)
  if (is.null(from)) {
    from <- list(n = 0L, K = K, inter = matrix(0, 0, K * K), cross = matrix(0, 0, G),
                 pairs = if (length(pairs)) {
                   m <- length(pairs)
                   list(index = as.integer(pairs), same = matrix(0, m, m),
                        ancestral = matrix(0, m, m))
                 })
  }
  n <- from$n
  grow <- function(m, rows) {
    if (nrow(m) >= rows) return(m)
    rbind(m, matrix(0, rows - nrow(m), ncol(m)))
  }
  inter <- grow(from$inter, n_keep)
  cross <- grow(from$cross, n_keep)
  pr <- from$pairs
  list(
    add = function(state, sets = NULL) {
      n <<- n + 1L
      if (n > nrow(inter)) {
        inter <<- grow(inter, 2L * n)
        cross <<- grow(cross, 2L * n)
      }
      if (!is.null(sets$inter)) {
        inter[n, ] <<- sets$inter
        code <- sets$code
        u <- sets$sets
        cnt <- sets$counts
      } else {
        carry <- (state$Z[, -1L, drop = FALSE] > 0) + 0
        inter[n, ] <<- as.vector(crossprod(carry))
        code <- if (K > 0L) drop(carry %*% bits) else numeric(S)
        u <- unique(code)
        cnt <- tabulate(match(code, u), length(u))
      }
      cross[n, ] <<- crossing_shares(u, cnt, K)
      if (!is.null(pr)) {
        pc <- code[pr$index]
        v <- unique(pc)
        Gm <- outer(pc, v, `==`) + 0
        pr$same <<- pr$same + tcrossprod(Gm)
        pr$ancestral <<- pr$ancestral + Gm %*% strictly_within(v, K) %*% t(Gm)
      }
      invisible(NULL)
    },
    result = function() {
      if (n == 0L) return(NULL)
      list(n = n, K = K, inter = inter[seq_len(n), , drop = FALSE],
           cross = cross[seq_len(n), , drop = FALSE], pairs = pr)
    }
  )
}

# The share of carried variants that cross the tree at every tolerance of
# cross_grid, from the distinct carrying sets `codes` of one draw and their
# numbers of variants `counts`: a set crosses another when they meet and
# neither contains the other; a variant crosses the tree at tolerance t
# when the variants whose sets cross its own are more than t of the
# carried ones.
crossing_shares <- function(codes, counts, K) {
  out <- numeric(length(cross_grid))
  on <- codes != 0
  tot <- sum(counts[on])
  if (K < 2L || sum(on) < 2L) return(out)
  B <- code_bits(codes[on], K)
  cn <- counts[on]
  meet <- tcrossprod(B)
  size <- rowSums(B)
  crosses <- meet > 0 & meet < size & t(t(meet) < size)
  share <- drop(crosses %*% cn) / tot
  # for every t of the grid, the variants whose share is above t
  o <- order(share)
  above <- rev(cumsum(rev(cn[o])))
  k <- findInterval(cross_grid, share[o]) + 1L
  ifelse(k <= length(o), above[pmin(k, length(o))], 0) / tot
}

# A[i, j] = 1 when the set of code j lies strictly within the set of code
# i and is not empty.
strictly_within <- function(codes, K) {
  B <- code_bits(codes, K)
  meet <- tcrossprod(B)
  size <- rowSums(B)
  (t(t(meet) == size) & outer(size, size, `>`) & rep(size > 0, each = length(size))) + 0
}

# Codes as a 0/1 matrix: one row per code, one column per subclone.
code_bits <- function(codes, K) {
  B <- matrix(0, length(codes), K)
  for (j in seq_len(K)) B[, j] <- (codes %/% 2^(j - 1L)) %% 2
  B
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
  out$inter <- do.call(rbind, lapply(tallies, `[[`, "inter"))
  out$cross <- do.call(rbind, lapply(tallies, `[[`, "cross"))
  if (!is.null(out$pairs)) {
    for (nm in c("same", "ancestral")) {
      out$pairs[[nm]] <- Reduce(`+`, lapply(tallies, function(t) t$pairs[[nm]]))
    }
  }
  out
}

# The tally with the subclones in the order `ord` (a permutation of 1..C
# keeping 1 first): entry (i, j) of a new intersection matrix is entry
# (ord[i + 1] - 1, ord[j + 1] - 1) of the old.  The crossing shares and the
# pair sums do not depend on the labels.
relabel_tree_tally <- function(tally, ord) {
  if (is.null(tally) || identical(as.integer(ord), seq_along(ord))) return(tally)
  K <- tally$K
  o <- ord[-1L] - 1L
  idx <- as.vector(outer(o, (o - 1L) * K, `+`))
  tally$inter <- tally$inter[, idx, drop = FALSE]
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
