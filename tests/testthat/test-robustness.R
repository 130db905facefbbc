# Bad input through the R functions: every case has the class of outcome it
# must give (an input error naming the argument, a refusal that changes
# nothing, or the correct result), and runs in a child R process, so that a
# crash or a hang is seen as such instead of ending the test run.

robustness_cases <- list(
  # Counts are paired by their names, never by position alone.
  probe("columns in another order", expect = "result",
        code = 'tarvex_data(d$N, d$n[, 2:1])',
        check = 'identical(value$n, d$n) && identical(value$N_sum, d$N_sum)'),
  probe("rows in another order", expect = "result",
        code = 'tarvex_data(d$N, d$n[12:1, ], depth_scale = `dimnames<-`(matrix(1:24, 12), dimnames(d$N))[12:1, 2:1])',
        check = 'identical(value$n, d$n) && identical(value$depth_scale[3, 2], 15)'),
  probe("samples that differ", expect = "input_error", match = "Invalid `n`.*'sample1'",
        code = 'n <- d$n; colnames(n) <- c("sample2", "other"); tarvex_data(d$N, n)'),
  probe("a sample named twice", expect = "input_error", match = "Invalid `N`.*more than once",
        code = 'N <- d$N; colnames(N) <- c("a", "a"); tarvex_data(N, unname(d$n))'),
  probe("a locus named twice", expect = "input_error", match = "Invalid `n`.*'v2' more than once",
        code = 'n <- d$n; rownames(n)[1] <- "v2"; tarvex_data(d$N, n)'),
  probe("a sample with an empty name", expect = "input_error", match = "Invalid `N`.*sample name that is missing or empty \\(sample 2\\)",
        code = 'N <- d$N; colnames(N)[2] <- ""; tarvex_data(N, unname(d$n))'),
  probe("a locus with a missing name", expect = "input_error", match = "Invalid `N`.*locus name that is missing",
        code = 'N <- d$N; rownames(N)[3] <- NA; tarvex_data(N, unname(d$n))'),
  # Edited objects: checked before any native call.
  probe("data rescaled after it was made", expect = "result",
        code = 'd2 <- d; d2$N <- 4 * d$N; d2$n <- 4 * d$n; tarvex_init(d2, C = 3)$phi',
        check = 'identical(value, tarvex_init(tarvex_data(4 * d$N, 4 * d$n), C = 3)$phi)'),
  probe("data cut to fewer rows", expect = "input_error", match = "Invalid `n`.*dimensions",
        code = 'd2 <- d; d2$N <- d$N[1:6, ]; quick(d2, C = 3, seed = 1)'),
  probe("state with C edited", expect = "input_error", match = "Invalid `init`",
        code = 's <- st; s$C <- 50L; quick(d, init = s)'),
  probe("state with Q edited", expect = "input_error", match = "Invalid `init`",
        code = 's <- st; s$Q <- 1000L; quick(d, init = s)'),
  probe("state with S enlarged", expect = "input_error", match = "Invalid `init`",
        code = 's <- st; s$S <- 40L; quick(d, init = s)'),
  probe("state with a copy number above Q", expect = "input_error", match = "Invalid `init`.*`L`",
        code = 's <- st; s$L[1, 2] <- 9; quick(d, init = s)'),
  probe("state with w out of step with theta", expect = "input_error", match = "Invalid `init`.*`w`",
        code = 's <- st; s$w <- s$w * 2; quick(d, init = s)'),
  probe("fit whose last state lost loci", expect = "input_error", match = "Invalid `init`.*`Z`",
        code = 'f <- fit; f$chains[[1]]$last$Z <- f$chains[[1]]$last$Z[1:6, ]; quick(d, init = f)'),
  # Arithmetic that overflows, and limits.
  probe("weights whose sum overflows", expect = "input_error", match = "Invalid `theta`.*not finite",
        code = 'tarvex_init(d, C = 3, theta = matrix(1e308, 2, 3))'),
  probe("simulated weights whose sum overflows", expect = "input_error", match = "Invalid `theta`",
        code = 'simulate_tarvex(S = 5, T = 2, C = 3, theta = matrix(1e308, 2, 3))'),
  probe("simulated depth that overflows", expect = "input_error", match = "Invalid `phi`",
        code = 'simulate_tarvex(S = 5, T = 2, C = 3, phi = 1e308)'),
  probe("copy numbers above 20", expect = "input_error", match = "Invalid `Q`.*force = TRUE",
        code = 'quick(d, C = 3, Q = 21, seed = 1)'),
  probe("copy numbers above 20 with force", expect = "result",
        code = 'quick(d, C = 3, Q = 21, seed = 1, force = TRUE)',
        check = 'identical(dim(value$L_prob), c(12L, 3L, 22L))'),
  probe("a run larger than the free memory", expect = "input_error",
        match = "needs about [0-9.]+ GiB of memory, but 1 GiB are free.*reduce",
        code = 'big <- tarvex_data(matrix(10, 1e5, 1), matrix(1, 1e5, 1)); quick(big, C = 50, Q = 100, force = TRUE, seed = 1)'),
  # The VCF converter never empties its input.
  probe("converter output is its input", expect = "refusal", match = "output file is the input",
        code = '.C("export_N_n", vcf, vcf, "n.txt", PACKAGE = "tarvex")', check = 'untouched()'),
  probe("converter output is its input spelled with ./", expect = "refusal",
        match = "output file is the input",
        code = '.C("export_N_n", vcf, "N.txt", file.path(dirname(vcf), ".", basename(vcf)), PACKAGE = "tarvex")',
        check = 'untouched()'),
  probe("converter output is a link to its input", expect = "refusal", match = "output file is the input",
        code = 'file.symlink(vcf, "link.vcf"); .C("export_N_n", vcf, "link.vcf", "n.txt", PACKAGE = "tarvex")',
        check = 'untouched()'),
  probe("converter line of 49999 bytes", expect = "refusal",
        match = "longer than 49998 characters, newline included",
        code = 'writeLines(strrep("#", 49998), "long.vcf"); .C("export_N_n", "long.vcf", "N.txt", "n.txt", PACKAGE = "tarvex")'),
  # Reading: endless streams, directories, pipes.
  probe("an endless stream as the VCF", expect = "input_error", match = "Invalid `path`.*/dev/zero",
        code = 'read_vcf_counts("/dev/zero")'),
  probe("a directory as the VCF", expect = "input_error", match = "is a directory",
        code = 'read_vcf_counts(getwd())'),
  probe("a pipe as the VCF", expect = "result",
        code = 'system2("mkfifo", "fifo"); system(paste("cat", shQuote(vcf), "> fifo"), wait = FALSE); read_vcf_counts("fifo", quiet = TRUE)',
        check = 'identical(unname(value$N), unname(d$N)) && identical(unname(value$n), unname(d$n))')
)

test_that("bad input gives the class of outcome each case names, in a child process", {
  skip_on_os("windows")
  skip_if_not_installed("processx")
  # The memory case measures against a machine of 1 GiB free, whatever this one has.
  got <- run_probes(robustness_cases, probe_setup, timeout = 60, memory = 2^30)
  for (i in seq_len(nrow(got))) {
    expect_identical(got$outcome[i], got$expect[i],
                     info = paste0(got$name[i], ": ", got$message[i]))
  }
})

test_that("the probe runner reports a crash and a hang and goes on after them", {
  skip_on_os("windows")
  skip_if_not_installed("processx")
  cases <- list(
    probe("crash", expect = "result", code = 'tools::pskill(Sys.getpid(), tools::SIGKILL)'),
    probe("hang", expect = "result", code = 'Sys.sleep(60)'),
    probe("silent change", expect = "result", code = '1 + 1', check = 'value == 3'),
    probe("fine", expect = "result", code = '1 + 1', check = 'value == 2')
  )
  got <- run_probes(cases, "", timeout = 8)
  expect_identical(got$outcome, c("crash", "hang", "wrong_result", "result"))
})

test_that("a cut PNG or compressed file is seen as cut, a whole one as whole", {
  dir <- withr::local_tempdir()
  png <- file.path(dir, "p.png")
  tarvex:::write_png_atomic(png, function() plot(1:3))
  rds <- file.path(dir, "x.rds")
  tarvex:::write_rds_atomic(list(a = 1:1000), rds)
  expect_identical(readRDS(rds), list(a = 1:1000))
  expect_null(tarvex:::png_complete(png))
  expect_null(tarvex:::gzip_complete(rds, length(serialize(list(a = 1:1000), NULL))))
  cut <- function(f, k) {
    g <- tempfile(tmpdir = dir)
    writeBin(readBin(f, "raw", file.size(f))[seq_len(file.size(f) - k)], g)
    g
  }
  for (k in c(1, 12, 100)) {
    expect_match(tarvex:::png_complete(cut(png, k)), "cut short")
    expect_match(tarvex:::gzip_complete(cut(rds, k), length(serialize(list(a = 1:1000), NULL))),
                 "cut short")
  }
})

test_that("a write into a folder that is gone is an output error and replaces nothing", {
  dir <- withr::local_tempdir()
  gone <- file.path(dir, "gone")
  expect_error(tarvex:::write_csv_atomic(data.frame(a = 1), file.path(gone, "a.csv")),
               "cannot write .*a.csv.*folder", class = "tarvex_output_error")
  sim <- simulate_tarvex(S = 4, T = 1, C = 2, seed = 1)
  expect_error(write_vcf(sim, file.path(gone, "x.vcf")), class = "tarvex_input_error")
  # In a batch, a failure leaves the earlier files as they were.
  f1 <- file.path(dir, "one.csv")
  f2 <- file.path(gone, "two.csv")
  tarvex:::write_csv_atomic(data.frame(a = "old"), f1)
  expect_error(tarvex:::with_output_batch({
    tarvex:::write_csv_atomic(data.frame(a = "new"), f1)
    tarvex:::write_csv_atomic(data.frame(a = "new"), f2)
  }), class = "tarvex_output_error")
  expect_identical(read.csv(f1)$a, "old")
  expect_identical(list.files(dir, all.files = TRUE, no.. = TRUE), "one.csv")
})

test_that("the memory check counts a chain in every local worker of the plan", {
  skip_on_os("windows")
  sizes <- list(S = 2e5, T = 4, C = 5, Q = 4, chains = 4, kept = 10)
  one <- do.call(tarvex:::run_memory_bytes, sizes)
  withr::local_options(tarvex.memory_available = one * 1.05)
  check <- function() do.call(tarvex:::check_run_memory, sizes)
  future::plan("sequential")
  withr::defer(future::plan("sequential"))
  expect_equal(check(), one)
  # Four local workers, each with a chain: the same run no longer fits, and
  # the message says how much of it the workers take.
  future::plan(future::multicore, workers = 4)
  expect_identical(tarvex:::local_workers(4), 4L)
  expect_identical(tarvex:::local_workers(2), 2L)
  expect_error(check(), "needs about [0-9.]+ GiB.*4 local workers.*fewer workers",
               class = "tarvex_memory_error")
  # Each of them twice one chain's share of the estimate.
  share <- do.call(tarvex:::run_memory_bytes, modifyList(sizes, list(chains = 1))) -
    do.call(tarvex:::run_memory_bytes, modifyList(sizes, list(chains = 0)))
  withr::local_options(tarvex.memory_available = one * 10)
  expect_equal(check(), one + 4 * 2 * share)
})
