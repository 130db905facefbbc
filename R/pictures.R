# The pictures of a fit as PNG files `<type>.png` in `dir`, each at a size
# that suits what it shows (the number of samples, chains, subclones and
# pairs), each written to a temporary name in `dir`, checked to be whole and
# then renamed (write_png_atomic()), so that a stopped run or a full disk
# leaves no half-written picture.  Returns the paths.
write_fit_pictures <- function(fit, dir, level = 0.9, res = 110) {
  dir.create(dir, showWarnings = FALSE, recursive = TRUE)
  types <- c("proportions", "trace", "copy_numbers", "genotypes", "ccf", "vaf", "tree")
  paths <- file.path(dir, paste0(types, ".png"))
  for (i in seq_along(types)) {
    size <- picture_size(fit, types[i])
    write_png_atomic(paths[i], function() print(fit_picture(fit, types[i], level)),
                     width = size[1], height = size[2], res = res)
  }
  invisible(paths)
}

# Width and height in pixels (at 110 pixels per inch) of a picture.
picture_size <- function(fit, type) {
  C <- fit$settings$C
  T <- length(fit$samples)
  S <- nrow(fit$Z_mode)
  switch(type,
    proportions = {
      per <- min(T, prop_block)
      blocks <- ceiling(T / prop_block)
      c(max(900, 120 + 520 * blocks), 220 + 24 * per)
    },
    trace = {
      rows <- min(T, 6L) + 1L
      c(min(2000, 140 + 300 * C), 150 + 170 * rows)
    },
    copy_numbers = ,
    genotypes = c(1400, 250 + 60 * max(1L, C - 1L)),
    ccf = {
      k <- min(T, 4L)
      n_pair <- if (k < 2L) 1L else k * (k - 1L) / 2L
      ncol <- min(3L, n_pair)
      c(max(900, 140 + 360 * ncol), 280 + 340 * ceiling(n_pair / ncol))
    },
    vaf = {
      n_pan <- if (T > 12L) 1L else T
      ncol <- min(4L, n_pan)
      c(max(900, 120 + 330 * ncol), 200 + 320 * ceiling(n_pan / ncol))
    },
    tree = c(max(800, 150 + 190 * C), 280 + 130 * min(C, 8L))
  )
}

fit_picture <- function(fit, type, level = 0.9) {
  switch(type,
    proportions = picture_proportions(fit, level),
    trace = picture_trace(fit),
    copy_numbers = picture_genome(fit, "L"),
    genotypes = picture_genome(fit, "Z"),
    ccf = picture_ccf(fit, level),
    vaf = picture_vaf(fit, level),
    tree = picture_tree(fit, level)
  )
}

picture_theme <- function() {
  ggplot2::theme_bw(base_size = 11) +
    ggplot2::theme(plot.title = ggplot2::element_text(face = "bold"), plot.title.position = "plot",
                   plot.subtitle = ggplot2::element_text(colour = "grey30"),
                   legend.position = "bottom", panel.grid.minor = ggplot2::element_blank(),
                   strip.background = ggplot2::element_rect(fill = "grey92", colour = NA))
}
