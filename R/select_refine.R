# The locus search of a model-choice chain.  The sampler changes the copy
# number or the variant copies of one column at a time (or a whole row by
# one step), so a locus whose change belongs to the other subclone, or
# needs the copy number and the variant copies of two subclones to move
# together, can stay wrong for thousands of sweeps.  A chain at the true
# number of columns stuck in such states scores the held-out reads worse
# than it should, and a chain with one column more makes up for it by
# splitting a subclone: the model choice then picks too many columns.
#
# Once a short first stretch of the burn-in has found the weights, the
# search resets every locus to the best joint value of its copy numbers and
# variant copies given the rest of the state: for every pair of subclone
# columns (the one column when there is a single subclone) it scores all
# admissible values of the pair at once, (Q + 1)(Q + 2) / 2 of them per
# column, and moves a locus when a value scores strictly better than the
# current one; it goes round the pairs until no locus moves (at most
# refine_max_rounds times).  The score is
# the sampler's own target for the row: log pi[c, L] - log(L + 1) for every
# subclone column plus the cell log-likelihood of every sample,
# N log M - 0.5 phi depth_scale M + n log p + (N - n) log(1 - p).  Each move
# raises it, so the search ends.  It draws no random numbers; the returned
# state is built by tarvex_init() from the new L and Z and the old theta,
# p0, pi and phi, so its derived arrays are the library's.

# Rounds of the search at most; a round that moves nothing ends it sooner.
refine_max_rounds <- 20L

# Loci scored at once are limited so that a block of scores holds about a
# million values, whatever the number of loci and of candidate values.
refine_block_cells <- 2^20

refine_start <- function(state, data) {
  C <- state$C
  if (C < 2L) return(state)
  Q <- state$Q
  S <- state$S
  L <- state$L
  Z <- state$Z
  # The admissible values (L, Z) of one column, 0 <= Z <= L <= Q.
  cl <- rep(0:Q, 0:Q + 1L)
  cz <- unlist(lapply(0:Q, seq.int, from = 0L))
  prior <- log(state$pi) - rep(log(0:Q + 1), each = C)
  depth <- 0.5 * sweep(data$depth_scale, 2L, state$phi, `*`)
  # Weights of the variant copies: the background's carry the factor p0.
  wz <- state$w
  wz[, 1L] <- wz[, 1L] * state$p0

  subs <- seq_len(C)[-1L]
  pairs <- if (C == 2L) list(2L) else utils::combn(subs, 2L, simplify = FALSE)
  # A locus's score depends on its own row only, so a round need only visit
  # the loci that moved in the round before.
  active <- seq_len(S)
  for (round in seq_len(refine_max_rounds)) {
    moved <- logical(S)
    for (cols in pairs) {
      # Every joint value of the columns in `cols`: index into (cl, cz) per column.
      grid <- as.matrix(expand.grid(rep(list(seq_along(cl)), length(cols))))
      J <- nrow(grid)
      addM <- matrix(0, J, state$T)
      addA <- matrix(0, J, state$T)
      lp <- numeric(J)
      for (j in seq_along(cols)) {
        c <- cols[j]
        addM <- addM + outer(cl[grid[, j]], state$w[, c])
        addA <- addA + outer(cz[grid[, j]], state$w[, c])
        lp <- lp + prior[c, cl[grid[, j]] + 1L]
      }
      rest <- setdiff(seq_len(C), cols)
      restM <- L[, rest, drop = FALSE] %*% t(state$w[, rest, drop = FALSE])
      restA <- Z[, rest, drop = FALSE] %*% t(wz[, rest, drop = FALSE])
      code <- function(Lm, Zm) {
        k <- 0
        for (j in seq_along(cols)) {
          k <- k * length(cl) + match(Lm[, j] * (Q + 1) + Zm[, j], cl * (Q + 1) + cz)
        }
        k
      }
      grid_code <- code(matrix(cl[grid], J), matrix(cz[grid], J))
      cur <- match(code(L[, cols, drop = FALSE], Z[, cols, drop = FALSE]), grid_code)

      block <- max(1L, floor(refine_block_cells / J))
      for (first in seq(1L, length(active), by = block)) {
        s <- active[first:min(length(active), first + block - 1L)]
        sc <- matrix(lp, length(s), J, byrow = TRUE)
        for (t in seq_len(state$T)) {
          M <- outer(restM[s, t], addM[, t], `+`)
          p <- outer(restA[s, t], addA[, t], `+`) / M
          N <- data$N[s, t]
          n <- data$n[s, t]
          sc <- sc + N * log(M) - depth[s, t] * M + n * log(p) + (N - n) * log1p(-p)
        }
        sc[is.na(sc)] <- -Inf
        best <- max.col(sc, ties.method = "first")
        now <- sc[cbind(seq_along(s), cur[s])]
        top <- sc[cbind(seq_along(s), best)]
        go <- which(top > now + 1e-12 * abs(now))
        if (length(go)) {
          moved[s[go]] <- TRUE
          g <- grid[best[go], , drop = FALSE]
          L[s[go], cols] <- cl[g]
          Z[s[go], cols] <- cz[g]
        }
      }
    }
    active <- which(moved)
    if (!length(active)) break
  }
  tarvex_init(data, C, Q = Q, hyper = state$hyper, L = L, Z = Z,
              theta = state$theta, p0 = state$p0, pi = state$pi, phi = state$phi)
}
