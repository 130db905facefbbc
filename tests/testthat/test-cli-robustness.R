# The command line under a full disk, two runs into one folder, stale
# locks and streams given as the VCF.

# A small tmpfs for the full-disk cases: the one .ci/run mounted and named
# in TARVEX_TEST_TMPFS, else one mounted here when this process may mount
# (root on Linux); the test is skipped where neither is possible.
local_small_disk <- function(size = "2m", env = parent.frame()) {
  base <- Sys.getenv("TARVEX_TEST_TMPFS")
  if (nzchar(base) && dir.exists(base)) {
    dir <- tempfile("case-", tmpdir = base)
    dir.create(dir)
    withr::defer(unlink(dir, recursive = TRUE), env)
    return(dir)
  }
  skip_if_not(Sys.info()[["sysname"]] == "Linux" && Sys.info()[["effective_user"]] == "root",
              "no tmpfs to fill: set TARVEX_TEST_TMPFS or run as root")
  dir <- tempfile("tmpfs-")
  dir.create(dir)
  status <- suppressWarnings(system2("mount", c("-t", "tmpfs", "-o", paste0("size=", size), "tmpfs", dir),
                                     stdout = FALSE, stderr = FALSE))
  if (status != 0) {
    unlink(dir, recursive = TRUE)
    skip("cannot mount a tmpfs here")
  }
  withr::defer({
    system2("umount", dir, stdout = FALSE, stderr = FALSE)
    unlink(dir, recursive = TRUE)
  }, env)
  dir
}

# Fills the file system of `dir` until `leave` bytes are free.
fill_disk <- function(dir, leave) {
  free <- as.numeric(system2("df", c("-B1", "--output=avail", dir), stdout = TRUE)[2])
  con <- file(file.path(dir, "filler"), "wb")
  left <- free - leave
  while (left > 0) {
    k <- min(left, 2^20)
    writeBin(raw(k), con)
    left <- left - k
  }
  close(con)
}

cli_small_run <- function(vcf, out, seed = 1, extra = character()) {
  cli_run_here(c("run", "--vcf", vcf, "--subclones", "3", "--iter", "20", "--burn", "10",
                 "--chains", "1", "--seed", seed, "--quiet", "--out", out, extra))
}

test_that("on a full disk a run fails with status 1 and replaces none of the earlier files", {
  skip_on_os("windows")
  disk <- local_small_disk()
  work <- withr::local_tempdir()
  vcf <- cli_vcf(work)
  first <- cli_small_run(vcf, file.path(work, "res"))
  expect_identical(first$status, 0L)
  out <- file.path(disk, "res")
  dir.create(out)
  file.copy(list.files(file.path(work, "res"), full.names = TRUE), out)
  before <- tools::md5sum(list.files(out, full.names = TRUE))
  fill_disk(disk, leave = 60 * 1024)

  r <- cli_small_run(vcf, out, seed = 2)
  expect_identical(r$status, 1L)
  expect_match(r$messages[length(r$messages)], "^tarvex: cannot write '.*': .*disk full")
  expect_false(any(grepl("Wrote", r$stdout)))
  expect_identical(tools::md5sum(list.files(out, full.names = TRUE)), before)
  expect_identical(cli_leftovers(disk), character(0))

  # Into a new folder: nothing is left that could pass for a result.
  fresh <- file.path(disk, "fresh")
  r <- cli_small_run(vcf, fresh, seed = 2)
  expect_identical(r$status, 1L)
  expect_identical(list.files(fresh, all.files = TRUE, no.. = TRUE), character(0))

  # The R writers report it too.
  sim <- simulate_tarvex(S = 3000, T = 4, C = 3, seed = 1)
  expect_error(write_vcf(sim, file.path(disk, "big.vcf")), "disk full",
               class = "tarvex_output_error")
  expect_false(file.exists(file.path(disk, "big.vcf")))
})

test_that("a second run into a folder in use is refused, and the first ends whole", {
  skip_on_os("windows")
  skip_if_not_installed("processx")
  work <- withr::local_tempdir()
  vcf <- cli_vcf(work)
  out <- file.path(work, "res")
  script <- system.file("exec", "tarvex", package = "tarvex")
  a <- processx::process$new(file.path(R.home("bin"), "Rscript"),
                             c(script, "run", "--vcf", vcf, "--subclones", "3", "--iter", "20000",
                               "--burn", "1000", "--chains", "1", "--quiet", "--out", out),
                             stdout = "|", stderr = "|")
  withr::defer(if (a$is_alive()) a$kill())
  lock <- file.path(out, ".tarvex-lock", "owner")
  waited <- 0
  while (!file.exists(lock) && a$is_alive() && waited < 60) {
    Sys.sleep(0.05)
    waited <- waited + 0.05
  }
  expect_true(file.exists(lock))
  # In a process of its own: a command that fails stops the processes its
  # own process started, which here would be the first run.
  b <- cli_run_script(c("run", "--vcf", vcf, "--subclones", "3", "--iter", "20", "--chains", "1",
                        "--quiet", "--out", out))
  expect_identical(b$status, 1L)
  expect_match(b$stderr, sprintf("^tarvex: --out: the folder '.*' is in use by another tarvex run \\(process %d ", a$get_pid()))
  a$wait(120000)
  expect_identical(a$get_exit_status(), 0L)
  expect_false(dir.exists(file.path(out, ".tarvex-lock")))
  fit <- readRDS(file.path(out, "fit.rds"))
  expect_identical(fit$settings$seed, 1L)
  expect_identical(nrow(utils::read.csv(file.path(out, "draws.csv"))),
                   length(posterior::as_draws_array(fit$draws)))
})

test_that("a stale lock is taken over, a live one refused, and each run removes its own", {
  work <- withr::local_tempdir()
  vcf <- cli_vcf(work)
  out <- file.path(work, "res")
  lock <- file.path(out, ".tarvex-lock")
  host <- Sys.info()[["nodename"]]
  me <- c(host, Sys.getpid(), format(tarvex:::process_start_time(Sys.getpid()), digits = 17))
  cases <- list(
    list(owner = c(host, "999999999", "1"), status = 0L),     # its process is gone
    list(owner = c(host, me[2], "12345"), status = 0L),       # its id was reused
    list(owner = NULL, age = 3600, status = 0L),              # its maker died before writing
    list(owner = me, status = 1L),                            # alive: this process
    list(owner = c("another-host", "1", "1"), status = 1L)    # cannot be checked
  )
  for (cs in cases) {
    dir.create(lock, recursive = TRUE)
    if (!is.null(cs$owner)) writeLines(cs$owner, file.path(lock, "owner"))
    if (!is.null(cs$age)) Sys.setFileTime(lock, Sys.time() - cs$age)
    r <- cli_small_run(vcf, out)
    info <- paste(c(cs$owner, "-"), collapse = " ")
    expect_identical(r$status, cs$status, info = info)
    if (cs$status == 0L) {
      expect_false(dir.exists(lock))
    } else {
      expect_match(r$messages, "in use by another tarvex run", info = info)
      expect_true(dir.exists(lock))
    }
    unlink(lock, recursive = TRUE)
  }
})

test_that("a process substitution as --vcf is read once, and --copy-max above 20 needs --force", {
  skip_on_os("windows")
  skip_if(!nzchar(Sys.which("bash")), "no bash")
  work <- withr::local_tempdir()
  vcf <- cli_vcf(work)
  script <- system.file("exec", "tarvex", package = "tarvex")
  cmd <- sprintf("%s %s run --vcf <(cat %s) --subclones 3 --iter 10 --chains 1 --quiet --out %s",
                 shQuote(file.path(R.home("bin"), "Rscript")), shQuote(script), shQuote(vcf),
                 shQuote(file.path(work, "res")))
  r <- processx::run("bash", c("-c", cmd), error_on_status = FALSE)
  expect_identical(r$status, 0L)
  expect_match(r$stderr, "Read 20 variants of 20 records from '/dev/fd/[0-9]+'")
  fit <- readRDS(file.path(work, "res", "fit.rds"))
  expect_match(readLines(file.path(work, "res", "report.html")), "<title>tarvex report: /dev/fd/",
               all = FALSE)
  expect_identical(unname(fit$data$N), unname(read_vcf_counts(vcf, quiet = TRUE)$N))

  r <- cli_small_run(vcf, file.path(work, "q"), extra = c("--copy-max", "21"))
  expect_identical(r$status, 1L)
  expect_match(r$messages, "^tarvex: --copy-max: copy numbers above 20 \\(21\\) are refused; add --force")
  expect_false(dir.exists(file.path(work, "q")))
})
