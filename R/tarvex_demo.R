#' The whole path on simulated data, with the recovery figures
#'
#' Simulates a data set with a known truth ([simulate_tarvex()]), writes it
#' as a VCF file ([write_vcf()]), reads the counts back from that file
#' ([read_vcf_counts()]), runs the sampler ([tarvex_sample()]) and compares
#' the result with the truth: the number of (locus, subclone) cells in
#' which the posterior variant copies differ from the true ones, over all
#' orderings of the subclones ([genotype_distance()]), and the error of the
#' posterior mean proportions under the best ordering.
#'
#' @param out Folder for the VCF file, the tables and the pictures; `NULL`
#'   writes nothing but the VCF, into a temporary folder.
#' @param S Number of loci.
#' @param w True proportions, a samples x columns matrix (background first).
#' @param n_iter,burn,thin Length of the run, as in [tarvex_sample()].
#' @param seed Seed of the simulation and of the run.
#' @param phi True depth parameter of every sample (the mean total count of a
#'   locus at copy number 2 is about `phi`).
#' @param progress Show a progress bar.
#' @param verbose Print the recovery figures.
#' @return A list, invisibly: `fit`, the simulated data `sim`, the indices
#'   `kept` of the loci that the VCF round trip kept, `z_distance` (the
#'   number of mismatching cells), `z_cells` (the number of cells compared),
#'   `matching` (for every true subclone, the fitted one paired with it),
#'   `w_true`, `w_fit` (aligned to the truth), `w_mae`, `w_max_error`, and
#'   `seconds`, the time the sampler took.
#' @examples
#' \donttest{
#' d <- tarvex_demo(S = 40, n_iter = 200, burn = 200, progress = FALSE)
#' d$z_distance
#' }
#' @export
tarvex_demo <- function(out = NULL, S = 200,
                        w = rbind(c(0.20, 0.50, 0.30),
                                  c(0.30, 0.20, 0.50),
                                  c(0.25, 0.60, 0.15)),
                        n_iter = 4000, burn = 2000, thin = 2, seed = 2024,
                        phi = 200, progress = interactive(), verbose = TRUE) {
  call <- rlang::current_env()
  if (!is.matrix(w) || !is.numeric(w) || ncol(w) < 1L) {
    input_error("w", "must be a numeric matrix, samples x columns.", call)
  }
  verbose <- check_flag(verbose, "verbose", call)
  C <- ncol(w)
  T <- nrow(w)
  sim <- simulate_tarvex(S = S, T = T, C = C, w = w, phi = phi, seed = seed)
  dir <- out %||% tempfile("tarvex-demo-")
  dir.create(dir, showWarnings = FALSE, recursive = TRUE)
  vcf <- file.path(dir, "demo.vcf")
  write_vcf(sim, vcf)
  counts <- read_vcf_counts(vcf)
  # The counts are the model's own: their depth varies with copy number
  # alone, so no per-locus depth scale is taken from them.
  counts$depth_scale <- "none"
  kept <- which(rowSums(sim$N == 0) == 0)
  seconds <- system.time(
    # The demo's subclones are well apart, where the moves on whole
    # subclones buy nothing and would take four times as long; the walk of
    # the proportions before every sweep takes the largest R-hat from 1.011
    # (without it) to 1.002 and nearly doubles the smallest bulk ESS of the
    # proportions against the walk every tenth sweep.
    fit <- tarvex_sample(counts, C = C, n_iter = n_iter, burn = burn, thin = thin,
                         seed = seed, progress = progress, moves = "walk")
  )[["elapsed"]]
  if (!is.null(out)) write_fit_outputs(fit, out, input = vcf)

  truth_Z <- sim$truth$Z[kept, , drop = FALSE]
  dist <- genotype_distance(fit$Z_mode, truth_Z)
  matching <- attr(dist, "matching")
  props <- summary(fit)$proportions
  w_fit <- matrix(props$mean, T, C)[, c(1L, 1L + matching), drop = FALSE]
  w_true <- sim$truth$w
  err <- abs(w_fit - w_true)
  res <- list(fit = fit, sim = sim, kept = kept, vcf = vcf,
              z_distance = as.vector(dist), z_cells = length(kept) * (C - 1L),
              matching = matching, w_true = w_true, w_fit = w_fit,
              w_mae = mean(err), w_max_error = max(err), seconds = seconds)
  if (verbose) print_recovery(res)
  invisible(res)
}

print_recovery <- function(res) {
  cat(sprintf("Loci kept from the VCF: %d of %d\n", length(res$kept), nrow(res$sim$N)))
  s <- res$fit$settings
  cat(sprintf("Sampler: %d sweeps (%d of burn-in) in %.1f s\n", s$burn + s$n_iter, s$burn,
              res$seconds))
  cat(sprintf("Genotype distance to the truth (all orderings of the subclones): %d of %d cells (%.1f%%)\n",
              as.integer(res$z_distance), res$z_cells, 100 * res$z_distance / max(1, res$z_cells)))
  cat(sprintf("Proportions: mean absolute error %.4f, largest error %.4f\n",
              res$w_mae, res$w_max_error))
  C <- ncol(res$w_true)
  names <- list(colnames(res$sim$N), column_names(C))
  cat("True proportions:\n")
  print(round(matrix(res$w_true, ncol = C, dimnames = names), 3))
  cat("Posterior mean proportions, subclones matched to the truth:\n")
  print(round(matrix(res$w_fit, ncol = C, dimnames = names), 3))
}
