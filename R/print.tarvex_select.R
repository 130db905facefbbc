#' Print a model-choice run
#'
#' Shows the size of the run, the held-out log-likelihood of every
#' candidate number of columns (mean and standard error over chains, with
#' the largest R-hat of the proportions), the predictive-density score the
#' choice reads with, under rule `"forward"`, its gain over the candidate
#' before and the standard error of that gain (else its difference to the
#' best and the standard error of that difference), the rule, the
#' recommended number and, when
#' there is one, the size and largest R-hat of the final fit.
#'
#' @param x A `tarvex_select` from [tarvex_select()].
#' @param digits Significant digits of the scores.
#' @param ... Unused.
#' @return `x`, invisibly.
#' @examples
#' sim <- simulate_tarvex(S = 30, T = 2, C = 3, seed = 1)
#' sel <- tarvex_select(sim, C = 2:3, chains = 2, n_iter = 20, burn = 20,
#'                      seed = 1)
#' print(sel)
#' @export
print.tarvex_select <- function(x, digits = 6, ...) {
  s <- x$settings
  cat(sprintf("tarvex model choice: %s, %s; %s per candidate, %d sweeps (burn %d, thin %d), %g%% of the reads held out, seed %d\n",
              counted(x$split$train$S, "locus", "loci"), counted(x$split$train$T, "sample"),
              counted(s$chains, "chain"), s$n_iter, s$burn, s$thin,
              100 * s$holdout, s$seed))
  b <- x$by_C
  tab <- data.frame(C = b$C, subclones = b$subclones,
                    loglik_test = signif(b$mean, digits), se = signif(b$se, 3),
                    max_rhat_w = round(b$max_rhat_w, 3),
                    best = ifelse(b$C == x$recommended, "*", ""))
  score <- score_kind(s$score %||% "mean_loglik", x$overdispersion)
  if (score != "mean_loglik") {
    tab$lpd <- signif(b[[paste0("lpd_", score)]], digits)
    if (identical(s$rule, "forward") && !is.null(b[[paste0("lpd_", score, "_step")]])) {
      tab$step <- signif(b[[paste0("lpd_", score, "_step")]], digits)
      tab$step_se <- signif(b[[paste0("lpd_", score, "_step_se")]], 3)
    } else {
      tab$diff <- signif(b[[paste0("lpd_", score, "_diff")]], digits)
      tab$diff_se <- signif(b[[paste0("lpd_", score, "_diff_se")]], 3)
    }
    tab <- tab[c(setdiff(names(tab), "best"), "best")]
  }
  cat("Held-out log-likelihood (mean over chains)",
      switch(score, mean_loglik = "", variant = "; lpd: predictive density of the variant reads given the totals",
             all = "; lpd: predictive density of all counts",
             od_variant = sprintf("; lpd: predictive density of the variant reads given the totals and the training reads, allele over-dispersion %g",
                                  x$overdispersion$rho %||% NA_real_),
             od_all = sprintf("; lpd: predictive density of all counts given the training reads, allele over-dispersion %g, depth %g",
                              x$overdispersion$rho %||% NA_real_, x$overdispersion$v %||% NA_real_)),
      if (identical(s$score, "od_auto")) {
        sprintf(" (score od_auto: the variant reads alone when the allele over-dispersion is above %g)",
                od_refit_rho_floor)
      },
      ":\n", sep = "")
  print(tab, row.names = FALSE)
  if (score != "mean_loglik") {
    cat(switch(s$rule %||% "best",
               within_se = "Rule: the smallest C within one standard error (diff_se) of the best lpd\n",
               forward = paste("Rule: from the smallest C, one more while the lpd gains (step) more than",
                               "one standard error of the gain (step_se)\n"),
               best = "Rule: the best lpd\n"))
  }
  if (!is.null(x$rounds)) {
    r <- x$rounds
    cat(sprintf("Over-dispersion from the data, %d round%s (rho, v the chains fitted at; recommended C): %s\n",
                nrow(r), if (nrow(r) == 1L) "" else "s",
                paste(sprintf("%g, %g; %d", r$rho, r$v, r$recommended), collapse = " | ")))
  }
  cat(sprintf("Recommended: C = %d (%d subclone%s)\n", x$recommended,
              x$recommended - 1L, if (x$recommended == 2L) "" else "s"))
  if (!is.null(x$fit)) {
    d <- tarvex_diagnostics(x$fit)
    r <- if (any(!is.na(d$rhat))) max(d$rhat, na.rm = TRUE) else NA_real_
    od <- x$fit$settings$overdispersion
    # With the background alone (C = 1) every proportion is 1: nothing to check.
    cat(sprintf("Final fit on all reads: %s of %d draws; %s%s\n",
                counted(posterior::nchains(x$fit$draws), "chain"), posterior::niterations(x$fit$draws),
                if (x$recommended == 1L) "the background alone, no proportions to check"
                else if (is.na(r)) "largest R-hat of the proportions NA"
                else sprintf("largest R-hat of the proportions %.3f", r),
                if (is.null(od)) "" else sprintf("; effective counts at allele rho %g, depth v %g",
                                                 od$rho, od$v)))
  }
  invisible(x)
}
