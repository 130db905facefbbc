# Moves on whole subclones, run between chunks of the sweep.
#
# The sweep changes the copy number or the variant copies of one column at a
# time, or a whole row by one step, and the weights by small log-scale
# steps.  Explanations of the counts that fit almost equally well but differ
# in several entries at once -- one variant copy carried by two subclones
# against two copies in one of them, or a subclone's proportion together
# with the genotypes it explains -- are then separated by states of low
# posterior, and a chain stays with the one it found first.  The moves here
# change those entries together.  Each is a Metropolis-Hastings move that
# leaves the model's posterior invariant (the target of the sweep, with the
# weights' Gamma(theta_a, 1) prior for the subclone columns):
#
#   pi(L, Z, theta, p0, pi, phi | counts) propto
#     prod_t,c Gamma(theta[t, c]) * Beta(p0) * prod_t Gamma(phi[t]) * p(pi)
#     * prod_s,c>=1 pi[c, L[s, c]] / (L[s, c] + 1)
#     * prod_s,t Poisson(N | 0.5 phi depth_scale M) Binomial(n | N, p).
#
# Given theta, p0, pi and phi the loci are independent, so the row target of
# one locus in a set of columns `cols` (the others held) is, up to terms
# that do not depend on the columns' values,
#
#   score(s, g) = sum_{c in cols} [log pi[c, L_g] - log(L_g + 1)]
#               + sum_t [N log M - 0.5 phi[t] depth_scale M
#                        + n log p + (N - n) log(1 - p)],
#
# with M and p of the cell under the value g of the columns.  The moves
# enumerate every admissible value of one or two columns, (Q + 1)(Q + 2) / 2
# per column, and score all loci at once.
#
# Random numbers come from R's generator, in a fixed order that depends on
# the state only, so that a chain stays reproducible from its seed.

# The admissible (L, Z) of one column, 0 <= Z <= L <= Q.
column_values <- function(Q) {
  list(L = rep(0:Q, 0:Q + 1L), Z = unlist(lapply(0:Q, seq.int, from = 0L)))
}

# Scores of every locus (rows) at every joint value (columns) of the columns
# `cols` of state `st` under the proportions `w` (T x C); the joint values
# are the rows of `$grid`, indices into column_values(Q).  The scores are
# the library's (src/eval/column_scores.cpp): the row target above in the
# sampler's own arithmetic, minus infinity where it is not a number.
column_scores <- function(st, data, cols, w) {
  Q <- st$Q
  v <- column_values(Q)
  grid <- as.matrix(expand.grid(rep(list(seq_along(v$L)), length(cols))))
  J <- nrow(grid)
  sc <- .Call("tarvex_column_scores", st$L, st$Z, w, st$p0, st$pi, st$phi,
              data$n, data$N, data$depth_scale, as.integer(Q), as.integer(cols),
              PACKAGE = "tarvex")
  # The current value of every locus.
  code <- function(Lm, Zm) {
    k <- 0
    for (j in seq_along(cols)) {
      k <- k * length(v$L) + match(Lm[, j] * (Q + 1) + Zm[, j], v$L * (Q + 1) + v$Z)
    }
    k
  }
  cur <- match(code(st$L[, cols, drop = FALSE], st$Z[, cols, drop = FALSE]),
               code(matrix(v$L[grid], J), matrix(v$Z[grid], J)))
  list(scores = sc, grid = grid, values = v, current = cur)
}

# The joint values of n_cols columns, as rows of indices into
# column_values(Q) with the first column's fastest.
column_grid <- function(Q, n_cols) {
  as.matrix(expand.grid(rep(list(seq_len((Q + 1) * (Q + 2) / 2)), n_cols)))
}

# The log normaliser log sum_g exp(score(s, g)) of every locus s over the
# joint values g of the columns `cols` of state `st` under the proportions
# `w` (T x C), and, given one uniform per locus `u`, one value of every
# locus drawn with probabilities proportional to exp(score(s, g)) by
# inversion of its uniform: its row of column_grid().  The library forms
# each locus's scores (those of column_scores()) and uses them at once, on
# `threads` threads, without a loci x values matrix (src/eval/column_draws.cpp):
# with m the first largest score of the locus,
#   log normaliser = m + log(sum_g exp(score - m)),
# the sum in long double in value order, and the value drawn is the first
# whose cumulative sum of exp(score - m) (in double, in value order) is at
# least u times the last.  The results are the same for every number of
# threads.  $draw is NULL without `u`.
column_draws <- function(st, data, cols, w, u = NULL, threads = 1L) {
  .Call("tarvex_column_draws", st$L, st$Z, w, st$p0, st$pi, st$phi,
        data$n, data$N, data$depth_scale, as.integer(st$Q), as.integer(cols), u,
        as.integer(threads), PACKAGE = "tarvex")
}

# The proportions w of the weights theta, as the library normalises them.
proportions_of <- function(theta) {
  native_derived(theta, 0.5, matrix(2, 1L, ncol(theta)), matrix(2, 1L, ncol(theta)), 2L)$w
}

# The state with new L, Z and theta and its derived arrays formed again.
restate <- function(st, L = st$L, Z = st$Z, theta = st$theta) {
  st$L <- L
  st$Z <- Z
  st$theta <- theta
  d <- native_derived(theta, st$p0, L, Z, st$Q)
  st$w <- d$w
  st$M <- d$M
  st$p <- d$p
  st$L_count <- d$L_count
  st
}

# A uniformly chosen pair of subclone columns (the one column when there is
# a single subclone); one uniform.
random_columns <- function(C, k = 2L) {
  subs <- seq_len(C)[-1L]
  # (combn() would read a lone column number n as 1..n.)
  sets <- if (length(subs) <= k) list(subs) else if (k == 1L) as.list(subs) else {
    utils::combn(subs, k, simplify = FALSE)
  }
  sets[[min(length(sets), floor(stats::runif(1) * length(sets)) + 1L)]]
}

# Move "copies": for a uniformly chosen pair of subclone columns, every
# locus's copy numbers and variant copies in both columns are drawn at once
# from their joint conditional given the rest of the state.  Among the
# values it can reach in one step are one variant copy in each of the two
# subclones and two copies in one of them (and the copy numbers that go with
# them), which the sweep can only join through a state of one or three
# copies.  It is a Gibbs step of the pair of columns: the proposal is the
# target's own conditional, q(g' | rest) = pi(g' | rest), so the
# Metropolis-Hastings ratio
#   pi(g') q(g | rest) / (pi(g) q(g' | rest)) = 1
# and the move is always accepted.  Draws: one uniform for the pair, then
# one per locus.
move_copies <- function(st, data, threads = 1L, known = NULL) {
  if (st$C < 2L) return(st)
  cols <- random_columns(st$C)
  w <- st$w
  drawn <- column_draws(st, data, cols, w, stats::runif(nrow(st$L)), threads)
  v <- column_values(st$Q)
  g <- column_grid(st$Q, length(cols))[drawn$draw, , drop = FALSE]
  L <- st$L
  Z <- st$Z
  L[, cols] <- v$L[g]
  Z[, cols] <- v$Z[g]
  st <- restate(st, L = L, Z = Z)
  # The normalisers do not depend on the values of the columns summed out,
  # so they are those of the state the move leaves (under the proportions
  # they were formed with: the check takes them only if restate() gave the
  # same).
  remember_normalisers(known, st, cols, w, drawn$log_normaliser)
  st
}

# Steps of the weight walk of move "weights" on the log scale, one chosen
# at random for each move: small ones keep it accepted near a narrow mode,
# large ones reach the other explanations.
weight_move_sd <- c(0.05, 0.2, 0.8)

# Move "weights": a subclone's proportions proposed together with the
# genotypes they explain.  For one uniformly chosen subclone column c (or a
# uniformly chosen pair of them, with probability one half when there are
# two or more), theta[t, c] of every sample is proposed on the log scale,
#   theta'[t, c] = theta[t, c] exp(sd z[t]),  z[t] ~ N(0, 1),
# sd chosen uniformly from weight_move_sd; then every locus's values g' of
# the chosen columns are drawn from their conditional given theta' and the
# rest.  The reverse move draws g from the conditional given theta.  With
# m_s(theta) = sum_g exp(score(s, g; theta)) the normaliser of locus s, the
# Metropolis-Hastings ratio is
#   pi(theta', g') q(theta | theta') pi(g | theta)
#   ---------------------------------------------
#   pi(theta, g) q(theta' | theta) pi(g' | theta')
#     = prod_s m_s(theta') / m_s(theta)
#       * prod_t,c Gamma(theta'; theta_a) theta' / (Gamma(theta; theta_a) theta),
# the last factor the prior and the Jacobian of the log-scale walk:
#   log ratio = sum_s [log m_s(theta') - log m_s(theta)]
#             + sum_t,c [theta_a (log theta' - log theta) - (theta' - theta)].
# The current genotypes do not enter it.  On acceptance the state takes
# theta' and g'; on rejection it stays as it was.  Draws: one uniform for
# the kind, one or two for the columns, one for the step, T (or 2T) normal
# variates, one uniform for the test, and on acceptance one per locus.
move_weights <- function(st, data, threads = 1L, known = NULL) {
  if (st$C < 2L) return(st)
  k <- if (st$C > 2L && stats::runif(1) < 0.5) 2L else 1L
  cols <- random_columns(st$C, k)
  sd <- weight_move_sd[min(length(weight_move_sd),
                           floor(stats::runif(1) * length(weight_move_sd)) + 1L)]
  z <- matrix(stats::rnorm(st$T * length(cols)), st$T, length(cols))
  theta <- st$theta
  theta[, cols] <- exp(sd * z + log(theta[, cols, drop = FALSE]))
  a <- st$hyper$theta_a
  old <- st$theta[, cols]
  new <- theta[, cols]
  accept_weights(st, data, cols, theta, sum(a * (log(new) - log(old)) - (new - old)), threads,
                 known)
}

# Scales of the contrast move's log-normal factor, one chosen at random for
# each move.
contrast_move_sd <- c(0.3, 1, 2)

# Move "contrast": two subclones' proportions drawn together or apart, with
# the genotypes they explain.  Two subclones whose proportions are nearly
# equal in every sample explain a variant equally well with one copy in
# each or two copies in one of them; a chain that has settled on proportions
# that keep the two apart (a nested explanation), or together (a two-copy
# cluster), does not reach the other by small steps.  For a uniformly chosen
# pair of subclone columns (c1, c2), with m[t] = (theta[t, c1] +
# theta[t, c2]) / 2 and d[t] = (theta[t, c1] - theta[t, c2]) / 2, one
# factor lambda = exp(sd z), z ~ N(0, 1), sd chosen uniformly from
# contrast_move_sd, scales the difference in every sample:
#   theta'[t, c1] = m[t] + lambda d[t],  theta'[t, c2] = m[t] - lambda d[t],
# (a proposal outside theta' > 0 is rejected); then every locus's values of
# both columns are drawn from their conditional given theta', as in move
# "weights".  The reverse move uses 1 / lambda, whose log has the same
# density, and the map (theta, log lambda) -> (theta', -log lambda) has
# Jacobian lambda^T, so with m_s the normaliser of locus s
#   log ratio = sum_s [log m_s(theta') - log m_s(theta)]
#             + sum_t,c [(theta_a - 1)(log theta' - log theta) - (theta' - theta)]
#             + T log lambda,
# where the sum of theta over the pair, and with it the last prior term, is
# unchanged.  Draws: one uniform for the pair, one for the scale, one normal
# variate, one uniform for the test (when theta' is positive), and on
# acceptance one per locus.
move_contrast <- function(st, data, threads = 1L, known = NULL) {
  if (st$C < 3L) return(st)
  cols <- random_columns(st$C, 2L)
  sd <- contrast_move_sd[min(length(contrast_move_sd),
                             floor(stats::runif(1) * length(contrast_move_sd)) + 1L)]
  lambda <- exp(sd * stats::rnorm(1))
  old <- st$theta[, cols, drop = FALSE]
  m <- (old[, 1] + old[, 2]) / 2
  d <- (old[, 1] - old[, 2]) / 2
  new <- cbind(m + lambda * d, m - lambda * d)
  if (any(!(new > 0))) return(st)
  theta <- st$theta
  theta[, cols] <- new
  a <- st$hyper$theta_a
  accept_weights(st, data, cols, theta,
                 sum((a - 1) * (log(new) - log(old)) - (new - old)) + st$T * log(lambda),
                 threads, known)
}

# The test and the draw that the moves on weights share: theta' proposed
# for the columns `cols`, `log_rest` the prior (and Jacobian) part of the
# log ratio.  Every locus's values of those columns are summed out in the
# ratio and, on acceptance, drawn from their conditional given theta'.
# Draws: one uniform for the test, and on acceptance one per locus.  The
# loci's uniforms are taken with the test's, so that one pass over the
# proposal's scores gives both its normalisers and its draws, and are given
# back to the generator on rejection (.Random.seed is set back to where the
# test's uniform left it): the stream is as if they had been drawn on
# acceptance only.
accept_weights <- function(st, data, cols, theta, log_rest, threads = 1L, known = NULL) {
  u <- stats::runif(1)
  genv <- globalenv()
  seed <- get(".Random.seed", envir = genv)
  w <- proportions_of(theta)
  prop <- column_draws(st, data, cols, w, stats::runif(nrow(st$L)), threads)
  cur <- recall_normalisers(known, st, cols)
  if (is.null(cur)) {
    cur <- column_draws(st, data, cols, st$w, threads = threads)$log_normaliser
    remember_normalisers(known, st, cols, st$w, cur)
  }
  log_ratio <- sum(prop$log_normaliser - cur) + log_rest
  if (!is.finite(log_ratio) || log(u) >= log_ratio) {
    assign(".Random.seed", seed, envir = genv)
    return(st)
  }
  v <- column_values(st$Q)
  g <- column_grid(st$Q, length(cols))[prop$draw, , drop = FALSE]
  L <- st$L
  Z <- st$Z
  L[, cols] <- v$L[g]
  Z[, cols] <- v$Z[g]
  st <- restate(st, L = L, Z = Z, theta = theta)
  remember_normalisers(known, st, cols, w, prop$log_normaliser)
  st
}

# The log normalisers a round of moves has formed, for the moves after it:
# those of a set of columns are a function of the columns, the weights, p0,
# pi, phi and the other columns' L and Z (not of the values of the columns
# summed out), so when a later move of the round needs those of the same
# columns (in the same order) on a state that agrees in all of them, they
# are the ones formed before, to the bit.  NULL keeps nothing.  An entry
# holds the state's arrays (R shares them, nothing is copied); the check
# compares them, so an entry is never taken for a state it does not fit.
known_normalisers <- function() {
  known <- new.env(parent = emptyenv())
  known$entries <- list()
  known$recalled <- 0L
  known
}

# `lse` the normalisers of the columns `cols` under the proportions `w` and
# the rest of `st`.
remember_normalisers <- function(known, st, cols, w, lse) {
  if (is.null(known)) return(invisible(NULL))
  entry <- list(cols = cols, lse = lse, L = st$L, Z = st$Z, w = w, p0 = st$p0,
                pi = st$pi, phi = st$phi, Q = st$Q)
  known$entries <- c(list(entry), utils::head(known$entries, 3L))
  invisible(NULL)
}

recall_normalisers <- function(known, st, cols) {
  if (is.null(known)) return(NULL)
  for (e in known$entries) {
    if (identical(e$cols, cols) && identical(e$w, st$w) && identical(e$p0, st$p0) &&
        identical(e$pi, st$pi) && identical(e$phi, st$phi) && identical(e$Q, st$Q) &&
        identical(e$L[, -cols], st$L[, -cols]) && identical(e$Z[, -cols], st$Z[, -cols])) {
      known$recalled <- known$recalled + 1L
      return(e$lse)
    }
  }
  NULL
}

# Move "walk": small log-scale steps of every weight and of p0, the copy
# numbers and variant copies held (src/updates/weight_walk.cpp, where the
# target, the steps and their ratio are written out).  The sweep's own steps
# (sd 0.5 and 0.2 on the log scale) are far wider than the posterior of the
# proportions once there are many loci or deep counts, and are then almost
# never accepted; these steps are drawn at a multiple of the base scale
# 1 / sqrt(reads) of each sample's weights (and of all reads for p0), about
# the posterior's own sd.  The base is a number of the counts alone, so
# every step is a fixed mixture of symmetric walks.  It runs before every
# sweep (sweep_moves), not in the rounds of the others: when the weights
# move only every move_every sweeps, the kept draws of the proportions come
# in runs of move_every equal values, and their effective number is at most
# one per round.  Draws: 3 (T C + 1) per pass, walk_passes passes.
move_walk <- function(st, data, threads = 1L, known = NULL) {
  h <- st$hyper
  r <- .Call("tarvex_weight_walk", st$theta, as.double(st$p0), st$L, st$Z, st$w, st$M, st$p,
             st$phi, data$n, data$N, data$depth_scale,
             as.double(c(h$theta_a0, h$theta_a, h$p0_a, h$p0_b)), walk_base(data$N),
             walk_passes, as.integer(threads), PACKAGE = "tarvex")
  st$theta <- r$theta
  st$p0 <- r$p0
  st$w <- r$w
  st$M <- r$M
  st$p <- r$p
  st
}

# Passes of move "walk" each time it runs (before every sweep).
walk_passes <- 1L

# The walk's base scales: 1 / sqrt(reads) of every sample, then of all
# samples together (for p0), at least one read each.
walk_base <- function(N) {
  as.double(c(1 / sqrt(pmax(1, unname(colSums(N)))), 1 / sqrt(max(1, sum(N)))))
}

# The moves that run between chunks, by name, in the order they run.
subclone_moves <- list(copies = move_copies, weights = move_weights, contrast = move_contrast,
                       walk = move_walk)

# Sweeps between two rounds of the moves.
move_every <- 10L

# The moves that run before every sweep, not only in the rounds.
sweep_moves <- "walk"

# Which of `moves` run before sweep `a` of the chain (counted from its first
# sweep, a > 0): all of them at a round (a multiple of move_every), those of
# sweep_moves at every other sweep.  None before the first sweep.
moves_due <- function(moves, a) {
  if (!length(moves) || a <= 0L) return(character())
  if (a %% move_every == 0L) moves else intersect(moves, sweep_moves)
}

# Sweeps between two runs of any of `moves`: 1 when one of them runs before
# every sweep, move_every otherwise.
move_stride <- function(moves) if (any(moves %in% sweep_moves)) 1L else move_every

# The moves of `moves = TRUE`: all of them.  On a small grid of known
# truths (validation/starts.R, validation/README.md) the three together,
# after the start from the data, gave the lowest median largest R-hat and
# genotype error of every set of moves tried; no one of them alone did.
default_moves <- names(subclone_moves)

# Runs the moves named in `moves` once each, in the order of subclone_moves,
# their per-locus work on `threads` threads (the state and the generator
# end the same for every number), the normalisers one move forms kept in
# `known` for the others (the same state and generator as without).
run_moves <- function(st, data, moves, threads = 1L, known = known_normalisers()) {
  for (nm in intersect(names(subclone_moves), moves)) {
    st <- subclone_moves[[nm]](st, data, threads, known)
  }
  st
}

# The `moves` argument (or another of its kind, `arg`): TRUE (the default
# moves), FALSE (none) or names of moves.
check_moves <- function(moves, call, arg = "moves") {
  if (isTRUE(moves)) return(default_moves)
  if (isFALSE(moves)) return(character(0))
  if (!is.character(moves) || anyNA(moves) || !all(moves %in% names(subclone_moves))) {
    input_error(arg, paste0("must be TRUE, FALSE or names of moves: ",
                                paste(names(subclone_moves), collapse = ", "), "."), call)
  }
  unique(moves)
}
