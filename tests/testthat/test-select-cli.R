# The select command of the command line.

test_that("select writes the tables and the picture of the choice", {
  sim <- select_sim(S = 20)
  dir <- withr::local_tempdir()
  vcf <- write_vcf(sim, file.path(dir, "sim.vcf"))
  out <- file.path(dir, "out")
  expect_output(status <- tarvex:::cli_main(c(
    "select", "--vcf", vcf, "--subclones", "2:3", "--chains", "2", "--iter", "10",
    "--burn", "5", "--seed", "4", "--out", out, "--truth", "3")),
    "Chosen C = [23]; true C = 3")
  expect_identical(status, 0L)
  expect_true(all(file.exists(file.path(out, c("select_chains.csv", "select.csv",
                                               "select_convergence.csv", "select.png")))))
  chains <- utils::read.csv(file.path(out, "select_chains.csv"))
  ref <- tarvex_select(read_vcf_counts(vcf), C = 2:3, chains = 2, n_iter = 10, burn = 5,
                       seed = 4)
  expect_equal(chains$loglik_test, ref$table$loglik_test, tolerance = 1e-12)
  expect_identical(chains$C, ref$table$C)
  # --rule reads the same scores another way
  best <- file.path(dir, "best")
  expect_output(tarvex:::cli_main(c(
    "select", "--vcf", vcf, "--subclones", "2:3", "--chains", "2", "--iter", "10",
    "--burn", "5", "--seed", "4", "--out", best, "--no-refit", "--rule", "best")), "Rule: the best lpd")
  b <- utils::read.csv(file.path(best, "select.csv"))
  kind <- tarvex:::score_kind("od_auto", ref$overdispersion)
  expect_identical(b$C[b$recommended], b$C[which.max(b[[paste0("lpd_", kind)]])])
})

test_that("select reports malformed options", {
  cases <- list(
    list(args = c("--vcf", "x.vcf", "--subclones", "2-4", "--out", "o"), msg = "--subclones"),
    list(args = c("--vcf", "x.vcf", "--subclones", "2:4"), msg = "--out"),
    list(args = c("--vcf", "x.vcf", "--subclones", "2:4", "--out", "o", "--workers", "0"),
         msg = "--workers"),
    list(args = c("--vcf", "x.vcf", "--subclones", "2:4", "--out", "o", "--speed", "1"),
         msg = "--speed"),
    list(args = c("--vcf", "x.vcf", "--subclones", "2:4", "--out", "o", "--rule", "median"),
         msg = "--rule")
  )
  for (cs in cases) {
    expect_message(status <- tarvex:::cli_main(c("select", cs$args)), cs$msg, fixed = TRUE)
    expect_identical(status, 1L)
  }
})
