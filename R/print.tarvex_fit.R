#' Print a tarvex fit
#'
#' Shows the size of the model and of the run, the tumour purity and the
#' posterior mean proportions of every sample (the first `max_samples`),
#' and the convergence checks: the largest R-hat and the smallest bulk and
#' tail effective sample sizes over the traced variables, over all chains.
#'
#' @param x A `tarvex_fit` from [tarvex_sample()].
#' @param digits Digits of the proportions.
#' @param max_samples Largest number of samples shown.
#' @param ... Unused.
#' @return `x`, invisibly.
#' @examples
#' sim <- simulate_tarvex(S = 20, T = 2, C = 2, seed = 1)
#' fit <- tarvex_sample(sim, C = 2, n_iter = 20, burn = 10, seed = 1,
#'                      progress = FALSE)
#' print(fit)
#' @export
print.tarvex_fit <- function(x, digits = 3, max_samples = 10, ...) {
  s <- x$settings
  nch <- posterior::nchains(x$draws)
  cat(sprintf("tarvex fit: %s, %s, %s; %d draws from %s (burn %d, thin %d%s)\n",
              counted(nrow(x$L_mode), "locus", "loci"), counted(length(x$samples), "sample"),
              counted(s$C - 1L, "subclone"), posterior::ndraws(x$draws), counted(nch, "chain"),
              s$burn, s$thin,
              if (is.null(s$seed)) "" else paste0(", seed ", s$seed)))
  dm <- unclass(posterior::as_draws_matrix(x$draws))
  T <- length(x$samples)
  w <- matrix(colMeans(dm[, sprintf("w[%d,%d]", rep(seq_len(T), s$C),
                                    rep(seq_len(s$C) - 1L, each = T)), drop = FALSE]),
              T, s$C, dimnames = list(x$samples, column_names(s$C)))
  pur <- 1 - dm[, sprintf("w[%d,0]", seq_len(T)), drop = FALSE]
  q <- apply(pur, 2L, stats::quantile, probs = c(0.05, 0.95), names = FALSE)
  shown <- seq_len(min(T, max_samples))
  tab <- cbind(purity = sprintf("%.*f [%.*f, %.*f]", digits, colMeans(pur), digits,
                                q[1, ], digits, q[2, ]),
               matrix(formatC(w, digits = digits, format = "f"), T,
                      dimnames = dimnames(w)))
  rownames(tab) <- x$samples
  cat("Tumour purity, mean [90% interval], and mean proportions (background = normal cells):\n")
  print(noquote(tab[shown, , drop = FALSE]))
  if (T > length(shown)) cat(sprintf("... and %d more %s (summary(fit) has all)\n", T - length(shown), if (T - length(shown) == 1L) "sample" else "samples"))
  conv <- fit_convergence(x$draws)
  worst <- which.max(replace(conv$rhat, is.na(conv$rhat), -Inf))
  if (length(worst) && !is.na(conv$rhat[worst])) {
    # ESS that cannot be formed (too few draws) shows as NA, not as Inf.
    low <- function(v) if (all(is.na(v))) NA_real_ else min(v, na.rm = TRUE)
    cat(sprintf("Convergence: largest R-hat %.3f (%s); smallest ESS bulk %.0f, tail %.0f\n",
                conv$rhat[worst], conv$variable[worst],
                low(conv$ess_bulk), low(conv$ess_tail)))
    if (conv$rhat[worst] > 1.01) cat("R-hat above 1.01: run the chains longer before reading the results.\n")
  }
  ll <- as.vector(dm[, "loglik"])
  cat(sprintf("log-likelihood of the counts: mean %.6g, range [%.6g, %.6g]\n",
              mean(ll), min(ll), max(ll)))
  invisible(x)
}

# R-hat and effective sample sizes of the traced variables, all chains.
fit_convergence <- function(draws) {
  s <- summarise_draws_quietly(draws, "rhat", "ess_bulk", "ess_tail")
  data.frame(variable = s$variable, rhat = as.numeric(s$rhat),
             ess_bulk = as.numeric(s$ess_bulk), ess_tail = as.numeric(s$ess_tail),
             stringsAsFactors = FALSE)
}
