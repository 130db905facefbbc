# The whole path on a small simulated VCF: read, initialise, sample,
# summarise, plot, and compare with the truth.

test_that("the path from a simulated VCF recovers the genotypes", {
  sim <- api_sim(S = 40, seed = 3, phi = 150)
  dir <- withr::local_tempdir()
  vcf <- write_vcf(sim, file.path(dir, "sim.vcf"))
  counts <- read_vcf_counts(vcf)
  counts$depth_scale <- "none"   # the model's own counts: depth varies by copy number only
  kept <- which(rowSums(sim$N == 0) == 0)
  st <- tarvex_init(counts, C = 3)
  fit <- tarvex_sample(counts, C = 3, n_iter = 400, burn = 400, thin = 2, seed = 1,
                       progress = FALSE, init = st)
  s <- summary(fit)
  expect_true(all(is.finite(s$variables$rhat)))
  d <- genotype_distance(fit$Z_mode, sim$truth$Z[kept, ])
  expect_lte(as.vector(d), 0.1 * length(kept) * 2)
  m <- attr(d, "matching")
  w_fit <- matrix(s$proportions$mean, 3, 3)[, c(1, 1 + m)]
  expect_lt(max(abs(w_fit - sim$truth$w)), 0.05)
  png_file <- file.path(dir, "fit.png")
  grDevices::png(png_file, width = 800, height = 600)
  plot(fit)
  grDevices::dev.off()
  expect_gt(file.size(png_file), 1000)
})

test_that("genotype_distance ignores the order of the subclones", {
  set.seed(6)
  Z <- cbind(2, matrix(sample(0:3, 60, replace = TRUE), 20, 3))
  shuffled <- Z[, c(1, 4, 2, 3)]
  d <- genotype_distance(shuffled, Z)
  expect_identical(as.vector(d), 0)
  expect_identical(shuffled[, c(1, 1 + attr(d, "matching"))], Z)
  Z2 <- Z; Z2[1:3, 2] <- 9; Z2[, 1] <- 0
  expect_identical(as.vector(genotype_distance(shuffled, Z2)), 3)
  expect_identical(as.vector(genotype_distance(Z[, 1, drop = FALSE], Z[, 1, drop = FALSE])), 0)
})

test_that("the command line writes tables and pictures, and the demo reports recovery", {
  sim <- api_sim(S = 20, seed = 4)
  dir <- withr::local_tempdir()
  vcf <- write_vcf(sim, file.path(dir, "in.vcf"))
  out <- file.path(dir, "out")
  expect_output(status <- tarvex:::cli_main(c("run", "--vcf", vcf, "--subclones", "3",
                                              "--iter", "40", "--out", out, "--quiet")),
                "Wrote")
  expect_identical(status, 0L)
  expect_true(all(c("proportions.csv", "summary.csv", "draws.csv", "diagnostics.csv",
                    "copy_numbers.csv", "genotypes.csv", "fit.rds", "README.txt",
                    "trace.png", "proportions.png", "copy_numbers.png", "genotypes.png")
                  %in% list.files(out)))
  draws <- utils::read.csv(file.path(out, "draws.csv"))
  expect_true(all(table(draws$chain, draws$variable) == 40L))
  expect_identical(length(unique(draws$chain)), 4L)        # four chains by default
  expect_message(status <- tarvex:::cli_main(c("run", "--vcf", vcf)), "--out")
  expect_identical(status, 1L)
  expect_output(res <- tarvex_demo(S = 30, n_iter = 200, burn = 200, seed = 2),
                "Genotype distance")
  expect_lte(res$z_distance, 0.15 * res$z_cells)
})
