# The outputs of one fit in `dir` (created if needed); returns the paths.
write_fit_outputs <- function(fit, dir, level = 0.9, readme = TRUE, report = TRUE,
                              input = NULL) {
  dir.create(dir, showWarnings = FALSE, recursive = TRUE)
  files <- character(0)
  put <- function(name, x) {
    f <- file.path(dir, name)
    if (is.function(x)) x(f) else write_csv_atomic(x, f)
    files <<- c(files, f)
  }
  put("fit.rds", function(f) write_rds_atomic(fit, f))
  put("variants.csv", tarvex_variants(fit, level = level))
  s <- summary(fit, level = level)
  put("proportions.csv", output_proportions(s, level))
  put("summary.csv", s$variables)
  put("diagnostics.csv", tarvex_diagnostics(fit))
  put("draws.csv", output_long_draws(fit$draws))
  keys <- variant_columns(fit)
  cols <- column_names(fit$settings$C)
  put("copy_numbers.csv", output_keyed_table(keys, fit$L_mode, cols))
  put("genotypes.csv", output_keyed_table(keys, fit$Z_mode, cols))
  tr <- tarvex_tree(fit, level = level)
  put("tree.csv", output_tree_edges(tr))
  put("clones.csv", tr$clones)
  pictures <- write_fit_pictures(fit, dir, level = level)
  files <- c(files, pictures)
  if (report) files <- c(files, write_report_output(fit, dir, level, pictures, input))
  if (readme) files <- c(files, output_readme(dir, files, level))
  invisible(files)
}

# report.html of a fit or a model choice, with the pictures already
# written into `dir` (the PNG files of `pictures`).
write_report_output <- function(x, dir, level, pictures, input = NULL) {
  parts <- report_parts(x)
  names(pictures) <- sub("\\.png$", "", basename(pictures))
  parts$pictures <- vapply(pictures, written_path, "")
  f <- file.path(dir, "report.html")
  html <- report_html(parts, level = level, variants_csv = if (!is.null(parts$fit)) "variants.csv",
                      input = input)
  bytes <- connection_bytes(function(con) writeLines(html, con, useBytes = TRUE))
  write_atomic(f, function(tmp) write_bytes(bytes, tmp, f))
  f
}

# The edges of a subclone tree: those of the consensus tree as drawn, from
# the root down (inferred ancestors included), then the other edges seen
# in the draws.
output_tree_edges <- function(tr) {
  tt <- tr$tree[-1L, , drop = FALSE]
  cons <- data.frame(child = tt$node, parent = tt$parent, probability = tt$probability,
                     consensus = rep(TRUE, nrow(tt)), inferred = tt$inferred,
                     n_variants = tt$n_variants, stringsAsFactors = FALSE)
  other <- tr$parents[!tr$parents$consensus, , drop = FALSE]
  rest <- data.frame(child = other$child, parent = other$parent,
                     probability = other$probability, consensus = rep(FALSE, nrow(other)),
                     inferred = rep(FALSE, nrow(other)), n_variants = rep(NA_integer_, nrow(other)),
                     stringsAsFactors = FALSE)
  rbind(cons, rest)
}
