# Remakes the pictures of the demo under man/figures/ and prints the head of
# its variant table, as shown in README.md.  Run from the package root after
# installing into .lib:  R_LIBS=.lib Rscript tools/readme_figures.R
library(tarvex)
d <- tarvex_demo(verbose = FALSE, progress = FALSE)
fit <- d$fit
dir <- tempfile("figures-")
paths <- tarvex:::write_fit_pictures(fit, dir)
to <- file.path("man", "figures", paste0("demo-", gsub("_", "-", basename(paths))))
stopifnot(all(file.copy(paths, to, overwrite = TRUE)))
v <- tarvex_variants(fit)
cols <- c("key", "carrying_set", "carry_prob_subclone1", "carry_prob_subclone2",
          "ccf_mean_sample1", "ccf_lower90_sample1", "ccf_upper90_sample1",
          "vaf_sample1", "vaf_pred_sample1", "loglik")
print(utils::head(v[, cols], 6), digits = 3, row.names = FALSE)
cat("\n")
print(table(v$carrying_set))
s <- summary(fit)
print(s$purity, digits = 3, row.names = FALSE)
