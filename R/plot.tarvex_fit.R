#' Plot a tarvex fit
#'
#' Four pictures of a fit, drawn with base graphics:
#' \describe{
#'   \item{`"trace"`}{the log posterior of every kept draw (and, on a second
#'     panel, the log-likelihood of the counts), against the sweep number;}
#'   \item{`"proportions"`}{the proportions of the background and of every
#'     subclone in every sample: posterior means with intervals;}
#'   \item{`"copy_numbers"`}{a heat map of the most frequent copy number of
#'     every locus (rows of the picture are subclones);}
#'   \item{`"genotypes"`}{the same for the variant copies.}
#' }
#'
#' @param x A `tarvex_fit` from [tarvex_sample()].
#' @param which Which pictures to draw; several are laid out side by side.
#' @param probs Lower and upper probabilities of the intervals.
#' @param ... Passed to the first [graphics::plot()] call of a trace.
#' @return `x`, invisibly.
#' @examples
#' sim <- simulate_tarvex(S = 30, T = 2, C = 3, seed = 1)
#' fit <- tarvex_sample(sim, C = 3, n_iter = 40, burn = 20, seed = 2,
#'                      progress = FALSE)
#' plot(fit, which = "proportions")
#' @export
plot.tarvex_fit <- function(x, which = c("trace", "proportions", "copy_numbers", "genotypes"),
                            probs = c(0.05, 0.95), ...) {
  choices <- c("trace", "loglik", "proportions", "copy_numbers", "genotypes")
  if (!is.character(which) || !length(which) || !all(which %in% choices)) {
    input_error("which", paste("must name pictures among:", paste(choices, collapse = ", ")),
                rlang::current_env())
  }
  if (length(which) > 1L) {
    nc <- ceiling(sqrt(length(which)))
    old <- graphics::par(mfrow = c(ceiling(length(which) / nc), nc))
    on.exit(graphics::par(old), add = TRUE)
  }
  for (w in which) {
    switch(w,
      trace = plot_trace(x, "log_post", "log posterior", ...),
      loglik = plot_trace(x, "loglik", "log-likelihood", ...),
      proportions = plot_proportions(x, probs),
      copy_numbers = plot_heatmap(x$L_mode, value_palette(x$settings$Q),
                                  "Posterior copy numbers"),
      genotypes = plot_heatmap(x$Z_mode, count_palette(x$settings$Q),
                               "Posterior variant copies")
    )
  }
  invisible(x)
}

plot_trace <- function(x, var, label, ...) {
  y <- as.vector(posterior::as_draws_matrix(x$draws)[, var])
  graphics::plot(x$iterations, y, type = "l", xlab = "sweep", ylab = label,
                 main = paste("Trace of the", label), col = "grey20", ...)
}

plot_proportions <- function(x, probs) {
  s <- summary(x, probs = probs)$proportions
  samples <- unique(s$sample)
  cols <- unique(s$column)
  T <- length(samples)
  C <- length(cols)
  pal <- column_palette(C)
  off <- if (C > 1L) seq(-0.3, 0.3, length.out = C) else 0
  xpos <- match(s$sample, samples) + off[match(s$column, cols)]
  graphics::plot(xpos, s$mean, ylim = c(0, 1), xlim = c(0.5, T + 0.5), xaxt = "n",
                 pch = 19, col = pal[match(s$column, cols)], xlab = "",
                 ylab = "proportion", main = "Proportions per sample")
  graphics::segments(xpos, s$lower, xpos, s$upper, col = pal[match(s$column, cols)], lwd = 2)
  graphics::axis(1, at = seq_len(T), labels = samples, las = if (T > 4) 2 else 1)
  graphics::legend("topright", legend = cols, col = pal, pch = 19, bty = "n", cex = 0.8)
}

plot_heatmap <- function(mode, pal, main) {
  Q <- length(pal) - 1L
  C <- ncol(mode)
  if (C < 2L) {
    graphics::plot.new()
    graphics::title(main = main, sub = "no subclone columns")
    return(invisible())
  }
  m <- mode[, -1L, drop = FALSE]
  old <- graphics::par(mar = pmax(graphics::par("mar"), c(0, 6.5, 4.5, 0)))
  on.exit(graphics::par(old), add = TRUE)
  graphics::image(seq_len(nrow(m)), seq_len(ncol(m)), m, zlim = c(-0.5, Q + 0.5),
                  breaks = seq(-0.5, Q + 0.5, by = 1), col = pal, xlab = "locus",
                  ylab = "", yaxt = "n", main = main)
  graphics::axis(2, at = seq_len(ncol(m)), labels = colnames(m) %||% seq_len(ncol(m)),
                 las = 1, cex.axis = 0.8)
  graphics::legend("topright", legend = 0:Q, fill = pal, bty = "n", horiz = TRUE,
                   cex = 0.7, inset = c(0, -0.12), xpd = TRUE)
}

# Variant copies 0..Q: white for none, darker for more.
count_palette <- function(Q) {
  grDevices::colorRampPalette(c("#F7F7F7", "#3F007D"))(Q + 1L)
}

# One colour per column: grey for the background, distinct hues for the
# subclones.
column_palette <- function(C) {
  c("grey45", if (C > 1L) grDevices::hcl.colors(C - 1L, "Dark 3"))
}

# Copy numbers 0..Q: blue below 2, white at 2, red above.
value_palette <- function(Q) {
  low <- grDevices::colorRampPalette(c("#2166AC", "#F7F7F7"))(3)
  high <- grDevices::colorRampPalette(c("#F7F7F7", "#B2182B"))(max(2L, Q - 1L))
  c(low, high[-1L])[seq_len(Q + 1L)]
}
