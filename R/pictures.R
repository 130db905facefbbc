# The pictures of a fit as PNG files `<type>.png` in `dir`, each at a size
# that suits what it shows (the number of samples, chains, subclones and
# pairs), each written to a temporary name in `dir` and then renamed, so
# that a stopped run leaves no half-written picture.  Returns the paths.
write_fit_pictures <- function(fit, dir, level = 0.9, res = 110) {
  dir.create(dir, showWarnings = FALSE, recursive = TRUE)
  types <- c("proportions", "trace", "copy_numbers", "genotypes", "ccf", "vaf", "tree")
  paths <- file.path(dir, paste0(types, ".png"))
  for (i in seq_along(types)) {
    size <- picture_size(fit, types[i])
    tmp <- tempfile(paste0(".", types[i], "-"), tmpdir = dir, fileext = ".png.part")
    ok <- FALSE
    tryCatch({
      grDevices::png(tmp, width = size[1], height = size[2], res = res)
      tryCatch(print(fit_picture(fit, types[i], level)), finally = grDevices::dev.off())
      ok <- file.rename(tmp, paths[i])
    }, finally = if (!ok) unlink(tmp))
    if (!ok) stop("could not write ", paths[i], call. = FALSE)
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
