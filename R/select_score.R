# Scores of the model choice by held-out predictive density.
#
# Every kept draw d of every chain of a candidate gives, for every locus s,
# the log-probability of the locus's held-out counts under that draw,
# x[s, d] (summed over the samples).  Two such terms are kept per locus:
#   "all":     log Poisson(N_test | 0.5 phi ds_test M) + log Binomial(n_test | N_test, p),
#              the density of all held-out counts;
#   "variant": log Binomial(n_test | N_test, p), the density of the variant
#              reads given the held-out totals.
# The second is the part of the model that sees the subclones through the
# allele fractions; it does not reward a candidate for explaining depth that
# varies from locus to locus for reasons outside the model (amplicon or
# capture efficiency) with extra subclones' copy numbers.
#
# Two more kinds, "od_variant" and "od_all", score the held-out counts with
# their over-dispersion allowed for.  The held-out reads of a cell are a
# binomial thinning of the cell's reads, so when the allele fraction of a
# cell varies around the model's p (extra-binomial noise, an allele
# fraction q[s, t] of its own), the held-out and the training reads share
# that q; likewise a locus's depth efficiency beyond the depth scale.  The
# binomial and Poisson terms are then not the law of the held-out reads
# given the training reads, and a candidate whose p (and copy numbers)
# follow each cell's training reads more closely, through more subclones,
# predicts the held-out reads better than the truth does.  "od_variant"
# scores the held-out variant reads by their law given the training reads
# of the same cell, with q ~ Beta(kappa p, kappa (1 - p)),
# kappa = (1 - rho) / rho (mean p, intra-class correlation rho), integrated
# out:
#   q | training reads ~ Beta(a, b),
#       a = kappa p + n_train,  b = kappa (1 - p) + N_train - n_train,
#   log P(n_test | N_test, training reads)
#       = lchoose(N_test, n_test) + lbeta(a + n_test, b + N_test - n_test) - lbeta(a, b);
# "od_all" adds the held-out totals of the locus given its training totals,
# with a Gamma depth factor of the locus of variance v integrated out
# (od_depth_loci()).  Under such data this is the held-out reads' own law
# given everything the fit has seen, so in expectation no function of the
# training reads (a candidate whose p has been pulled towards the training
# fractions) scores them better than the true p does: the log score is
# proper.  Every kept draw scores them at the values od_rho_grid and
# od_v_grid; rho and v of the data set are chosen after the chains
# (od_pick(), from the candidates' moment estimates, allele_rho() and
# depth_v()).  rho = 0 gives the binomial term exactly, as does a cell
# whose Beta is a point mass (a = 0 or b = 0, p at 0 or 1 with no reads
# against it).
#
# The score of a locus is the log of the mean of its held-out likelihood
# over all kept draws of all chains, lpd[s] = log(mean_d exp(x[s, d])),
# and a candidate's score is the sum over loci.  The mean is accumulated
# draw by draw as a running maximum `m` and a sum `a` of exp(x - m), so it
# never over- or underflows and a chain cut into chunks, checkpointed or run
# on another process gives the same doubles; the chains are combined at the
# end by the same rule.  The standard error of a score, and of the
# difference of two candidates' scores (the comparison is paired: one split
# serves all), is sqrt(S) times the standard deviation of the per-locus
# terms.

# Per-locus held-out log densities of one state: an S x 2 matrix, columns
# "all" and "variant"; when `test` carries the training counts of its cells
# (`test$train`, a list of matrices `N`, `n` and `depth_scale`), also the
# kinds with over-dispersion at the values scored: "od_variant_<rho>" for
# every rho of od_rho_grid and "od_all_<rho>_<v>" for rho 0 and those of
# od_rho_grid and every v of od_v_grid (od_names).  dpois() and dbinom()
# are exact at p = 0 or 1 and at zero counts, where the plain formula would
# meet 0 * log 0.
heldout_terms <- function(state, test) {
  lambda <- 0.5 * sweep(state$M, 2L, state$phi, `*`) * test$depth_scale
  var <- stats::dbinom(test$n, test$N, state$p, log = TRUE)
  tot <- stats::dpois(test$N, lambda, log = TRUE)
  dim(var) <- dim(tot) <- dim(test$N)
  v <- rowSums(var)
  out <- cbind(all = rowSums(tot) + v, variant = v)
  if (is.null(test$train)) return(out)
  S <- nrow(var)
  T <- ncol(var)
  nr <- length(od_rho_grid)
  nv <- length(od_v_grid)
  # All values of rho in one pass over the cells, then each summed over
  # the samples.
  x <- od_variant_cells(state$p, od_rho_grid, test, var)
  od <- vapply(seq_len(nr), function(r) .rowSums(x[, (r - 1L) * T + seq_len(T)], S, T), numeric(S))
  dim(od) <- c(S, nr)
  lambda_train <- 0.5 * sweep(state$M, 2L, state$phi, `*`) * test$train$depth_scale
  base <- rowSums(tot + lambda)
  A0 <- rowSums(test$train$N)
  B0 <- rowSums(lambda_train)
  Ns <- rowSums(test$N)
  Ls <- rowSums(lambda)
  dp <- vapply(od_v_grid, function(vv) od_depth_loci(base, A0, B0, Ns, Ls, vv), numeric(S))
  dim(dp) <- c(S, nv)
  odz <- cbind(v, od)
  all <- dp[, rep(seq_len(nv), each = nr + 1L), drop = FALSE] +
    odz[, rep(seq_len(nr + 1L), nv), drop = FALSE]
  out <- cbind(out, od, all)
  colnames(out) <- od_names
  out
}

# The held-out totals' log-probability of every locus given its training
# totals, with a depth factor g of the locus, the same in all its samples,
# g ~ Gamma(shape 1 / v, rate 1 / v) (mean 1, variance v) integrated out:
# with the held-out means lambda[s, t] and the training means
# lambda_train[s, t] (the state's 0.5 phi M times each part's depth
# multipliers), A = 1 / v + sum_t N_train, B = 1 / v + sum_t lambda_train,
#   log P = sum_t (log dpois(N[s, t], lambda[s, t]) + lambda[s, t])
#           + lgamma(A + N[s, .]) - lgamma(A) + A log B
#           - (A + N[s, .]) log(B + lambda[s, .]).
# The sums over the samples come in: `base` the first, A0 and B0 those of
# the training totals and means, Ns and Ls those of the held-out totals and
# means.
od_depth_loci <- function(base, A0, B0, Ns, Ls, v) {
  al <- 1 / v
  A <- al + A0
  B <- al + B0
  base + (lgamma(A + Ns) - lgamma(A)) + A * log(B) - (A + Ns) * log(B + Ls)
}

# The over-dispersion of the training totals around the means
# lambda_train (S x T) by moments: with N[s, .] ~ Poisson(g lambda[s, .]),
# g of mean 1 and variance v, E (N[s, .] - lambda[s, .])^2 = lambda[s, .] +
# v lambda[s, .]^2, so v = sum((N - lambda)^2 - N) / sum(lambda^2) over the
# loci (sums over the samples), clipped to 0..1.
depth_v <- function(lambda_train, N_train) {
  L <- rowSums(lambda_train)
  N <- rowSums(N_train)
  ok <- L > 0
  if (!any(ok)) return(0)
  r <- sum((N[ok] - L[ok])^2 - N[ok]) / sum(L[ok]^2)
  min(max(r, 0), 1)
}

# Largest over-dispersion a draw may take: kappa = (1 - rho) / rho >= 1.
allele_rho_max <- 0.5

# The intra-class correlation of the allele fractions that the counts `N`,
# `n` show around the allele probabilities `p`, by moments: under
# q ~ Beta(mean p, correlation rho) and n ~ Binomial(N, q),
# E (n - N p)^2 = N p (1 - p) (1 + (N - 1) rho), so
#   rho = sum((n - N p)^2 / (p (1 - p)) - N) / sum(N (N - 1))
# over the cells with N >= 2 and 0.01 < p < 0.99 (where a few reads
# against a p near 0 or 1 do not dominate), clipped to 0..allele_rho_max;
# 0 when no cell qualifies.
allele_rho <- function(p, N, n) {
  ok <- N >= 2 & p > 0.01 & p < 0.99
  if (!any(ok)) return(0)
  p <- p[ok]
  N <- N[ok]
  n <- n[ok]
  r <- sum((n - N * p)^2 / (p * (1 - p)) - N) / sum(N * (N - 1))
  min(max(r, 0), allele_rho_max)
}

# The "od_variant" term of every cell under over-dispersion `rho`, for
# one or several values: an S x (T * length(rho)) matrix, the cells of each
# rho in turn; `binom` holds the binomial terms (S x T), which are taken
# where rho = 0 and where the Beta of q is a point mass.
od_variant_cells <- function(p, rho, test, binom) {
  k <- length(rho)
  m <- length(p)
  kappa <- rep((1 - rho) / rho, each = m)
  p <- rep(p, k)
  ntr <- rep(test$train$n, k)
  mtr <- rep(test$train$N - test$train$n, k)
  n <- rep(test$n, k)
  mt <- rep(test$N - test$n, k)
  a <- kappa * p + ntr
  b <- kappa * (1 - p) + mtr
  x <- rep(lchoose(test$N, test$n), k) + lbeta(a + n, b + mt) - lbeta(a, b)
  point <- a == 0 | b == 0 | rep(rho == 0, each = m)
  x[point] <- rep(binom, k)[point]
  dim(x) <- c(nrow(test$N), ncol(test$N) * k)
  x
}

# The allele over-dispersions rho at which every kept draw scores the
# held-out variant reads; the data set's own (od_pick()) takes the nearest.
od_rho_grid <- c(0.001, 0.002, 0.005, 0.01, 0.02, 0.05)
# Likewise the depth over-dispersions v.
od_v_grid <- c(0.001, 0.003, 0.01, 0.03, 0.1)
# The columns of heldout_terms() with the training counts.
od_names <- c("all", "variant", paste0("od_variant_", od_rho_grid),
              paste0("od_all_", rep(c(0, od_rho_grid), length(od_v_grid)), "_",
                     rep(od_v_grid, each = length(od_rho_grid) + 1L)))

# The over-dispersions of a data set, at which the kinds "od_variant" and
# "od_all" score every candidate: from `by_C` (with the candidates' own
# `allele_rho` and `depth_v`, see select_run()), the median over the
# candidates with at least one subclone, each taken to the nearest scored
# value on the log scale (0 below half the smallest), with v at least
# od_v_floor.  One value for all candidates: a candidate with too few
# subclones leaves its misfit in the residuals and shows a larger rho, and
# scored with its own it would predict the held-out reads from the
# training reads alone and hide the misfit; one with too many follows the
# noise and shows a smaller rho, and scored with its own it would be
# rewarded for that again.  The median of the candidates lies between.
# The floor on v: the depth scale and the copy numbers of every candidate
# leave little of a locus's depth noise in the residuals of its training
# totals, so the estimate is mostly 0 even when the depth varies from
# locus to locus beyond counting (on the grid, 36 of 48 data sets with
# such noise); conditioning the held-out totals on the training totals of
# their locus through a depth factor of variance 0.001 (sd 3%) changes
# little on the model's own counts.
od_pick <- function(by_C, given = NULL) {
  sub <- by_C$C >= 2L
  snap <- function(x, grid) {
    if (!length(x) || !is.finite(x) || x < grid[1] / 2) return(0)
    grid[which.min(abs(log(grid) - log(x)))]
  }
  # The assay's own, when the caller gave them (the fits' effective counts
  # are made from them too).
  if (!is.null(given)) {
    return(list(rho = snap(given$rho, od_rho_grid), v = snap(max(given$v, od_v_floor), od_v_grid)))
  }
  rho <- if (any(sub)) stats::median(by_C$allele_rho[sub], na.rm = TRUE) else NA_real_
  v <- if (any(sub)) stats::median(by_C$depth_v[sub], na.rm = TRUE) else NA_real_
  list(rho = snap(rho, od_rho_grid), v = snap(max(v, od_v_floor, na.rm = TRUE), od_v_grid))
}

# The smallest depth over-dispersion of the kind "od_all".
od_v_floor <- 0.001

# The per-locus terms of a candidate with the kinds "od_all" and
# "od_variant" at over-dispersion `rho` put in front of the grid's columns
# (the binomial kinds themselves at rho = 0).
od_columns <- function(lpd, rho, v) {
  if (!paste0("od_all_", rho, "_", v) %in% colnames(lpd)) return(lpd)
  cbind(lpd[, c("all", "variant"), drop = FALSE], od_all = lpd[, paste0("od_all_", rho, "_", v)],
        od_variant = lpd[, if (rho == 0) "variant" else paste0("od_variant_", rho)],
        lpd[, -(1:2), drop = FALSE])
}

# The running sums `acc` (NULL before the first draw) with the held-out
# terms of one more kept state: lpd_add(acc, heldout_terms(state, test)),
# the same doubles, from one native pass over the loci on `threads` threads
# (eval/heldout_scores.cpp) when the held-out counts carry their training
# counts, as a model choice's do, and all of them are S x T double matrices.
# `test$lchoose`, when there, is lchoose(test$N, test$n), which the pass
# would otherwise form at every draw (heldout_test() keeps it).
heldout_add <- function(acc, state, test, threads = 1L) {
  tr <- test$train
  d <- dim(state$M)
  cells <- list(state$p, test$N, test$n, test$depth_scale, tr$N, tr$n, tr$depth_scale)
  native <- !is.null(tr) && is.double(state$M) && is.double(state$phi) &&
    length(state$phi) == d[2] && (is.null(acc) || (is.integer(acc$k) && length(acc$k) == 1L)) &&
    all(vapply(cells, function(x) is.double(x) && identical(dim(x), d), NA))
  if (!native) return(lpd_add(acc, heldout_terms(state, test)))
  lch <- test$lchoose
  if (!is.double(lch) || !identical(dim(lch), d)) lch <- NULL
  .Call("tarvex_heldout_add", acc$m, acc$a, acc$k, state$M, state$p, state$phi,
        test$N, test$n, test$depth_scale, tr$N, tr$n, tr$depth_scale, lch,
        od_rho_grid, od_v_grid, od_names, as.integer(threads), PACKAGE = "tarvex")
}

# The held-out counts of a model choice as its chains score them: `test`
# with the training counts of its cells (`train`: N, n and depth_scale),
# which the scores with over-dispersion condition on (heldout_terms()), and
# lchoose(N, n) of its cells, the same at every draw (heldout_add()).
heldout_test <- function(test, train) {
  test$train <- list(N = train$N, n = train$n, depth_scale = train$depth_scale)
  test$lchoose <- lchoose(test$N, test$n)
  test
}

# Adds the terms `x` (S x 2) of one draw to the running sums `acc` (NULL
# before the first draw).
lpd_add <- function(acc, x) {
  if (is.null(acc)) return(list(m = x, a = matrix(1, nrow(x), ncol(x), dimnames = dimnames(x)),
                                k = 1L))
  up <- x > acc$m
  m <- acc$m
  a <- acc$a
  a[up] <- a[up] * exp(m[up] - x[up]) + 1
  a[!up] <- a[!up] + exp(x[!up] - m[!up])
  m[up] <- x[up]
  list(m = m, a = a, k = acc$k + 1L)
}

# The per-locus log mean densities (S x 2) of the running sums of several
# chains, pooled as one set of draws.
lpd_pool <- function(accs) {
  accs <- Filter(Negate(is.null), accs)
  m <- Reduce(pmax, lapply(accs, `[[`, "m"))
  a <- Reduce(`+`, lapply(accs, function(z) z$a * exp(z$m - m)))
  k <- sum(vapply(accs, `[[`, 0L, "k"))
  m + log(a) - log(k)
}

# The scores of the candidates, one row per C, from their per-locus terms
# `lpd` (a list of S x 2 or S x 4 matrices named by C): for each kind
# ("all", "variant", "od_all", "od_variant") the score, its standard error, and the difference to the best
# candidate of that kind with the standard error of the difference.
lpd_table <- function(lpd) {
  out <- data.frame(C = as.integer(names(lpd)))
  S <- nrow(lpd[[1]])
  for (kind in intersect(lpd_kinds, colnames(lpd[[1]]))) {
    x <- vapply(lpd, function(z) z[, kind], numeric(S))
    dim(x) <- c(S, length(lpd))
    sc <- colSums(x)
    best <- which.max(sc)
    se <- sqrt(S) * apply(x, 2L, stats::sd)
    dse <- sqrt(S) * apply(x - x[, best], 2L, stats::sd)
    out[[paste0("lpd_", kind)]] <- sc
    out[[paste0("lpd_", kind, "_se")]] <- se
    out[[paste0("lpd_", kind, "_diff")]] <- sc - sc[best]
    out[[paste0("lpd_", kind, "_diff_se")]] <- dse
    # The gain of each candidate over the one before it (in the order of
    # `lpd`, increasing C) and the standard error of that gain.
    step <- rep(NA_real_, length(lpd))
    step_se <- rep(NA_real_, length(lpd))
    for (k in seq_along(lpd)[-1L]) {
      d <- x[, k] - x[, k - 1L]
      step[k] <- sum(d)
      step_se[k] <- sqrt(S) * stats::sd(d)
    }
    out[[paste0("lpd_", kind, "_step")]] <- step
    out[[paste0("lpd_", kind, "_step_se")]] <- step_se
  }
  out
}

# The recommended C of a table of scores (`by_C`, with the columns of
# lpd_table() and `mean`, the mean held-out log-likelihood over draws and
# chains) under a score and a rule:
#   score "variant", "all", "od_variant" or "od_all", rule "within_se": the smallest C whose score
#     is within one standard error of the difference of the best score;
#   rule "forward": from the smallest C, one candidate more while the next
#     one's score gains more than one standard error of that gain over the
#     candidate before it; the last C so reached;
#   rule "best": the largest score (the smaller C on a tie);
#   score "mean_loglik": the largest mean held-out log-likelihood over the
#     draws and chains (the rule is then "best");
#   score "od_auto": "od_all" or "od_variant", as score_kind() says for the
#     data set's over-dispersions `od` (od_pick()).
choose_C <- function(by_C, score, rule, od = NULL) {
  score <- score_kind(score, od)
  if (score == "mean_loglik") return(by_C$C[which.max(by_C$mean)])
  sc <- by_C[[paste0("lpd_", score)]]
  if (rule == "best") return(by_C$C[which.max(sc)])
  if (rule == "forward") {
    step <- by_C[[paste0("lpd_", score, "_step")]]
    step_se <- by_C[[paste0("lpd_", score, "_step_se")]]
    k <- 1L
    while (k < nrow(by_C) && isTRUE(step[k + 1L] > step_se[k + 1L])) k <- k + 1L
    return(by_C$C[k])
  }
  diff <- by_C[[paste0("lpd_", score, "_diff")]]
  dse <- by_C[[paste0("lpd_", score, "_diff_se")]]
  ok <- diff >= -dse
  ok[is.na(ok)] <- FALSE
  ok[which.max(sc)] <- TRUE
  min(by_C$C[ok])
}

# The kinds of held-out density, in the order of the columns of by_C.
lpd_kinds <- c("all", "variant", "od_all", "od_variant")

select_scores <- c("od_auto", "variant", "all", "od_variant", "od_all", "mean_loglik")

# The kind that score "od_auto" takes (other scores are their own kind):
# "od_all", all held-out counts given the training reads, unless the data
# set's allele over-dispersion `od$rho` is above od_refit_rho_floor; then
# "od_variant", the variant reads alone given the totals.  Reads whose
# allele fractions stray beyond the binomial come, on the grid's noisy
# data, with depth that strays beyond what the depth scale takes up; the
# candidates with extra subclones and copy numbers follow that depth in the
# training reads, and the held-out totals, which share it, reward them.
# On the grid (validation/README.md) this chose the true C in 54% of the
# noisy sets instead of 49% (52% instead of 44% where depth >= 100 and T
# >= 3), and in 79% of the model's own sets instead of 80% (92% either
# way); 144 of those 160 show a rho of at most the floor.
score_kind <- function(score, od = NULL) {
  if (!identical(score, "od_auto")) return(score)
  if (!is.null(od$rho) && od$rho > od_refit_rho_floor) "od_variant" else "od_all"
}
select_rules <- c("within_se", "forward", "best")
