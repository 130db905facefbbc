#' Summarise a tarvex fit
#'
#' Posterior summaries of the traced variables, with R-hat and bulk and
#' tail effective sample sizes from the `posterior` package; the subclone
#' proportions of every sample with intervals; and the posterior copy
#' numbers and variant copies.
#'
#' R-hat and the effective sample sizes of one chain are those of its two
#' halves (split R-hat); values of R-hat above about 1.01 say that the chain
#' has not yet settled.
#'
#' @param object A `tarvex_fit` from [tarvex_sample()].
#' @param probs Lower and upper probabilities of the intervals.
#' @param x A `summary.tarvex_fit`.
#' @param digits Significant digits to print.
#' @param ... Unused.
#' @return An object of class `summary.tarvex_fit`: a list with
#'   `variables` (a data frame with one row per traced variable: mean, sd,
#'   the two quantiles, `rhat`, `ess_bulk`, `ess_tail`), `proportions` (one
#'   row per sample and column: `sample`, `column`, `mean`, `lower`,
#'   `upper`, `rhat`, `ess_bulk`), `copy_numbers` (for every subclone, the
#'   share of loci whose most frequent copy number is 0, 1, ..., Q),
#'   `L_mode`, `Z_mode`, and `certainty` (the mean posterior frequency of
#'   the most frequent value of `L` and of `Z` per subclone).
#' @examples
#' sim <- simulate_tarvex(S = 30, T = 2, C = 3, seed = 1)
#' fit <- tarvex_sample(sim, C = 3, n_iter = 40, burn = 20, seed = 2,
#'                      progress = FALSE)
#' s <- summary(fit)
#' s$proportions
#' @export
summary.tarvex_fit <- function(object, probs = c(0.05, 0.95), ...) {
  if (!is.numeric(probs) || length(probs) != 2L || anyNA(probs) ||
      any(probs <= 0 | probs >= 1) || probs[1] >= probs[2]) {
    input_error("probs", "must be two increasing probabilities in (0, 1).", rlang::current_env())
  }
  # posterior caps the ESS of short, nearly independent chains and says so
  # each time; the capped value is what is reported.
  sm <- withCallingHandlers(
    posterior::summarise_draws(
      object$draws, "mean", "sd",
      ~posterior::quantile2(.x, probs = probs),
      "rhat", "ess_bulk", "ess_tail"
    ),
    warning = function(w) {
      if (grepl("ESS has been capped", conditionMessage(w), fixed = TRUE)) {
        invokeRestart("muffleWarning")
      }
    }
  )
  sm <- as.data.frame(lapply(sm, function(x) {
    if (is.numeric(x)) as.numeric(unclass(x)) else as.character(x)
  }), stringsAsFactors = FALSE)
  qn <- paste0("q", format(100 * probs, trim = TRUE, drop0trailing = TRUE))
  names(sm)[4:5] <- qn
  C <- object$settings$C
  T <- length(object$samples)
  is_w <- startsWith(sm$variable, "w[")
  idx <- do.call(rbind, lapply(strsplit(gsub("w\\[|\\]", "", sm$variable[is_w]), ","),
                               as.integer))
  props <- data.frame(
    sample = object$samples[idx[, 1]],
    column = column_names(C)[idx[, 2] + 1L],
    mean = sm$mean[is_w], lower = sm[[qn[1]]][is_w], upper = sm[[qn[2]]][is_w],
    rhat = sm$rhat[is_w], ess_bulk = sm$ess_bulk[is_w],
    stringsAsFactors = FALSE
  )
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
    variables = sm, proportions = props, copy_numbers = cn,
    L_mode = object$L_mode, Z_mode = object$Z_mode,
    certainty = list(L = cert(object$L_prob), Z = cert(object$Z_prob)),
    probs = probs, dims = c(S = nrow(object$L_mode), T = T, C = C, Q = Q),
    settings = object$settings, n_draws = posterior::ndraws(object$draws)
  ), class = "summary.tarvex_fit")
}

#' @rdname summary.tarvex_fit
#' @export
print.summary.tarvex_fit <- function(x, digits = 3, ...) {
  d <- x$dims
  cat(sprintf("tarvex fit: %d loci, %d samples, %d subclones (copy numbers 0..%d)\n",
              d[["S"]], d[["T"]], d[["C"]] - 1L, d[["Q"]]))
  cat(sprintf("%d draws kept from %d sweeps after %d of burn-in (thin %d)\n\n",
              x$n_draws, x$settings$n_iter, x$settings$burn, x$settings$thin))
  pr <- x$proportions
  lab <- sprintf("%.*f [%.*f, %.*f]", digits, pr$mean, digits, pr$lower, digits, pr$upper)
  tab <- matrix(lab, nrow = length(unique(pr$sample)),
                dimnames = list(unique(pr$sample), unique(pr$column)))
  cat(sprintf("Proportions: posterior mean [%s%%, %s%%]\n",
              format(100 * x$probs[1]), format(100 * x$probs[2])))
  print(noquote(tab))
  cat("\n")
  v <- x$variables[!startsWith(x$variables$variable, "w["), ]
  rownames(v) <- v$variable
  v$variable <- NULL
  v[] <- lapply(v, signif, digits = digits)
  print(v)
  if (nrow(x$copy_numbers)) {
    cat("\nShare of loci by posterior copy number\n")
    print(round(x$copy_numbers, digits))
    cat("\nMean posterior frequency of the chosen value\n")
    print(round(rbind(L = x$certainty$L, Z = x$certainty$Z), digits))
  }
  if (any(x$variables$rhat > 1.05, na.rm = TRUE)) {
    cat("\nSome R-hat values exceed 1.05: run the chain longer.\n")
  }
  invisible(x)
}
