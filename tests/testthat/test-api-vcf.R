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
  x <- read_vcf_counts(f, quiet = TRUE)
  keys <- sprintf("chr1:%d:A:T", 1000L * seq_len(40))
  dimnames(sim$N) <- dimnames(sim$n) <- list(keys, c("sample1", "sample2", "sample3"))
  expect_identical(x$N, sim$N[keep, , drop = FALSE])
  expect_identical(x$n, sim$n[keep, , drop = FALSE])
  expect_identical(x$variants$key, keys[keep])
  expect_identical(leftovers(), character(0))
  expect_message(read_vcf_counts(f), "Read 3. variants of 40 records .* counts from FORMAT/AD")
  expect_silent(read_vcf_counts(f, quiet = TRUE))
  # What was read writes back as it was read: chromosomes, positions, IDs
  # and alleles from its variants.
  g <- withr::local_tempfile(fileext = ".vcf")
  write_vcf(sim, g, chrom = rep(c("chr2", "chrX"), each = 20), pos = c(1:20 * 10, 1:20 * 7))
  lines <- readLines(g)
  lines[length(lines)] <- sub("\t.\tA\tT\t", "\trs9\tAC\tA\t", lines[length(lines)], fixed = TRUE)
  writeLines(lines, g)
  y <- read_vcf_counts(g, quiet = TRUE)
  h <- withr::local_tempfile(fileext = ".vcf")
  write_vcf(y, h)
  z <- read_vcf_counts(h, quiet = TRUE)
  expect_identical(z[c("N", "n", "variants")], y[c("N", "n", "variants")])
  expect_identical(utils::tail(z$variants$key, 1), "chrX:140:AC:A")
  expect_identical(utils::tail(z$variants$id, 1), "rs9")
  # A variant given twice, or a chromosome name with white space, is refused.
  expect_error(write_vcf(sim, g, pos = c(1, 1:39)), "locus 2 the variant of an earlier locus",
               class = "tarvex_input_error")
  expect_error(write_vcf(sim, g, chrom = "chr 1"), "without white space", class = "tarvex_input_error")
})

test_that("a VCF with a header and no variants is an error that shows the drops", {
  f <- withr::local_tempfile(fileext = ".vcf")
  writeLines(c("##fileformat=VCFv4.2",
               "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\ttumour\tnormal"), f)
  expect_error(read_vcf_counts(f), "No variant .* passed .*0 records.*filter: 0.*malformed depths: 0",
               class = "tarvex_input_error")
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
  expect_error(read_vcf_counts(long), "not a VCF", class = "tarvex_vcf_error")
  expect_identical(leftovers(), character(0))
})

test_that("the real VCF files give export_N_n's matrices under its rules", {
  dir <- "/work/shared/data/vcf"
  skip_if_not(dir.exists(dir), "real VCF files not available")
  out <- withr::local_tempdir()
  for (f in list.files(dir, pattern = "\\.vcf$", full.names = TRUE)) {
    ref <- export_paths(f, file.path(out, "N"), file.path(out, "n"))
    expect_true(ref$ok, label = basename(f))
    read <- function() {
      read_vcf_counts(f, normal = "keep", filter = NULL, types = c("snv", "indel", "other"),
                      multiallelic = "first", quiet = TRUE)
    }
    if (!nzchar(ref$N)) {
      expect_error(read(), "No variant", class = "tarvex_input_error", label = basename(f))
      next
    }
    x <- read()
    T <- ncol(x$N)
    as_text <- function(m) paste0(apply(m, 1, function(r) paste(sprintf("%.0f", r), collapse = "\t")),
                                  "\n", collapse = "")
    expect_identical(as_text(x$N), ref$N, label = basename(f))
    expect_identical(as_text(x$n), ref$n, label = basename(f))
    head <- grep("^#CHROM", readLines(f, n = 5000L), value = TRUE)
    expect_identical(colnames(x$N), strsplit(head, "\t")[[1]][-(1:9)], label = basename(f))
    expect_identical(rownames(x$N), x$variants$key)
  }
})
