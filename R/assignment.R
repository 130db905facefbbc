# The cheapest assignment of K positions to K values: a permutation `m` of
# 1..K minimising sum_j cost[j, m[j]], and among the cheapest ones the first
# in lexicographic order, the one that a search through all orderings in
# lexicographic order would keep.
#
# Step 1 finds one cheapest assignment and optimal dual potentials by
# shortest augmenting paths (O(K^3)): one position is added at a time and
# the assignment is grown along a shortest path of reduced costs.
# Step 2 uses that every cheapest assignment uses only edges of reduced cost
# 0 under any optimal potentials: among those "tight" edges it fixes the
# positions in turn to the smallest value that still leaves a complete
# assignment, found by one alternating-path search per candidate.
#
# `cost` must hold whole numbers (counts) so that every sum and potential is
# exact in doubles and the test for a reduced cost of 0 is exact.
solve_assignment <- function(cost) {
  K <- nrow(cost)
  if (K == 0L) return(integer(0))
  tight <- assignment_tight_edges(cost)
  assignment_first_in_order(tight$value_of, tight$edge)
}

# Step 1.  Positions are the rows, values the columns.  u, v are the
# potentials of positions and values; owner[i + 1] is the position holding
# value i (0: none); value 0 is a sentinel through which each new position
# enters.  Returns the assignment and the matrix of tight edges.
assignment_tight_edges <- function(cost) {
  K <- nrow(cost)
  u <- numeric(K + 1L)
  v <- numeric(K + 1L)
  owner <- integer(K + 1L)
  way <- integer(K + 1L)
  for (j in seq_len(K)) {
    owner[1L] <- j
    i0 <- 0L
    minv <- rep(Inf, K + 1L)
    used <- logical(K + 1L)
    repeat {
      used[i0 + 1L] <- TRUE
      j0 <- owner[i0 + 1L]
      delta <- Inf
      i1 <- 0L
      for (i in seq_len(K)) {
        if (used[i + 1L]) next
        r <- cost[j0, i] - u[j0 + 1L] - v[i + 1L]
        if (r < minv[i + 1L]) {
          minv[i + 1L] <- r
          way[i + 1L] <- i0
        }
        if (minv[i + 1L] < delta) {
          delta <- minv[i + 1L]
          i1 <- i
        }
      }
      # shift the potentials so that the nearest free value becomes tight
      for (i in 0:K) {
        if (used[i + 1L]) {
          u[owner[i + 1L] + 1L] <- u[owner[i + 1L] + 1L] + delta
          v[i + 1L] <- v[i + 1L] - delta
        } else {
          minv[i + 1L] <- minv[i + 1L] - delta
        }
      }
      i0 <- i1
      if (owner[i0 + 1L] == 0L) break
    }
    # flip the assignment along the path back to the sentinel
    repeat {
      i1 <- way[i0 + 1L]
      owner[i0 + 1L] <- owner[i1 + 1L]
      i0 <- i1
      if (i0 == 0L) break
    }
  }
  value_of <- integer(K)
  value_of[owner[-1L]] <- seq_len(K)
  reduced <- cost - outer(u[-1L], v[-1L], `+`)
  list(value_of = value_of, edge = reduced == 0)
}

# Step 2.  `m` is a complete assignment over the tight edges `edge`
# (positions in rows).  Positions 1..j-1 are fixed; position j moves to the
# smallest tight value below its own for which the position p that held it
# finds another value along an alternating path through the unfixed
# positions, ending at the value that j gave up.
assignment_first_in_order <- function(m, edge) {
  K <- length(m)
  holder <- integer(K)
  holder[m] <- seq_len(K)
  for (j in seq_len(K)) {
    mine <- m[j]
    for (i in which(edge[j, ])) {
      if (i >= mine) break
      if (holder[i] < j) next  # held by a fixed position
      p <- holder[i]
      # alternating search from p, with j's old value `mine` as the free one
      m2 <- m; holder2 <- holder
      m2[j] <- i; holder2[i] <- j; holder2[mine] <- 0L
      seen <- logical(K)
      seen[i] <- TRUE
      path <- assignment_augment(p, j, m2, holder2, edge, seen)
      if (!is.null(path)) {
        m <- path$m
        holder <- path$holder
        break
      }
    }
  }
  m
}

# An alternating path from position p (without a value) to a free value,
# through the positions after j only (depth first; `seen` marks the values
# already on the path or tried); returns the updated assignment, or NULL
# when there is none.
assignment_augment <- function(p, j, m, holder, edge, seen) {
  reach <- function(q) {
    for (x in which(edge[q, ])) {
      if (seen[x]) next
      h <- holder[x]
      if (h != 0L && h <= j) next
      seen[x] <<- TRUE
      if (h == 0L || reach(h)) {
        m[q] <<- x
        holder[x] <<- q
        return(TRUE)
      }
    }
    FALSE
  }
  if (!reach(p)) return(NULL)
  list(m = m, holder = holder)
}
