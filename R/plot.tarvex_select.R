#' Plot the held-out log-likelihood against the number of columns
#'
#' Draws, for every candidate number of columns `C`, the held-out
#' log-likelihood of every chain (points), their mean (line) with one
#' standard error either side (bars), and marks the recommended `C`.
#'
#' @param x A `tarvex_select` from [tarvex_select()].
#' @param truth Optional true number of columns (of simulated data), marked
#'   with a dashed line.
#' @param ... Passed to [graphics::plot()].
#' @return `x`, invisibly.
#' @examples
#' sim <- simulate_tarvex(S = 30, T = 2, C = 3, seed = 1)
#' sel <- tarvex_select(sim, C = 2:4, chains = 2, n_iter = 20, burn = 20,
#'                      seed = 1)
#' plot(sel, truth = 3)
#' @export
plot.tarvex_select <- function(x, truth = NULL, ...) {
  tab <- x$table
  b <- x$by_C
  se <- ifelse(is.na(b$se), 0, b$se)
  ylim <- range(tab$loglik_test, b$mean - se, b$mean + se)
  graphics::plot(tab$C, tab$loglik_test, pch = 1, col = "grey40", xaxt = "n",
                 ylim = ylim, xlab = "C (columns, background included)",
                 ylab = "held-out log-likelihood",
                 main = "Held-out log-likelihood by number of columns", ...)
  graphics::axis(1, at = b$C, labels = sprintf("%d\n(%d sub.)", b$C, b$subclones),
                 padj = 0.5)
  graphics::lines(b$C, b$mean, type = "b", pch = 19, lwd = 2)
  ok <- se > 0
  if (any(ok)) {
    graphics::arrows(b$C[ok], b$mean[ok] - se[ok], b$C[ok], b$mean[ok] + se[ok],
                     angle = 90, code = 3, length = 0.04)
  }
  best <- b$C == x$recommended
  graphics::points(b$C[best], b$mean[best], pch = 19, cex = 2, col = "firebrick")
  leg <- c("chain", "mean over chains", "recommended")
  lcol <- c("grey40", "black", "firebrick")
  lpch <- c(1, 19, 19)
  llty <- c(NA, 1, NA)
  if (!is.null(truth)) {
    graphics::abline(v = truth, lty = 2, col = "steelblue")
    leg <- c(leg, "truth")
    lcol <- c(lcol, "steelblue")
    lpch <- c(lpch, NA)
    llty <- c(llty, 2)
  }
  graphics::legend("bottomright", legend = leg, col = lcol, pch = lpch, lty = llty,
                   bty = "n", cex = 0.85)
  invisible(x)
}
