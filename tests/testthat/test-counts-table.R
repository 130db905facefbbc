# Counts as one long table (mutation_id, sample_id, ref_counts, alt_counts):
# tarvex_data() and read_counts_table() make the matrices of the wide form,
# keyed by the mutation ids; the keys and variants survive the split.

long_table <- function() {
  data.frame(mutation_id = rep(c("chr2:500:G:C", "chr1:100:A:T", "chr3:7:T:TA"), each = 2),
             sample_id = rep(c("tumour2", "tumour1"), 3),
             ref_counts = c(25, 18, 31, 20, 0, 12), alt_counts = c(7, 0, 4, 10, 6, 0),
             stringsAsFactors = FALSE)
}

test_that("a long table gives the wide matrices, in order of first appearance", {
  d <- tarvex_data(long_table())
  N <- matrix(c(32, 35, 6, 18, 30, 12), 3,
              dimnames = list(c("chr2:500:G:C", "chr1:100:A:T", "chr3:7:T:TA"), c("tumour2", "tumour1")))
  n <- matrix(c(7, 4, 6, 0, 10, 0), 3, dimnames = dimnames(N))
  expect_identical(d$N, N)
  expect_identical(d$n, n)
  expect_identical(d$N_sum, c(73, 60))
  # rows in any order give the same data; the table is also accepted as data
  shuffled <- long_table()[c(4, 1, 6, 3, 2, 5), ]
  expect_identical(tarvex_data(shuffled)$N[rownames(N), colnames(N)], N)
  expect_identical(tarvex:::as_tarvex_data(long_table()), d)
})

test_that("read_counts_table reads TSV and CSV, gzipped or not, to the same data", {
  dir <- withr::local_tempdir()
  x <- cbind(long_table(), extra = "ignored")
  paths <- c(file.path(dir, "a.tsv"), file.path(dir, "a.csv"), file.path(dir, "a.tsv.gz"))
  utils::write.table(x, paths[1], sep = "\t", quote = FALSE, row.names = FALSE)
  utils::write.csv(x, paths[2], row.names = FALSE)
  con <- gzfile(paths[3], "w")
  utils::write.table(x, con, sep = "\t", quote = FALSE, row.names = FALSE)
  close(con)
  for (p in paths) expect_identical(read_counts_table(p), tarvex_data(long_table()), label = basename(p))
})

test_that("an incomplete, doubled or non-numeric long table is an input error", {
  x <- long_table()
  cases <- list(
    list(x[-3, ], "no row for mutation 'chr1:100:A:T' in sample 'tumour2'"),
    list(rbind(x, x[1, ]), "more than one row for mutation 'chr2:500:G:C' in sample 'tumour2'"),
    list(transform(x, alt_counts = -alt_counts), "alt_counts"),
    list(transform(x, ref_counts = ref_counts + 0.5), "ref_counts"),
    list(transform(x, sample_id = NA), "must not hold NA"),
    list(x[0, ], "no rows")
  )
  for (case in cases) {
    expect_error(tarvex_data(case[[1]]), case[[2]], class = "tarvex_input_error")
  }
  dir <- withr::local_tempdir()
  bad <- file.path(dir, "bad.tsv")
  writeLines(c("mutation_id\tsample_id\tref\talt", "m1\ts1\t1\t2"), bad)
  expect_error(read_counts_table(bad), "no columns ref_counts, alt_counts", class = "tarvex_input_error")
  writeLines(c("mutation_id\tsample_id\tref_counts\talt_counts", "m1\ts1\t1\tx"), bad)
  expect_error(read_counts_table(bad), "'x' in column alt_counts \\(line 2\\)", class = "tarvex_input_error")
  expect_error(tarvex_data(matrix(1, 1, 1)), "`n`", class = "tarvex_input_error")
})

test_that("variant keys and the variants table survive tarvex_data and tarvex_split", {
  f <- write_reader_vcf(withr::local_tempfile(fileext = ".vcf"))
  x <- read_vcf_counts(f, quiet = TRUE)
  d <- tarvex:::as_tarvex_data(x)
  expect_identical(rownames(d$N), x$variants$key)
  expect_identical(d$variants, x$variants)
  parts <- tarvex_split(x, holdout = 0.3, seed = 1)
  for (p in parts[c("train", "test")]) {
    expect_identical(rownames(p$N), x$variants$key)
    expect_identical(rownames(p$n), x$variants$key)
    expect_identical(p$variants, x$variants)
  }
  expect_identical(parts$train$N + parts$test$N, d$N)
  expect_error(tarvex_data(x$N, x$n, variants = x$variants[-1, ]), "`variants`",
               class = "tarvex_input_error")
})
