#' Pictures of a tarvex fit
#'
#' Six pictures of a fit, drawn with `ggplot2` and returned as `ggplot`
#' objects (to add layers and themes to, or to save with
#' [ggplot2::ggsave()]):
#' \describe{
#'   \item{`"proportions"`}{one stacked bar per sample: the posterior mean
#'     proportion of every subclone and of the background (the normal
#'     cells), with the interval of every boundary between two segments;
#'     the boundary before the background is the tumour purity.  More than
#'     50 samples are laid out in panels of 50.}
#'   \item{`"trace"`}{the proportions of every column and the log-likelihood
#'     of the counts against the sweep, one line per chain; of more than
#'     six samples, the six whose proportions have the largest R-hat.}
#'   \item{`"copy_numbers"`, `"genotypes"`}{the most probable copy number and
#'     number of variant copies of every variant in every subclone, along
#'     the genome: variants in chromosome and position order, one panel per
#'     chromosome (the data's order when positions are unknown).}
#'   \item{`"ccf"`}{the cancer cell fractions of the variants in two
#'     samples against each other, for every pair of the first four
#'     samples, coloured by the set of subclones that carry the variant
#'     (a histogram for a single sample); with intervals when there are at
#'     most 300 variants.}
#'   \item{`"vaf"`}{the observed variant allele fraction of every variant
#'     against its posterior predictive mean, per sample (all samples in one
#'     panel when there are more than twelve), marking the counts outside
#'     the central binomial range of their prediction.}
#'   \item{`"tree"`}{the consensus tree of the subclones ([tarvex_tree()])
#'     drawn from the root (the background) down, every edge labelled with
#'     its posterior probability, every node with its mean proportion in
#'     each sample (the range over the samples when there are more than
#'     four) and the number of variants that first appear on it; inferred
#'     ancestors, absent from the samples, are drawn hollow on dashed
#'     edges.}
#' }
#'
#' @param x A `tarvex_fit` from [tarvex_sample()].
#' @param type Which picture.
#' @param level Probability of the intervals.
#' @param draw Draw the picture on the current device (`FALSE`: only
#'   return it).
#' @param ... Unused.
#' @param which Older form: names of pictures (also `"loglik"`, drawn as
#'   the trace) to draw one after the other on the current device.
#' @return The picture, a `ggplot` object, invisibly; with `which`, `x`
#'   invisibly.
#' @examples
#' sim <- simulate_tarvex(S = 30, T = 2, C = 3, seed = 1)
#' fit <- tarvex_sample(sim, C = 3, n_iter = 60, burn = 40, seed = 2,
#'                      progress = FALSE)
#' plot(fit, type = "proportions")
#' p <- plot(fit, type = "ccf", draw = FALSE)
#' @export
plot.tarvex_fit <- function(x, type = c("proportions", "trace", "copy_numbers",
                                        "genotypes", "ccf", "vaf", "tree"),
                            level = 0.9, draw = TRUE, ..., which = NULL) {
  call <- rlang::current_env()
  check_no_dots(..., call = call, hint = "see ?plot.tarvex_fit.")
  level <- check_level(level, call)
  if (!is.null(which)) {
    old <- c("trace", "loglik", "proportions", "copy_numbers", "genotypes", "ccf", "vaf", "tree")
    if (!is.character(which) || !length(which) || !all(which %in% old)) {
      input_error("which", paste("must name pictures among:", paste(old, collapse = ", ")), call)
    }
    for (w in unique(sub("^loglik$", "trace", which))) print(fit_picture(x, w, level))
    return(invisible(x))
  }
  types <- eval(formals(sys.function())$type)
  # The default (every type) draws the first; a choice is one type.
  if (missing(type)) type <- types[1]
  if (!is.character(type) || length(type) != 1L || !type %in% types) {
    input_error("type", paste("must be one of:", paste(types, collapse = ", ")), call)
  }
  draw <- check_flag(draw, "draw", call)
  p <- fit_picture(x, type[1], level)
  if (draw) print(p)
  invisible(p)
}

# A picture that says there is nothing to draw, and why.
picture_empty <- function(title, why) {
  ggplot2::ggplot() +
    ggplot2::annotate("text", x = 0, y = 0, label = why, size = 4) +
    ggplot2::labs(title = title) + ggplot2::theme_void() +
    ggplot2::theme(plot.title = ggplot2::element_text(face = "bold"))
}

# ---- proportions -----------------------------------------------------------

# Samples per panel of the proportions picture.
prop_block <- 50L

picture_proportions <- function(fit, level) {
  C <- fit$settings$C
  T <- length(fit$samples)
  W <- weight_draws(fit)
  stack <- c(seq_len(C)[-1L], 1L)             # subclones first, background last
  cols <- column_names(C)
  probs <- c((1 - level) / 2, (1 + level) / 2)
  seg <- list()
  edge <- list()
  for (t in seq_len(T)) {
    cum <- t(apply(matrix(W[, t, stack], dim(W)[1]), 1L, cumsum))
    if (C == 1L) cum <- t(cum)
    m <- colMeans(cum)
    seg[[t]] <- data.frame(t = t, column = cols[stack], from = c(0, m[-C]), to = m)
    if (C > 1L) {
      q <- apply(cum[, -C, drop = FALSE], 2L, stats::quantile, probs = probs, names = FALSE)
      edge[[t]] <- data.frame(t = t, mid = m[-C], lo = q[1, ], hi = q[2, ],
                              purity = seq_len(C - 1L) == C - 1L)
    }
  }
  seg <- do.call(rbind, seg)
  label_of <- function(t) factor(fit$samples[t], levels = rev(unique(fit$samples)))
  seg$sample <- label_of(seg$t)
  seg$column <- factor(seg$column, levels = cols[stack])
  seg$block <- block_label(seg$t, T)
  pal <- stats::setNames(column_palette(C), cols)
  p <- ggplot2::ggplot(seg) +
    ggplot2::geom_tile(ggplot2::aes(x = (from + to) / 2, width = to - from, y = sample,
                                    fill = column), height = 0.75, colour = "white",
                       linewidth = 0.2) +
    ggplot2::scale_fill_manual(values = pal[cols[stack]], name = NULL,
                               labels = function(l) ifelse(l == "background",
                                                           "background (normal cells)", l)) +
    ggplot2::scale_x_continuous(limits = c(0, 1.0001), breaks = seq(0, 1, 0.25),
                                expand = ggplot2::expansion(mult = c(0, 0.01))) +
    ggplot2::labs(x = "share of the sample's cells", y = NULL,
                  title = "Proportions of the subclones and the background per sample",
                  subtitle = sprintf(paste0("bars: posterior means; marks: %s%% intervals of ",
                                            "the boundaries\n(the boundary before the ",
                                            "background is the tumour purity)"),
                                     level_label(level))) +
    picture_theme()
  if (length(edge)) {
    edge <- do.call(rbind, edge)
    edge$sample <- label_of(edge$t)
    edge$block <- block_label(edge$t, T)
    p <- p + ggplot2::geom_errorbarh(data = edge,
                                     ggplot2::aes(y = sample, xmin = lo, xmax = hi),
                                     height = 0.35, linewidth = 0.45, colour = "black")
  }
  if (T > prop_block) {
    p <- p + ggplot2::facet_wrap(~block, nrow = 1L, scales = "free_y") +
      ggplot2::theme(strip.text = ggplot2::element_blank())
  }
  p
}

block_label <- function(t, T) {
  b <- (t - 1L) %/% prop_block
  factor(b, levels = unique(sort(b)))
}

# ---- trace -----------------------------------------------------------------

picture_trace <- function(fit, max_samples = 6L) {
  C <- fit$settings$C
  T <- length(fit$samples)
  a <- unclass(posterior::as_draws_array(fit$draws))
  n_it <- dim(a)[1]
  n_ch <- dim(a)[2]
  # the sweep numbers of the kept draws, the same in every chain (the fit
  # lists them chain after chain)
  sweep <- if (length(fit$iterations) %in% c(n_it, n_it * n_ch)) {
    fit$iterations[seq_len(n_it)]
  } else {
    seq_len(n_it)
  }
  shown <- seq_len(T)
  if (T > max_samples) {
    rh <- vapply(sprintf("w[%d,%d]", rep(seq_len(T), C), rep(seq_len(C) - 1L, each = T)),
                 function(v) posterior::rhat(a[, , v]), 0)
    worst <- apply(matrix(replace(rh, is.na(rh), 0), T), 1L, max)
    shown <- sort(order(worst, decreasing = TRUE)[seq_len(max_samples)])
  }
  vars <- c(sprintf("w[%d,%d]", rep(shown, each = C), rep(seq_len(C) - 1L, length(shown))),
            "loglik")
  panel <- c(sprintf("%s: %s", rep(fit$samples[shown], each = C),
                     rep(column_names(C), length(shown))), "log-likelihood of the counts")
  d <- data.frame(sweep = rep(sweep, n_ch * length(vars)),
                  chain = factor(rep(rep(seq_len(n_ch), each = n_it), length(vars))),
                  panel = factor(rep(panel, each = n_it * n_ch), levels = panel),
                  value = as.vector(a[, , vars, drop = FALSE]))
  sub <- if (T > max_samples) {
    sprintf("proportions of the %d samples (of %d) with the largest R-hat; one line per chain",
            max_samples, T)
  } else "proportions of every column, and the log-likelihood; one line per chain"
  ggplot2::ggplot(d, ggplot2::aes(sweep, value, colour = chain, group = chain)) +
    ggplot2::geom_line(linewidth = 0.3, alpha = 0.8) +
    ggplot2::facet_wrap(~panel, ncol = C, scales = "free_y") +
    ggplot2::scale_colour_manual(values = chain_palette(n_ch), guide = if (n_ch > 1L) "legend" else "none") +
    ggplot2::labs(x = "sweep", y = NULL, title = "Traces of the kept draws", subtitle = sub) +
    picture_theme()
}

chain_palette <- function(n) {
  if (n == 1L) "grey20" else grDevices::hcl.colors(n, "Dark 3")
}

# ---- along the genome ------------------------------------------------------

# Variants in genome order: `order` (indices into the data) and for every
# one its chromosome panel (NA without positions).
genome_layout <- function(fit) {
  vc <- variant_columns(fit)
  if (is.null(vc$chrom)) {
    return(list(order = seq_len(nrow(vc)), chrom = rep(NA_character_, nrow(vc)), known = FALSE))
  }
  lev <- chrom_order(vc$chrom)
  o <- order(match(vc$chrom, lev), vc$pos, seq_len(nrow(vc)))
  list(order = o, chrom = factor(vc$chrom[o], levels = lev), known = TRUE)
}

picture_genome <- function(fit, what) {
  C <- fit$settings$C
  Q <- fit$settings$Q
  title <- if (what == "L") "Copy numbers along the genome" else "Variant copies along the genome"
  if (C < 2L) return(picture_empty(title, "no subclone columns in this fit"))
  mode <- if (what == "L") fit$L_mode else fit$Z_mode
  g <- genome_layout(fit)
  S <- length(g$order)
  K <- C - 1L
  sub <- column_names(C)[-1L]
  x <- if (g$known) stats::ave(seq_len(S), g$chrom, FUN = seq_along) else seq_len(S)
  d <- data.frame(x = rep(x, K),
                  subclone = factor(rep(sub, each = S), levels = rev(sub)),
                  value = factor(as.vector(mode[g$order, -1L, drop = FALSE]), levels = 0:Q))
  if (g$known) d$chrom <- rep(g$chrom, K)
  pal <- stats::setNames(if (what == "L") value_palette(Q) else count_palette(Q), 0:Q)
  p <- ggplot2::ggplot(d, ggplot2::aes(x, subclone, fill = value)) +
    ggplot2::geom_raster() +
    ggplot2::scale_fill_manual(values = pal, drop = FALSE,
                               name = if (what == "L") "most probable copy number"
                                      else "most probable number of variant copies",
                               guide = ggplot2::guide_legend(nrow = 1L)) +
    ggplot2::scale_x_continuous(expand = c(0, 0), breaks = NULL) +
    ggplot2::scale_y_discrete(expand = c(0, 0)) +
    ggplot2::labs(y = NULL, title = title,
                  subtitle = "the background (normal cells) has two copies and no variant everywhere; not drawn") +
    picture_theme() +
    ggplot2::theme(panel.spacing.x = grid::unit(1, "pt"),
                   panel.border = ggplot2::element_rect(colour = "grey60", fill = NA,
                                                        linewidth = 0.2))
  if (g$known) {
    n_chr <- nlevels(droplevels(g$chrom))
    p <- p + ggplot2::facet_grid(. ~ chrom, scales = "free_x", space = "free_x") +
      ggplot2::labs(x = sprintf("%d variants in chromosome and position order (panel widths follow the number of variants)", S))
    if (n_chr > 8L) {
      p <- p + ggplot2::theme(strip.text.x = ggplot2::element_text(angle = 90, size = 8))
    }
  } else {
    p <- p + ggplot2::labs(x = sprintf("%d variants in the order of the data (no positions known)", S))
  }
  p
}

# ---- cancer cell fractions ---------------------------------------------------

# Sets shown in their own colour; the rest are "other".
max_sets <- 8L

picture_ccf <- function(fit, level, max_samples = 4L) {
  C <- fit$settings$C
  title <- "Cancer cell fractions of the variants"
  if (C < 2L) return(picture_empty(title, "no subclone columns in this fit"))
  v <- tarvex_variants(fit, level)
  lv <- level_label(level)
  T <- length(fit$samples)
  set <- v$carrying_set
  freq <- sort(table(set), decreasing = TRUE)
  keep <- names(freq)[seq_len(min(length(freq), max_sets))]
  set <- ifelse(set %in% keep, set, "other")
  lev <- c(setdiff(keep, "none"), if ("other" %in% set) "other", if ("none" %in% keep) "none")
  set <- factor(set, levels = lev)
  pal <- set_palette(lev)
  smp <- fit$samples
  get <- function(stat, t) v[[paste0(stat, "_", smp[t])]]
  legend_title <- "carried by (S1 = subclone1, ...)"
  if (T == 1L) {
    d <- data.frame(ccf = get("ccf_mean", 1L), set = set)
    return(ggplot2::ggplot(d, ggplot2::aes(ccf, fill = set)) +
      ggplot2::geom_histogram(binwidth = 0.02, boundary = 0, closed = "left") +
      ggplot2::scale_fill_manual(values = pal, name = legend_title, drop = FALSE) +
      ggplot2::coord_cartesian(xlim = c(0, 1)) +
      ggplot2::labs(x = sprintf("cancer cell fraction in %s (posterior mean)", smp[1]),
                    y = "variants", title = title) +
      picture_theme())
  }
  shown <- seq_len(min(T, max_samples))
  pairs <- utils::combn(shown, 2L)
  d <- do.call(rbind, lapply(seq_len(ncol(pairs)), function(k) {
    a <- pairs[1, k]
    b <- pairs[2, k]
    data.frame(pair = sprintf("x: %s, y: %s", smp[a], smp[b]),
               x = get("ccf_mean", a), y = get("ccf_mean", b),
               xlo = get(paste0("ccf_lower", lv), a), xhi = get(paste0("ccf_upper", lv), a),
               ylo = get(paste0("ccf_lower", lv), b), yhi = get(paste0("ccf_upper", lv), b),
               set = set, stringsAsFactors = FALSE)
  }))
  d$pair <- factor(d$pair, levels = unique(d$pair))
  S <- nrow(v)
  p <- ggplot2::ggplot(d, ggplot2::aes(x, y, colour = set))
  if (S <= 300L) {
    p <- p + ggplot2::geom_errorbar(ggplot2::aes(ymin = ylo, ymax = yhi), width = 0,
                                    alpha = 0.35, linewidth = 0.3) +
      ggplot2::geom_errorbarh(ggplot2::aes(xmin = xlo, xmax = xhi), height = 0,
                              alpha = 0.35, linewidth = 0.3)
  }
  sub <- paste0(if (T > max_samples) sprintf("the first %d of %d samples; ", max_samples, T) else "",
                "posterior means", if (S <= 300L) sprintf(" with %s%% intervals", lv) else "")
  # variants of one carrying set sit on top of each other: one point per
  # set and place (to 0.01), sized by the number of variants there
  d$gx <- round(d$x, 2)
  d$gy <- round(d$y, 2)
  g <- stats::aggregate(list(variants = rep(1, nrow(d))),
                        d[, c("pair", "set", "gx", "gy")], sum)
  p + ggplot2::geom_point(data = g, ggplot2::aes(gx, gy, colour = set, size = variants),
                          alpha = 0.75) +
    ggplot2::scale_size_area(max_size = 7, name = "variants") +
    ggplot2::facet_wrap(~pair, ncol = min(3L, ncol(pairs))) +
    ggplot2::scale_colour_manual(values = pal, name = legend_title, drop = FALSE,
                                 guide = ggplot2::guide_legend(override.aes = list(size = 3, alpha = 1))) +
    ggplot2::coord_equal(xlim = c(0, 1), ylim = c(0, 1)) +
    ggplot2::labs(x = "cancer cell fraction, first sample of the pair",
                  y = "cancer cell fraction, second sample", title = title, subtitle = sub) +
    picture_theme() + ggplot2::theme(legend.box = "vertical")
}

# Colours of carrying sets: grey for none and other, distinct hues for the rest.
set_palette <- function(lev) {
  pal <- stats::setNames(rep("grey60", length(lev)), lev)
  real <- setdiff(lev, c("none", "other"))
  if (length(real)) pal[real] <- grDevices::hcl.colors(max(2L, length(real)), "Dark 3")[seq_along(real)]
  if ("other" %in% lev) pal["other"] <- "grey35"
  pal
}

# ---- posterior predictive check of the allele fractions --------------------

picture_vaf <- function(fit, level, max_panels = 12L) {
  v <- tarvex_variants(fit, level)
  smp <- fit$samples
  T <- length(smp)
  probs <- c((1 - level) / 2, (1 + level) / 2)
  d <- do.call(rbind, lapply(seq_len(T), function(t) {
    N <- v[[paste0("depth_", smp[t])]]
    pr <- v[[paste0("vaf_pred_", smp[t])]]
    n <- (fit$data$reads %||% fit$data)$n[, t]
    inside <- n >= stats::qbinom(probs[1], N, pr) & n <= stats::qbinom(probs[2], N, pr)
    data.frame(sample = smp[t], pred = pr, obs = v[[paste0("vaf_", smp[t])]],
               fit = ifelse(inside, "inside", "outside"), stringsAsFactors = FALSE)
  }))
  d <- d[!is.na(d$obs), , drop = FALSE]
  d$sample <- factor(d$sample, levels = smp)
  d$fit <- factor(d$fit, levels = c("inside", "outside"))
  lv <- level_label(level)
  out_share <- mean(d$fit == "outside")
  many <- nrow(d) > 5000L
  p <- ggplot2::ggplot(d, ggplot2::aes(pred, obs, colour = fit)) +
    ggplot2::geom_abline(slope = 1, intercept = 0, colour = "grey50", linetype = 2) +
    ggplot2::geom_point(size = if (many) 0.5 else 1.2, alpha = if (many) 0.35 else 0.7) +
    ggplot2::scale_colour_manual(values = c(inside = "grey25", outside = "#D55E00"), drop = FALSE,
                                 name = sprintf("observed count, against the %s%% binomial\nrange of its prediction:", lv),
                                 guide = ggplot2::guide_legend(override.aes = list(size = 3, alpha = 1))) +
    ggplot2::coord_equal(xlim = c(0, 1), ylim = c(0, 1)) +
    ggplot2::labs(x = "predicted variant allele fraction (posterior mean)",
                  y = "observed variant allele fraction n / N",
                  title = "Observed against predicted allele fractions",
                  subtitle = sprintf("%.1f%% of the counts outside their %s%% range (about %.0f%% expected)",
                                     100 * out_share, lv, 100 * (1 - level))) +
    picture_theme()
  if (T <= max_panels) {
    p <- p + ggplot2::facet_wrap(~sample, ncol = min(4L, T))
  } else {
    p <- p + ggplot2::labs(subtitle = sprintf("all %d samples in one panel\n%.1f%% of the counts outside their %s%% range (about %.0f%% expected)",
                                              T, 100 * out_share, lv, 100 * (1 - level)))
  }
  p
}

# ---- palettes ----------------------------------------------------------------

# Variant copies 0..Q: light grey for none, darker purple for more.
count_palette <- function(Q) {
  c("#EBEBEB", grDevices::colorRampPalette(c("#BCBDDC", "#3F007D"))(max(1L, Q)))[seq_len(Q + 1L)]
}

# One colour per column: grey for the background, distinct hues for the
# subclones.
column_palette <- function(C) {
  c("grey70", if (C > 1L) grDevices::hcl.colors(max(2L, C - 1L), "Dark 3")[seq_len(C - 1L)])
}

# Copy numbers 0..Q: blue below 2, light grey at 2, red above.
value_palette <- function(Q) {
  high <- grDevices::colorRampPalette(c("#FCBBA1", "#99000D"))(max(1L, Q - 2L))
  c("#08519C", "#6BAED6", "#EBEBEB", high)[seq_len(Q + 1L)]
}

# ---- tree -------------------------------------------------------------------

# The consensus tree from the root down: leaves side by side in the order
# of the tree table, a parent above the middle of its children.
picture_tree <- function(fit, level) {
  tr <- suppressWarnings(tarvex_tree(fit, level = level))
  tt <- tr$tree
  m <- nrow(tt)
  kids <- split(seq_len(m), factor(match(tt$parent, tt$node), levels = seq_len(m)))
  x <- numeric(m)
  next_leaf <- 0
  place <- function(i) {
    k <- kids[[i]]
    if (!length(k)) {
      next_leaf <<- next_leaf + 1
      x[i] <<- next_leaf
    } else {
      for (j in k) place(j)
      x[i] <<- mean(range(x[k]))
    }
  }
  place(1L)
  wcols <- grep("^w_", names(tt), value = TRUE)
  T <- length(wcols)
  props <- vapply(seq_len(m), function(i) {
    if (tt$inferred[i]) return("absent")
    v <- unlist(tt[i, wcols])
    if (T > 4L) return(sprintf("w %.2f-%.2f", min(v), max(v)))
    paste(sprintf("%.2f", v), collapse = " / ")
  }, "")
  nodes <- data.frame(x = x, y = -tt$depth, inferred = tt$inferred,
                      label = ifelse(seq_len(m) == 1L, paste0("root (background)\n", props),
                                     sprintf("%s\n%s\n%d variants", tt$node, props,
                                             tt$n_variants)),
                      column = tt$node, stringsAsFactors = FALSE)
  edges <- data.frame(x = x[match(tt$parent[-1L], tt$node)], y = -tt$depth[match(tt$parent[-1L], tt$node)],
                      xend = x[-1L], yend = -tt$depth[-1L],
                      dashed = tt$inferred[-1L] | tt$inferred[match(tt$parent[-1L], tt$node)],
                      prob = ifelse(is.na(tt$probability[-1L]), "",
                                    sprintf("%.2f", tt$probability[-1L])))
  C <- fit$settings$C
  pal <- c(stats::setNames(column_palette(C), c("root", if (C > 1L) paste0("subclone", seq_len(C - 1L)))))
  # opaque light fills, so that the edges pass behind the labels
  light <- vapply(pal, function(col) grDevices::colorRampPalette(c(col, "white"))(10)[6], "")
  nodes$fill <- ifelse(nodes$inferred, "white", light[nodes$column])
  samples <- sub("^w_", "", wcols)
  sub <- if (T <= 4L) {
    paste0("node: mean proportion in ", paste(samples, collapse = " / "),
           "\nedge: posterior probability of the parent")
  } else {
    sprintf("node: range of the mean proportion over the %d samples\nedge: posterior probability of the parent", T)
  }
  if (tr$disagreement > tr$warn_above) {
    sub <- paste0(sub, sprintf("\n%.0f%% of the variants cross the tree: the draws agree poorly with a tree",
                               100 * tr$disagreement))
  }
  depth <- max(1, max(tt$depth))
  p <- ggplot2::ggplot() +
    ggplot2::geom_segment(data = edges, ggplot2::aes(x = x, y = y, xend = xend, yend = yend,
                                                     linetype = dashed),
                          colour = "grey40", linewidth = 0.6, show.legend = FALSE) +
    ggplot2::scale_linetype_manual(values = c("FALSE" = "solid", "TRUE" = "dashed")) +
    ggplot2::geom_label(data = edges[edges$prob != "", , drop = FALSE],
                        ggplot2::aes(x = (x + xend) / 2, y = (y + yend) / 2, label = prob),
                        size = 3, label.size = 0, fill = "white", colour = "grey20") +
    ggplot2::geom_label(data = nodes, ggplot2::aes(x = x, y = y, label = label),
                        fill = nodes$fill, size = 3.1,
                        label.padding = ggplot2::unit(0.3, "lines"), lineheight = 0.95) +
    ggplot2::scale_x_continuous(expand = ggplot2::expansion(add = 0.7)) +
    ggplot2::scale_y_continuous(expand = ggplot2::expansion(add = 0.45)) +
    ggplot2::coord_cartesian(ylim = c(-depth, 0), clip = "off") +
    ggplot2::labs(title = "Subclone tree (consensus over the draws)", subtitle = sub,
                  x = NULL, y = NULL) +
    ggplot2::theme_void(base_size = 11) +
    ggplot2::theme(plot.title = ggplot2::element_text(face = "bold"),
                   plot.subtitle = ggplot2::element_text(colour = "grey30"),
                   plot.margin = ggplot2::margin(10, 20, 10, 20))
  p
}

# Columns of the pictures' data frames, named inside aes().
utils::globalVariables(c("C", "ccf", "chain", "column", "dashed", "from", "gx", "gy", "hi", "lo",
                         "label", "loglik", "obs", "pred", "prob", "se0", "subclone", "to", "value",
                         "variants", "what", "x", "xend", "xhi", "xlo", "y", "yend", "yhi", "ylo"))
