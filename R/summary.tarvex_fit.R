#' Summarise a tarvex fit
#'
#' Posterior summaries of the traced variables, with R-hat and bulk and
#' tail effective sample sizes from the `posterior` package over all
#' chains; the tumour purity and the subclone proportions of every sample
#' with intervals; and the posterior copy numbers and variant copies.
#'
#' The background column of the model is the sample's normal cells: two
#' copies of every locus and no variant (the few variant reads they give
#' are errors, at the rate `p0`).  The tumour purity of a sample is the
#' share of its cells outside that column, `1 - w[t, 0]`, summarised draw by
#' draw.
#'
#' R-hat and the effective sample sizes of one chain are those of its two
#' halves (split R-hat); values of R-hat above about 1.01 say that the
#' chains have not yet settled.
#'
#' @param object A `tarvex_fit` from [tarvex_sample()].
#' @param level Probability of the central intervals (0.9: from the 5% to
#'   the 95% quantile).
#' @param x A `summary.tarvex_fit`.
#' @param digits Significant digits to print.
#' @param ... Unused; any other argument is an error.
#' @return An object of class `summary.tarvex_fit`: a list with
#'   `purity` (one row per sample: `sample`, `mean`, `lower<L>`,
#'   `upper<L>` for the `L`% interval, `rhat`, `ess_bulk`, `ess_tail`),
#'   `proportions` (one row per sample and column, samples varying fastest:
#'   `sample`, `column`, `mean`, `lower<L>`, `upper<L>`, `rhat`,
#'   `ess_bulk`, `ess_tail`), `variables` (one row per traced variable:
#'   `variable`, `mean`, `sd`, `lower<L>`, `upper<L>`, `rhat`, `ess_bulk`,
#'   `ess_tail`), `copy_numbers` (for every subclone, the share of loci whose
#'   most probable copy number is 0, 1, ..., Q), `L_mode`, `Z_mode`,
#'   `certainty` (the mean posterior probability of the most probable value
#'   of `L` and of `Z` per subclone) and `level`.
#' @examples
#' sim <- simulate_tarvex(S = 30, T = 2, C = 3, seed = 1)
#' fit <- tarvex_sample(sim, C = 3, n_iter = 40, burn = 20, seed = 2,
#'                      progress = FALSE)
#' s <- summary(fit)
#' s$purity
#' s$proportions
#' @export
summary.tarvex_fit <- function(object, level = 0.9, ...) {
  call <- rlang::current_env()
  check_no_dots(..., call = call,
                hint = "the intervals are set by `level`, the probability of a central interval.")
  level <- check_level(level, call)
  C <- object$settings$C
  T <- length(object$samples)
  lv <- level_label(level)
  sm <- summarise_fit_draws(object$draws, level)
  is_w <- startsWith(sm$variable, "w[")
  idx <- do.call(rbind, lapply(strsplit(gsub("w\\[|\\]", "", sm$variable[is_w]), ","),
                               as.integer))
  props <- data.frame(sample = object$samples[idx[, 1]],
                      column = column_names(C)[idx[, 2] + 1L],
                      sm[is_w, -1L], stringsAsFactors = FALSE, check.names = FALSE)
  props$sd <- NULL
  rownames(props) <- NULL

  a <- unclass(posterior::as_draws_array(object$draws))
  pur <- 1 - a[, , sprintf("w[%d,0]", seq_len(T)), drop = FALSE]
  dimnames(pur)[[3]] <- sprintf("purity[%d]", seq_len(T))
  ps <- summarise_fit_draws(posterior::as_draws_array(pur), level)
  purity <- data.frame(sample = object$samples, ps[, -1L], stringsAsFactors = FALSE,
                       check.names = FALSE)
  purity$sd <- NULL
  rownames(purity) <- NULL

  Q <- object$settings$Q
  sub <- seq_len(C)[-1L]
  cn <- matrix(0, length(sub), Q + 1L,
               dimnames = list(column_names(C)[sub], paste0("CN", 0:Q)))
  for (j in seq_along(sub)) {
    cn[j, ] <- tabulate(object$L_mode[, sub[j]] + 1, Q + 1L) / nrow(object$L_mode)
  }
  cert <- function(prob) {
    if (!length(sub)) return(numeric(0))
    stats::setNames(apply(prob[, sub, , drop = FALSE], 2L,
                          function(m) mean(apply(m, 1L, max))),
                    column_names(C)[sub])
  }
  structure(list(
    purity = purity, proportions = props, variables = sm, copy_numbers = cn,
    L_mode = object$L_mode, Z_mode = object$Z_mode,
    certainty = list(L = cert(object$L_prob), Z = cert(object$Z_prob)),
    level = level, dims = c(S = nrow(object$L_mode), T = T, C = C, Q = Q),
    settings = object$settings, n_draws = posterior::ndraws(object$draws),
    n_chains = posterior::nchains(object$draws)
  ), class = "summary.tarvex_fit")
}

# Mean, sd, the central interval at `level` (columns lower<L>, upper<L>),
# R-hat and the effective sample sizes of every variable of a draws object.
summarise_fit_draws <- function(draws, level) {
  probs <- c((1 - level) / 2, (1 + level) / 2)
  sm <- summarise_draws_quietly(
    draws, "mean", "sd", ~stats::setNames(posterior::quantile2(.x, probs = probs),
                                          c("lower", "upper")),
    "rhat", "ess_bulk", "ess_tail"
  )
  sm <- as.data.frame(lapply(sm, function(x) {
    if (is.numeric(x)) as.numeric(unclass(x)) else as.character(x)
  }), stringsAsFactors = FALSE)
  lv <- level_label(level)
  names(sm)[match(c("lower", "upper"), names(sm))] <- paste0(c("lower", "upper"), lv)
  sm
}

#' @rdname summary.tarvex_fit
#' @export
print.summary.tarvex_fit <- function(x, digits = 3, ...) {
  d <- x$dims
  lv <- level_label(x$level)
  lo <- paste0("lower", lv)
  hi <- paste0("upper", lv)
  cat(sprintf("tarvex fit: %d loci, %d samples, %d subclones (copy numbers 0..%d)\n",
              d[["S"]], d[["T"]], d[["C"]] - 1L, d[["Q"]]))
  cat(sprintf("%d draws from %d chain%s, each %d sweeps after %d of burn-in (thin %d)\n\n",
              x$n_draws, x$n_chains, if (x$n_chains == 1L) "" else "s",
              x$settings$n_iter, x$settings$burn, x$settings$thin))
  fmt <- function(m, l, u) sprintf("%.*f [%.*f, %.*f]", digits, m, digits, l, digits, u)
  cat(sprintf("Tumour purity (share of cells outside the background): mean [%s%% interval]\n", lv))
  pu <- x$purity
  print(noquote(matrix(fmt(pu$mean, pu[[lo]], pu[[hi]]), ncol = 1L,
                       dimnames = list(pu$sample, "purity"))))
  cat("\n")
  pr <- x$proportions
  tab <- matrix(fmt(pr$mean, pr[[lo]], pr[[hi]]), nrow = length(unique(pr$sample)),
                dimnames = list(unique(pr$sample), unique(pr$column)))
  cat(sprintf("Proportions of the columns: mean [%s%% interval]\n", lv))
  print(noquote(tab))
  cat("The background column is the normal cells of each sample: two copies of every locus,\n",
      "no variant (their variant reads are errors at the rate p0).\n\n", sep = "")
  v <- x$variables[!startsWith(x$variables$variable, "w["), ]
  rownames(v) <- v$variable
  v$variable <- NULL
  v[] <- lapply(v, signif, digits = digits)
  print(v)
  if (nrow(x$copy_numbers)) {
    cat("\nShare of loci by most probable copy number\n")
    print(round(x$copy_numbers, digits))
    cat("\nMean posterior probability of the most probable value\n")
    print(round(rbind(L = x$certainty$L, Z = x$certainty$Z), digits))
  }
  rh <- c(x$variables$rhat, x$purity$rhat)
  if (any(rh > rhat_limit, na.rm = TRUE)) {
    cat(sprintf("\nSome R-hat values exceed %.2f: run the chains longer.\n", rhat_limit))
  }
  invisible(x)
}
