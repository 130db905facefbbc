# The command line: its parser, its checks before any work, its exit
# statuses and its interrupts.

test_that("every command has its help, and --version prints the package's version", {
  cases <- list(
    list(args = c("run", "--help"), has = c("Usage: tarvex run", "--vcf", "--subclones",
                                            "--chains", "--checkpoint", "--min-depth")),
    list(args = c("select", "-h"), has = c("Usage: tarvex select", "--holdout", "--no-refit",
                                           "--workers", "--region")),
    list(args = c("demo", "--help"), has = c("Usage: tarvex demo", "--loci")),
    list(args = c("resume", "--help"), has = c("Usage: tarvex resume DIR", "--out")),
    list(args = "--help", has = c("Commands:", "resume", "--version"))
  )
  for (cs in cases) {
    r <- cli_run_here(cs$args)
    expect_identical(r$status, 0L)
    for (h in cs$has) expect_true(any(grepl(h, r$stdout, fixed = TRUE)), info = h)
    expect_length(r$messages, 0L)
  }
  r <- cli_run_here("--version")
  expect_identical(r$status, 0L)
  expect_identical(r$stdout, paste("tarvex", format(utils::packageVersion("tarvex"))))
  expect_identical(cli_run_here(character(0))$status, 1L)
})

test_that("--key=value and --key value run the same chain as tarvex_sample()", {
  dir <- withr::local_tempdir()
  vcf <- cli_vcf(dir)
  a <- cli_run_here(c("run", paste0("--vcf=", vcf), "--subclones=3", "--iter=20",
                      "--burn=10", "--seed=5", paste0("--out=", file.path(dir, "a")), "--quiet"))
  b <- cli_run_here(c("run", "--vcf", vcf, "--subclones", "3", "--iter", "20", "--burn", "10",
                      "--seed", "5", "--out", file.path(dir, "b"), "--quiet"))
  expect_identical(c(a$status, b$status), c(0L, 0L))
  fit_a <- readRDS(file.path(dir, "a", "fit.rds"))
  fit_b <- readRDS(file.path(dir, "b", "fit.rds"))
  ref <- suppressWarnings(
    tarvex_sample(read_vcf_counts(vcf), C = 3, n_iter = 20, burn = 10, seed = 5,
                  progress = FALSE),
    classes = "tarvex_convergence_warning")
  expect_identical(unclass(fit_a$draws), unclass(ref$draws))
  expect_identical(unclass(fit_b$draws), unclass(ref$draws))
  expect_identical(fit_a$Z_mode, ref$Z_mode)
  expect_identical(readLines(file.path(dir, "a", "draws.csv")),
                   readLines(file.path(dir, "b", "draws.csv")))
  # The assay's over-dispersion reaches the fit (the other value 0).
  c <- cli_run_here(c("run", "--vcf", vcf, "--subclones", "3", "--iter", "20", "--burn", "10",
                      "--seed", "5", "--out", file.path(dir, "c"), "--quiet", "--allele-rho", "0.02"))
  expect_identical(c$status, 0L)
  fit_c <- readRDS(file.path(dir, "c", "fit.rds"))
  ref_c <- suppressWarnings(
    tarvex_sample(read_vcf_counts(vcf), C = 3, n_iter = 20, burn = 10, seed = 5,
                  progress = FALSE, overdispersion = c(rho = 0.02, v = 0)))
  expect_identical(unclass(fit_c$draws), unclass(ref_c$draws))
  expect_identical(fit_c$settings$overdispersion, list(rho = 0.02, v = 0))
})

test_that("the reader's options on samples and variants reach the reader", {
  dir <- withr::local_tempdir()
  # an RNA tumour, a DNA tumour and a DNA normal, described so; the normal
  # carries the variant of the second kept record
  recs <- reader_records[reader_records$default == "kept", ]
  recs$normal[2] <- "0/1:5,5"
  meta <- c(setdiff(reader_meta, "##normal_sample=NORMAL"),
            '##SAMPLE=<ID=DNA_N,Description="NormalDNASample">',
            '##SAMPLE=<ID=RNA_T,Description="TumorRNASample">')
  vcf <- file.path(dir, "in.vcf")
  writeLines(reader_vcf_lines(recs, meta, samples = c("RNA_T", "DNA_T", "DNA_N")), vcf)
  run <- function(out, ...) {
    cli_run_here(c("run", "--vcf", vcf, "--subclones", "2", "--iter", "4", "--burn", "2",
                   "--chains", "1", "--quiet", "--out", file.path(dir, out), ...))
  }
  d <- run("d")
  expect_identical(d$status, 0L)
  expect_true(any(grepl("Leaving out the RNA sample \"RNA_T\"", d$messages)))
  expect_true(any(grepl("Read 4 variants of 5 records .* in 1 sample.*germline 1", d$messages)))
  k <- run("k", "--rna", "keep", "--max-normal-vaf", "1")
  expect_identical(k$status, 0L)
  expect_true(any(grepl("Read 5 variants of 5 records .* in 2 samples", k$messages)))
  expect_identical(readRDS(file.path(dir, "k", "fit.rds"))$samples, c("RNA_T", "DNA_T"))
})

test_that("a bad option is reported in one line before any file is read or made", {
  dir <- withr::local_tempdir()
  vcf <- cli_vcf(dir)
  out <- file.path(dir, "never")
  run <- c("run", "--vcf", vcf, "--subclones", "3", "--out", out)
  sel <- c("select", "--vcf", vcf, "--subclones", "2:3", "--out", out)
  cases <- list(
    list(c(run, "--iter", "abc"), "--iter must be a whole number"),
    list(c(run, "--iter", "0"), "--iter must be at least 1"),
    list(c(run, "--iter=2.5"), "--iter must be a whole number"),
    list(c(run, "--iter", "2", "--thin", "5"), "--thin (5) must not exceed --iter (2)"),
    list(c(run, "--burn", "10", "--refine", "20"), "--refine (20) must not exceed the burn-in (10)"),
    list(c(run[1:4], "2.5", run[6:7]), "--subclones must be a whole number"),
    list(c(run[1:4], "20", run[6:7]), "more than 12 subclones"),
    list(c(run, "--chains", "0"), "--chains must be at least 1"),
    list(c(run, "--workers", "two"), "--workers must be a whole number"),
    list(c(run, "--seed", "1e3"), "--seed must be a whole number"),
    list(c(run, "--copy-max", "1"), "--copy-max must be at least 2"),
    list(c(run, "--level", "1"), "--level must be strictly between 0 and 1"),
    list(c(run, "--checkpoint-every", "0"), "--checkpoint-every must be greater than 0"),
    list(c(run, "--normal", "maybe"), "--normal must be one of drop, keep"),
    list(c(run, "--rna", "no"), "--rna must be one of drop, keep"),
    list(c(run, "--max-normal-vaf", "1.5"), "--max-normal-vaf must be from 0 and 1, not 1.5"),
    list(c(run, "--types", "snv,cnv"), "--types takes snv, indel, other; not 'cnv'"),
    list(c(run, "--multiallelic", "all"), "--multiallelic must be one of drop, split, first"),
    list(c(run, "--region", "chr1:900-300"), "--region must end at or after its start"),
    list(c(run, "--region", "chr1:x"), "--region must be CHROM"),
    list(c(run, "--min-depth=0"), "--min-depth must be at least 1"),
    list(c(run, "--min-depth=-1"), "--min-depth must be at least 1"),
    list(c(run, "--min-depth", "-1"), "--min-depth must be at least 1"),
    list(c(run, "--depth-v", "-0.5"), "--depth-v must be at least 0, not -0.5"),
    list(c(run, "--threads", "0"), "--threads must be at least 1"),
    list(c(run, "--counts", "DP"), "--counts must be one of auto, AD, RD+AD, tier1"),
    list(c(run, "--samples", "a,,b"), "--samples must be a comma-separated list"),
    list(c(run, "--speed", "1"), "unknown option --speed"),
    list(c(run, "--quiet=yes"), "option --quiet takes no value"),
    list(c(run, "--iter"), "option --iter needs a value"),
    list(c(run, "stray"), "unexpected argument 'stray'"),
    list(run[-(6:7)], "option --out is required"),
    list(c("run", "--vcf", file.path(dir, "absent.vcf"), run[4:7]), "does not exist"),
    list(c("run", "--vcf", dir, run[4:7]), "is a folder, not a file"),
    list(c(sel[1:4], "4:2", sel[6:7]), "--subclones must be an increasing range"),
    list(c(sel[1:4], "2-4", sel[6:7]), "--subclones must be a range such as 2:6"),
    list(c(sel, "--holdout", "1"), "--holdout must be strictly between 0 and 1"),
    list(c(sel, "--allele-rho", "1"), "--allele-rho must be below 1"),
    list(c(run, "--allele-rho=-0.1"), "--allele-rho must be from 0 and 1"),
    list(c(run, "--depth-v", "x"), "--depth-v must be a number"),
    list(c(sel, "--overdispersion", "data", "--depth-v", "0.01"), "use one or the other"),
    list(c(sel, "--overdispersion", "some"), "--overdispersion must be one of none, data"),
    list(c(sel, "--truth", "0"), "--truth must be at least 1"),
    list(c(sel, "--iter", "10", "--refine", "20"), "--refine (20) must not exceed the burn-in (10)"),
    list(c("resume"), "resume takes one DIR, not 0"),
    list(c("resume", dir, dir), "resume takes one DIR, not 2"),
    list(c("resume", dir), "holds no checkpoint"),
    list(c("rnu", "--vcf", vcf), "unknown command 'rnu'")
  )
  for (cs in cases) {
    r <- cli_run_here(cs[[1]])
    info <- paste(cs[[1]], collapse = " ")
    expect_identical(r$status, 1L, info = info)
    expect_length(r$messages, 1L)
    expect_match(r$messages, "^tarvex: ", info = info)
    expect_match(r$messages, cs[[2]], fixed = TRUE, info = info)
    expect_length(r$stdout, 0L)
    expect_false(dir.exists(out), info = info)
  }
})

test_that("an output or checkpoint folder that cannot be written is found before reading", {
  dir <- withr::local_tempdir()
  vcf <- cli_vcf(dir)
  file <- file.path(dir, "plain-file")
  writeLines("x", file)
  run <- c("run", "--vcf", vcf, "--subclones", "3", "--iter", "5", "--quiet")
  cases <- list(
    list(c(run, "--out", file), "--out: '", "is a file, not a folder"),
    list(c(run, "--out", file.path(file, "sub")), "--out: ", "cannot create the folder"),
    list(c(run, "--out", file.path(dir, "o"), "--checkpoint", file.path(file, "ck")),
         "--checkpoint: ", "cannot create the folder")
  )
  for (cs in cases) {
    r <- cli_run_here(cs[[1]])
    expect_identical(r$status, 1L)
    expect_length(r$messages, 1L)
    expect_match(r$messages, cs[[2]], fixed = TRUE)
    expect_match(r$messages, cs[[3]], fixed = TRUE)
    expect_length(r$stdout, 0L)
  }
  expect_identical(cli_leftovers(dir), character(0))
})

test_that("errors in the data exit with 1 and a one-line message", {
  dir <- withr::local_tempdir()
  bad <- file.path(dir, "bad.vcf")
  writeLines(c("chr1\t5\t.\tA\tC\t.\tPASS\t.\tGT:AD\t0/1:3,4"), bad)
  r <- cli_run_here(c("run", "--vcf", bad, "--subclones", "3", "--out", file.path(dir, "o", "p")))
  expect_identical(r$status, 1L)
  expect_length(r$messages, 1L)
  expect_match(r$messages, "^tarvex: ")
  # The folder made for the outputs is gone again; the one above it stays.
  expect_false(dir.exists(file.path(dir, "o", "p")))
})

test_that("a write stopped midway leaves the old file whole and no temporary file", {
  dir <- withr::local_tempdir()
  f <- file.path(dir, "table.csv")
  writeLines("old", f)
  stops <- list(interrupt = function() rlang::interrupt(), error = function() stop("disk full"))
  for (how in names(stops)) {
    got <- tryCatch(
      tarvex:::write_atomic(f, function(tmp) {
        writeLines(rep("half", 100), tmp)
        stops[[how]]()
      }),
      interrupt = function(cnd) "stopped", error = function(e) "stopped")
    expect_identical(got, "stopped")
    expect_identical(readLines(f), "old", info = how)
    expect_identical(list.files(dir), "table.csv", info = how)
  }
  tarvex:::write_atomic(f, function(tmp) writeLines("new", tmp))
  expect_identical(readLines(f), "new")
  expect_identical(list.files(dir), "table.csv")

  # A folder in the way: a user error naming the file, and nothing left over.
  dir.create(file.path(dir, "fit.rds"))
  expect_error(tarvex:::write_atomic(file.path(dir, "fit.rds"), function(tmp) saveRDS(1, tmp)),
               "cannot write '.*fit.rds'", class = "tarvex_input_error")
  expect_setequal(list.files(dir), c("table.csv", "fit.rds"))
})

test_that("SIGINT and SIGTERM stop a run with 130 and 143, a one-line message and no half file", {
  skip_on_os("windows")
  skip_if(!nzchar(Sys.which("timeout")), "no timeout command")
  dir <- withr::local_tempdir()
  vcf <- cli_vcf(dir, S = 100)
  cases <- list(
    list(signal = "INT", status = 130L, line = "^tarvex: interrupted$"),
    list(signal = "TERM", status = 143L,
         line = "^tarvex: interrupted by SIGTERM; the checkpoint is in .*ck.* \\(tarvex resume .*ck\\)$")
  )
  for (cs in cases) {
    # in a folder of its own that the run makes too: it leaves neither
    out <- file.path(dir, "new", cs$signal)
    args <- c("run", "--vcf", vcf, "--subclones", "3", "--iter", "1000000", "--chains", "1",
              "--out", out, "--quiet")
    if (cs$signal == "TERM") args <- c(args, "--checkpoint", file.path(dir, "ck"))
    r <- cli_run_script(args, signal = cs$signal, after = 5)
    expect_true(any(grepl("^Running", r$stdout)), info = cs$signal)
    expect_identical(r$status, cs$status, info = cs$signal)
    expect_match(utils::tail(r$stderr, 1L), cs$line, info = cs$signal)
    expect_identical(cli_leftovers(dir), character(0))
    expect_false(dir.exists(file.path(dir, "new")))
  }
})

test_that("an interrupt while the outputs are written leaves each file whole or absent", {
  skip_on_os("windows")
  sim <- simulate_tarvex(S = 5, T = 3, C = 3, seed = 1)
  fit <- suppressWarnings(
    tarvex_sample(sim, C = 3, n_iter = 5000, burn = 0, seed = 1, progress = FALSE),
    classes = "tarvex_convergence_warning")
  dir <- withr::local_tempdir()
  whole <- file.path(dir, "whole")
  tarvex:::write_fit_outputs(fit, whole)
  bytes <- function(f) readBin(f, "raw", file.size(f))
  stopped <- integer(0)
  for (delay in c(0.2, 0.5, 0.8)) {
    out <- file.path(dir, paste0("stopped-", delay))
    system(sprintf("(sleep %s; kill -INT %d)", delay, Sys.getpid()), wait = FALSE)
    # The sleep takes the signal should the writing end first.
    got <- tryCatch({
      tarvex:::write_fit_outputs(fit, out)
      Sys.sleep(5)
      "not stopped"
    }, interrupt = function(cnd) "stopped")
    expect_identical(got, "stopped")
    expect_identical(cli_leftovers(out), character(0))
    stopped <- c(stopped, length(list.files(out)))
    for (f in setdiff(list.files(out), "fit.rds")) {
      expect_identical(bytes(file.path(out, f)), bytes(file.path(whole, f)), info = f)
    }
    # The bytes of an .rds file depend on how its vectors are stored in
    # memory (compact sequences or not), so it is compared as an object.
    if (file.exists(file.path(out, "fit.rds"))) {
      expect_identical(readRDS(file.path(out, "fit.rds")), readRDS(file.path(whole, "fit.rds")))
    }
  }
  # A signal landed while there was still something to write.
  expect_true(any(stopped < length(list.files(whole))))
})

test_that("a condition with bullets and long lines becomes one line without marks", {
  # A narrow console, so that cli breaks the lines.
  withr::local_options(width = 40, cli.width = 40)
  long <- paste(rep("a long explanation that cli would wrap at the width of the console", 3),
                collapse = " and ")
  w <- tryCatch(cli::cli_warn(c("The checks fail; the worst:", "*" = long, "*" = "w[1,2]: R-hat 3.1",
                                "i" = "Run more sweeps.")), warning = function(w) w)
  expect_identical(tarvex:::cli_one_line(w),
                   paste0("The checks fail; the worst: ", long, "; w[1,2]: R-hat 3.1; Run more sweeps."))
  e <- tryCatch(tarvex:::input_error("path", "file 'x.vcf' does not exist.", NULL),
                error = function(e) e)
  expect_identical(tarvex:::cli_one_line(e), "Invalid `path`: file 'x.vcf' does not exist.")
  expect_identical(tarvex:::cli_option_names(tarvex:::cli_one_line(e)),
                   "--vcf: file 'x.vcf' does not exist.")
})

test_that("--allele-rho, --depth-v and --overdispersion become the over-dispersion of the fit", {
  cases <- list(
    list(list(), NULL),
    list(list(overdispersion = "none"), NULL),
    list(list(`allele-rho` = 0.01), c(rho = 0.01, v = 0)),
    list(list(`depth-v` = 0.1, overdispersion = "none"), c(rho = 0, v = 0.1)),
    list(list(overdispersion = "data"), "data")
  )
  for (k in cases) expect_identical(tarvex:::cli_overdispersion(k[[1]]), k[[2]])
})

test_that("the library's messages name the command line's options, not R's arguments", {
  dir <- withr::local_tempdir()
  vcf <- cli_vcf(dir, S = 15)
  r <- cli_run_here(c("run", "--vcf", vcf, "--subclones", "3", "--iter", "5", "--burn", "5",
                      "--out", file.path(dir, "out"), "--quiet"))
  expect_identical(r$status, 0L)
  warned <- grep("^tarvex: warning: The chains", r$messages, value = TRUE)
  expect_match(warned, "(--iter) and a longer burn-in (--burn); diagnostics.csv lists", fixed = TRUE)
  expect_false(any(grepl("`", r$messages, fixed = TRUE)))
  cases <- c(
    "Invalid `C`: must not exceed the number of loci (4); `force = TRUE` allows it." =
      "--subclones: must not exceed the number of loci (4); --force allows it.",
    "Leaving out the matched normal \"N\" (`normal = \"keep\"` keeps it)." =
      "Leaving out the matched normal \"N\" (--normal keep keeps it).")
  for (k in names(cases)) expect_identical(tarvex:::cli_option_names(k), cases[[k]])
})
