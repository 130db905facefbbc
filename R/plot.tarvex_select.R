#' Plot the held-out log-likelihood against the number of columns
#'
#' Draws, for every candidate number of columns `C`, the held-out
#' log-likelihood of every chain (open points), their mean (line and filled
#' points) with one standard error either side (bars), and marks the
#' recommended `C`.
#'
#' @param x A `tarvex_select` from [tarvex_select()].
#' @param truth Optional true number of columns (of simulated data), marked
#'   with a dashed line.
#' @param draw Draw the picture on the current device (`FALSE`: only
#'   return it).
#' @param ... Unused.
#' @return The picture, a `ggplot` object, invisibly.
#' @examples
#' sim <- simulate_tarvex(S = 30, T = 2, C = 3, seed = 1)
#' sel <- tarvex_select(sim, C = 2:4, chains = 2, n_iter = 20, burn = 20,
#'                      seed = 1)
#' plot(sel, truth = 3)
#' @export
plot.tarvex_select <- function(x, truth = NULL, draw = TRUE, ...) {
  call <- rlang::current_env()
  check_no_dots(..., call = call, hint = "see ?plot.tarvex_select.")
  draw <- check_flag(draw, "draw", call)
  tab <- x$table
  b <- x$by_C
  b$se0 <- ifelse(is.na(b$se), 0, b$se)
  b$what <- ifelse(b$C == x$recommended, "recommended", "mean over chains")
  chains <- data.frame(C = tab$C, loglik = tab$loglik_test, what = "chain")
  # Only the keys the picture has: with one candidate there is no
  # "mean over chains" point, and a legend of three shapes would not fit.
  keys <- intersect(c("chain", "mean over chains", "recommended"), c("chain", b$what))
  colours <- c(chain = "grey45", "mean over chains" = "black", recommended = "firebrick")
  p <- ggplot2::ggplot(b, ggplot2::aes(C, mean)) +
    ggplot2::geom_point(data = chains, ggplot2::aes(C, loglik, colour = what), shape = 1,
                        size = 2) +
    (if (nrow(b) > 1L) ggplot2::geom_line(linewidth = 0.7)) +
    ggplot2::geom_errorbar(data = b[b$se0 > 0, , drop = FALSE],
                           ggplot2::aes(ymin = mean - se0, ymax = mean + se0), width = 0.08) +
    ggplot2::geom_point(ggplot2::aes(colour = what, size = what)) +
    ggplot2::scale_colour_manual(values = colours, breaks = keys, name = NULL,
                                 guide = ggplot2::guide_legend(override.aes = list(shape = ifelse(keys == "chain", 1, 19)))) +
    ggplot2::scale_size_manual(values = c("mean over chains" = 2.2, recommended = 4.5),
                               guide = "none") +
    ggplot2::scale_x_continuous(breaks = b$C,
                                labels = sprintf("%d\n(%d sub.)", b$C, b$subclones)) +
    ggplot2::labs(x = "C (columns, background included)", y = "held-out log-likelihood",
                  title = "Held-out log-likelihood by number of columns",
                  subtitle = "bars: one standard error of the mean over chains") +
    picture_theme()
  if (!is.null(truth)) {
    p <- p + ggplot2::geom_vline(data = data.frame(truth = truth),
                                 ggplot2::aes(xintercept = truth, linetype = "truth"),
                                 colour = "steelblue") +
      ggplot2::scale_linetype_manual(values = c(truth = 2), name = NULL)
  }
  if (draw) print(p)
  invisible(p)
}
