# The outputs of one fit in `dir` (created if needed); returns the paths.
write_fit_outputs <- function(fit, dir, level = 0.9, readme = TRUE) {
  dir.create(dir, showWarnings = FALSE, recursive = TRUE)
  files <- character(0)
  put <- function(name, x) {
    f <- file.path(dir, name)
    if (is.function(x)) write_atomic(f, x) else write_csv_atomic(x, f)
    files <<- c(files, f)
  }
  put("fit.rds", function(f) saveRDS(fit, f))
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
  files <- c(files, write_fit_pictures(fit, dir, level = level))
  if (readme) files <- c(files, output_readme(dir, files, level))
  invisible(files)
}
