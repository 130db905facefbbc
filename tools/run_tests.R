# Runs the test suite against the installed package and ends with one plain
# summary line: "<passed> passed, <failed> failed".  A test (one test_that
# block) fails when any of its expectations fails or it raises an error; a
# skipped test counts as passed and is listed.
#
#   Rscript tools/run_tests.R [test directory] [filter]
#
# filter: a regular expression of the test files to run (test_dir()'s
# `filter`, matched against the names without "test-" and ".R").
args <- commandArgs(trailingOnly = TRUE)
dir <- if (length(args)) args[[1]] else "tests/testthat"
filter <- if (length(args) > 1) args[[2]] else NULL

suppressPackageStartupMessages(library(testthat))
res <- testthat::test_dir(dir, filter = filter, package = "tarvex", load_package = "installed",
                          # Every file runs however many expectations fail
                          # (the reporter would otherwise stop the run after
                          # ten, and the summary would not count the rest).
                          reporter = testthat::ProgressReporter$new(show_praise = FALSE,
                                                                    max_failures = Inf),
                          stop_on_failure = FALSE)
df <- as.data.frame(res)
bad <- df$failed > 0 | df$error
skipped <- df$skipped & !bad
if (any(skipped)) {
  cat("skipped:\n")
  cat(sprintf("  %s: %s\n", df$file[skipped], df$test[skipped]), sep = "")
}
if (any(bad)) {
  cat("failed:\n")
  cat(sprintf("  %s: %s\n", df$file[bad], df$test[bad]), sep = "")
}
cat(sprintf("%d passed, %d failed\n", sum(!bad), sum(bad)))
quit(status = if (any(bad)) 1L else 0L)
