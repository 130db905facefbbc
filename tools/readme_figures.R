# Remakes the pictures of the demo under man/figures/ and prints the head of
# its variant table, as shown in README.md.  Run from the package root after
# installing into .lib:  R_LIBS=.lib Rscript tools/readme_figures.R
library(tarvex)
d <- tarvex_demo(S = 200, n_iter = 2000, burn = 2000, thin = 2, seed = 2024,
                 verbose = FALSE, progress = FALSE)
fit <- d$fit
# the demo's VCF holds its loci on chr1 at 1000, 2000, ...; counts read
# without keys are given the keys the file implies
if (is.null(rownames(fit$data$N))) {
  rownames(fit$data$N) <- rownames(fit$data$n) <- sprintf("chr1:%d:A:T", 1000L * seq_len(nrow(fit$data$N)))
}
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
