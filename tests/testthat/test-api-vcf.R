# Simulated counts written as a VCF come back unchanged from the library's
# converter, less the loci where some sample has no reads; every failure is
# a clear R error and the temporary files never outlive the call.

leftovers <- function() list.files(tempdir(), pattern = "^tarvex-[Nn]-")

test_that("write_vcf and read_vcf_counts round-trip simulated counts", {
  sim <- simulate_tarvex(S = 40, T = 3, C = 3, phi = 4, seed = 2)
  keep <- rowSums(sim$N == 0) == 0
  expect_true(any(!keep) && any(keep))
  f <- withr::local_tempfile(fileext = ".vcf")
  write_vcf(sim, f)
  x <- read_vcf_counts(f)
  expect_identical(x$N, sim$N[keep, , drop = FALSE])
  expect_identical(x$n, sim$n[keep, , drop = FALSE])
  expect_identical(colnames(x$N), c("sample1", "sample2", "sample3"))
  expect_identical(leftovers(), character(0))
  expect_output(read_vcf_counts(f, quiet = FALSE), "files are generated!")
})

test_that("a VCF with a header and no variants gives empty matrices", {
  f <- withr::local_tempfile(fileext = ".vcf")
  writeLines(c("##fileformat=VCFv4.2",
               "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\ttumour\tnormal"), f)
  x <- read_vcf_counts(f)
  expect_identical(dim(x$N), c(0L, 2L))
  expect_identical(colnames(x$n), c("tumour", "normal"))
})

test_that("unreadable files are refused with errors naming the path", {
  dir <- withr::local_tempdir()
  gz <- file.path(dir, "a.vcf.gz")
  con <- gzfile(gz, "w"); writeLines("#CHROM", con); close(con)
  nohead <- file.path(dir, "b.vcf"); writeLines("chr1\t1\t.\tA\tT", nohead)
  empty <- file.path(dir, "c.vcf"); file.create(empty)
  nosample <- file.path(dir, "d.vcf")
  writeLines("#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT", nosample)
  for (f in c(file.path(dir, "missing.vcf"), dir, gz, nohead, empty, nosample)) {
    expect_error(read_vcf_counts(f), class = "tarvex_input_error", label = f)
    expect_error(read_vcf_counts(f), "`path`", label = f)
  }
  # a failure inside the converter becomes an R error, files cleaned up
  long <- file.path(dir, "e.vcf")
  writeLines(c("#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\ts1",
               strrep("x", 50000)), long)
  expect_error(read_vcf_counts(long), "longer than", class = "tarvex_vcf_error")
  expect_identical(leftovers(), character(0))
})

test_that("the real VCF files convert to count matrices named after their samples", {
  dir <- "/work/shared/data/vcf"
  skip_if_not(dir.exists(dir), "real VCF files not available")
  for (f in list.files(dir, pattern = "\\.vcf$", full.names = TRUE)) {
    x <- read_vcf_counts(f)
    expect_identical(dim(x$N), dim(x$n), label = basename(f))
    expect_true(all(x$n <= x$N) && all(x$N > 0), label = basename(f))
    expect_false(anyNA(colnames(x$N)), label = basename(f))
  }
})
