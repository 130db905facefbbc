# export_N_n on damaged input: random corruptions of a valid file, and the
# real VCFs of the shared data folder, against the plain-R transcription.

# A valid VCF of three samples with a mix of FORMAT layouts and genotypes.
robust_base <- function() {
  fmts <- c("GT:AD:DP", "AD:GT", "GT:DP:AD", "GT:AD")
  gts <- c("0/1", "1|1", "./.", "0/.", ".")
  rows <- vapply(1:15, function(i) {
    fmt <- fmts[(i %% 4) + 1]
    keys <- strsplit(fmt, ":")[[1]]
    samples <- vapply(1:3, function(j) {
      v <- c(GT = gts[((i + j) %% 5) + 1], AD = sprintf("%d,%d", (i * j) %% 7, (i + j) %% 4),
             DP = as.character(i + j))
      paste(v[keys], collapse = ":")
    }, "")
    paste(c(fmt, samples), collapse = "\t")
  }, "")
  charToRaw(vcf_text(c("S1", "S2", "S3"), rows))
}

# One to three damages: cut, lost tab, lost colon, stray byte, huge number,
# carriage return, lost newline.
corrupt <- function(b) {
  at <- function(byte) which(b == charToRaw(byte))
  pick <- function(v) v[sample.int(length(v), 1)]
  for (k in seq_len(sample.int(3, 1))) {
    kind <- sample.int(7, 1)
    pos <- switch(kind, length(b), at("\t"), at(":"), length(b), at(","), length(b), at("\n"))
    if (!length(pos) || length(b) < 2) next
    p <- pick(pos)
    b <- switch(kind,
      b[seq_len(sample.int(length(b), 1))],
      b[-p],
      b[-p],
      append(b, as.raw(sample.int(255, 1)), after = p),
      append(b, charToRaw(pick(c("99999999999", "2147483648", "4294967296", "-7"))), after = p - 1),
      append(b, charToRaw("\r"), after = p),
      b[-p])
  }
  b
}

test_that("random corruptions end in the transcription's outcome, never a crash", {
  set.seed(20261222)
  base <- robust_base()
  expect_true(run_export(base)$ok)
  for (i in 1:2000) {
    input <- corrupt(base)
    got <- run_export(input)
    expected <- r_export(input)
    if (!identical(got, expected)) {
      expect_identical(got, expected, label = paste("corruption", i))
      break
    }
  }
  succeed()
})

test_that("every real VCF converts as the transcription reads it", {
  dir <- Sys.getenv("TARVEX_VCF_DIR", "/work/shared/data/vcf")
  files <- list.files(dir, pattern = "\\.vcf$", full.names = TRUE)
  skip_if(length(files) == 0, "no real VCF folder")
  out <- tempfile("real-")
  dir.create(out)
  on.exit(unlink(out, recursive = TRUE))
  for (f in files) {
    got <- export_paths(f, file.path(out, "N"), file.path(out, "n"))
    expected <- r_export(readBin(f, "raw", file.size(f)))
    expect_true(got$ok, label = basename(f))
    expect_true(identical(got, expected), label = basename(f))
  }
})
