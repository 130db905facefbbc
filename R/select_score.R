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
# "all" and "variant".  dpois() and dbinom() are exact at p = 0 or 1 and at
# zero counts, where the plain formula would meet 0 * log 0.
heldout_terms <- function(state, test) {
  lambda <- 0.5 * sweep(state$M, 2L, state$phi, `*`) * test$depth_scale
  var <- stats::dbinom(test$n, test$N, state$p, log = TRUE)
  tot <- stats::dpois(test$N, lambda, log = TRUE)
  dim(var) <- dim(tot) <- dim(test$N)
  v <- rowSums(var)
  cbind(all = rowSums(tot) + v, variant = v)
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
# `lpd` (a list of S x 2 matrices named by C): for each kind ("all",
# "variant") the score, its standard error, and the difference to the best
# candidate of that kind with the standard error of the difference.
lpd_table <- function(lpd) {
  out <- data.frame(C = as.integer(names(lpd)))
  S <- nrow(lpd[[1]])
  for (kind in c("all", "variant")) {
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
  }
  out
}

# The recommended C of a table of scores (`by_C`, with the columns of
# lpd_table() and `mean`, the mean held-out log-likelihood over draws and
# chains) under a score and a rule:
#   score "variant" or "all", rule "within_se": the smallest C whose score
#     is within one standard error of the difference of the best score;
#   rule "best": the largest score (the smaller C on a tie);
#   score "mean_loglik": the largest mean held-out log-likelihood over the
#     draws and chains (the rule is then "best").
choose_C <- function(by_C, score, rule) {
  if (score == "mean_loglik") return(by_C$C[which.max(by_C$mean)])
  sc <- by_C[[paste0("lpd_", score)]]
  if (rule == "best") return(by_C$C[which.max(sc)])
  diff <- by_C[[paste0("lpd_", score, "_diff")]]
  dse <- by_C[[paste0("lpd_", score, "_diff_se")]]
  ok <- diff >= -dse
  ok[is.na(ok)] <- FALSE
  ok[which.max(sc)] <- TRUE
  min(by_C$C[ok])
}

select_scores <- c("variant", "all", "mean_loglik")
select_rules <- c("within_se", "best")
