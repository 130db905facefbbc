#' Print a tarvex fit
#'
#' Shows the size of the model and of the run, the posterior mean
#' proportions of every sample and the range of the log posterior.
#'
#' @param x A `tarvex_fit` from [tarvex_sample()].
#' @param digits Digits of the proportions.
#' @param ... Unused.
#' @return `x`, invisibly.
#' @examples
#' sim <- simulate_tarvex(S = 20, T = 2, C = 2, seed = 1)
#' fit <- tarvex_sample(sim, C = 2, n_iter = 20, burn = 10, seed = 1,
#'                      progress = FALSE)
#' print(fit)
#' @export
print.tarvex_fit <- function(x, digits = 3, ...) {
  s <- x$settings
  cat(sprintf("tarvex fit: %d loci, %d samples, %d subclones; %d draws (burn %d, thin %d%s)\n",
              nrow(x$L_mode), length(x$samples), s$C - 1L,
              posterior::ndraws(x$draws), s$burn, s$thin,
              if (is.null(s$seed)) "" else paste0(", seed ", s$seed)))
  dm <- posterior::as_draws_matrix(x$draws)
  T <- length(x$samples)
  w <- matrix(colMeans(dm[, seq_len(T * s$C), drop = FALSE]), T, s$C,
              dimnames = list(x$samples, column_names(s$C)))
  cat("Posterior mean proportions:\n")
  print(round(w, digits))
  lp <- as.vector(dm[, "log_post"])
  cat(sprintf("log posterior: last %.6g, range [%.6g, %.6g]\n",
              lp[length(lp)], min(lp), max(lp)))
  invisible(x)
}
