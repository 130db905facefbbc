# The report of the demo in a real browser (headless Chromium): it loads
# with no error, its variant table sorts and filters, and it is drawn at a
# desktop and at a phone width.  Skipped where Chromium is absent.

test_that("the demo's report loads, sorts and filters in headless Chromium", {
  skip_if(!nzchar(report_chromium()), "Chromium is not installed")
  skip_if(!nzchar(Sys.which("timeout")), "timeout is not available")
  dir <- withr::local_tempdir()
  out <- file.path(dir, "demo")
  r <- cli_run_here(c("demo", "--out", out, "--loci", "30", "--iter", "100", "--burn", "60",
                      "--quiet"))
  expect_identical(r$status, 0L)
  report <- file.path(out, "report.html")
  expect_true(file.exists(report))
  v <- utils::read.csv(file.path(out, "variants.csv"), stringsAsFactors = FALSE)
  n <- nrow(v)

  probe <- report_probe_copy(report, filter = "chr1:3000:")
  b <- report_browse(probe, c("--enable-logging=stderr", "--v=0", "--virtual-time-budget=5000",
                              "--dump-dom"))
  expect_identical(b$status, 0L)
  got <- report_probe_values(b$stdout)
  expect_true(length(got) > 0L, info = paste(b$stderr, collapse = "\n"))
  expect_identical(got[["errors"]], "")
  console <- grep("CONSOLE|Uncaught", b$stderr, value = TRUE)
  expect_identical(console[grepl("error|Uncaught", console, ignore.case = TRUE)], character(0))

  rows <- seq_len(n)
  split <- function(x) strsplit(x, "|", fixed = TRUE)[[1]]
  expect_identical(as.integer(got[["rows"]]), n)
  expect_identical(split(got[["hrefs"]]), sprintf("variants.csv#row=%d", rows + 1L))
  # Sorting is stable: ties keep the order of the file.
  cases <- list(
    list("depth_asc", order(v$depth_sample1, rows), "ascending"),
    list("depth_desc", order(-v$depth_sample1, rows), "descending"))
  for (cs in cases) {
    expect_identical(as.integer(split(got[[cs[[1]]]])), cs[[2]], info = cs[[1]])
    expect_identical(got[[paste0(cs[[1]], "_sort")]], cs[[3]], info = cs[[1]])
  }
  expect_identical(split(got[["key_asc"]]), sort(v$key, method = "radix"))
  expect_identical(split(got[["filtered"]]), grep("chr1:3000:", v$key, fixed = TRUE, value = TRUE))
  expect_identical(got[["count"]], sprintf("1 of %d variants match", n))
  expect_identical(as.integer(got[["rows_after"]]), n)
})

test_that("the report is drawn at a desktop and at a phone width", {
  skip_if(!nzchar(report_chromium()), "Chromium is not installed")
  skip_if(!nzchar(Sys.which("timeout")), "timeout is not available")
  fit <- report_fit(names = c("sample1", "sample2"))
  dir <- withr::local_tempdir()
  f <- tarvex_report(fit, file.path(dir, "report.html"))
  for (w in c(1280L, 390L)) {
    png <- file.path(dir, sprintf("shot-%d.png", w))
    b <- report_browse(f, c(sprintf("--window-size=%d,1600", w), paste0("--screenshot=", png)))
    expect_identical(b$status, 0L)
    expect_identical(report_png_size(png), c(w, 1600), info = w)
  }
})
