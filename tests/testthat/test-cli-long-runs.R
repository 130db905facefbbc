# Long runs from the command line: a checkpoint continued by
# `tarvex resume`, and interrupts that leave no worker process behind.

# exec/tarvex in a child process that this test controls, its standard
# error written to the file `err`.
cli_spawn <- function(args, err) {
  processx::process$new(file.path(R.home("bin"), "Rscript"),
                        c(system.file("exec", "tarvex", package = "tarvex"), args),
                        stdout = tempfile("tarvex-stdout-"), stderr = err, cleanup = TRUE)
}

last_line <- function(file) utils::tail(readLines(file), 1L)

# Waits until `ready()` holds (or the process ends); returns whether it holds.
cli_wait_for <- function(p, ready, seconds = 60) {
  end <- Sys.time() + seconds
  while (Sys.time() < end && p$is_alive()) {
    if (ready()) return(TRUE)
    Sys.sleep(0.1)
  }
  ready()
}

worker_pids <- function(parent) {
  procs <- ps::ps()
  hit <- vapply(procs$ps_handle, function(h) {
    cmd <- tryCatch(paste(ps::ps_cmdline(h), collapse = " "), error = function(e) "")
    grepl(paste0("parent=", parent, "\\b"), cmd)
  }, logical(1))
  procs$pid[hit]
}

# Whether worker `pid` has connected back to its parent.  Until every
# worker has, the parent waits in the socket accept of the cluster's setup,
# where R takes no interrupt (it is handled once the workers connect); a
# signal sent while slow workers are still starting would test that wait.
worker_connected <- function(pid) {
  cs <- tryCatch(ps::ps_connections(ps::ps_handle(pid)), error = function(e) NULL)
  !is.null(cs) && any(cs$state == "CONN_ESTABLISHED", na.rm = TRUE)
}

test_that("a run stopped by SIGINT and resumed from its checkpoint equals an uninterrupted run", {
  skip_if_not_installed("processx")
  skip_if_not_installed("ps")
  skip_on_os("windows")
  dir <- withr::local_tempdir()
  vcf <- cli_vcf(dir, S = 30)
  args <- c("run", "--vcf", vcf, "--subclones", "3", "--chains", "2", "--burn", "1000",
            "--iter", "6000", "--thin", "10", "--seed", "9", "--quiet")
  ref <- cli_run_here(c(args, "--out", file.path(dir, "ref")))
  expect_identical(ref$status, 0L)

  ck <- file.path(dir, "ck")
  out <- file.path(dir, "out")
  err <- tempfile()
  p <- cli_spawn(c(args, "--out", out, "--checkpoint", ck, "--checkpoint-every", "0.5"), err)
  expect_true(cli_wait_for(p, function() file.exists(file.path(ck, "run.tvx"))))
  p$signal(ps::signals()$SIGINT)
  p$wait(30000)
  expect_identical(p$get_exit_status(), 130L)
  expect_match(last_line(err), "tarvex resume .*ck")
  expect_false(file.exists(file.path(out, "fit.rds")))

  res <- cli_run_here(c("resume", ck, "--quiet"))
  expect_identical(res$status, 0L)
  a <- readRDS(file.path(dir, "ref", "fit.rds"))
  b <- readRDS(file.path(out, "fit.rds"))
  expect_identical(unclass(b$draws), unclass(a$draws))
  expect_identical(b$Z_prob, a$Z_prob)
  expect_identical(readLines(file.path(out, "draws.csv")),
                   readLines(file.path(dir, "ref", "draws.csv")))
})

test_that("SIGINT and SIGTERM on a run with two workers leave no worker process", {
  skip_if_not_installed("processx")
  skip_if_not_installed("ps")
  skip_on_os("windows")
  dir <- withr::local_tempdir()
  vcf <- cli_vcf(dir, S = 60)
  for (sig in c(INT = ps::signals()$SIGINT, TERM = ps::signals()$SIGTERM)) {
    err <- tempfile()
    p <- cli_spawn(c("run", "--vcf", vcf, "--subclones", "3", "--chains", "2", "--workers", "2",
                     "--iter", "1000000", "--out", file.path(dir, "out"), "--quiet"), err)
    expect_true(cli_wait_for(p, function() {
      w <- worker_pids(p$get_pid())
      length(w) == 2L && all(vapply(w, worker_connected, logical(1)))
    }, seconds = 120))
    workers <- worker_pids(p$get_pid())
    Sys.sleep(0.5)
    p$signal(sig)
    p$wait(20000)
    expect_identical(p$get_exit_status(), if (sig == ps::signals()$SIGINT) 130L else 143L)
    expect_match(last_line(err), "^tarvex: interrupted")
    running <- function() workers[vapply(workers, function(w) {
      tryCatch(ps::ps_is_running(ps::ps_handle(w)), error = function(e) FALSE)
    }, logical(1))]
    end <- Sys.time() + 5
    while (length(running()) && Sys.time() < end) Sys.sleep(0.1)
    alive <- running()
    expect_identical(alive, integer(0))
    # Never leave a worker of this test running, whatever the outcome.
    for (w in alive) try(ps::ps_kill(ps::ps_handle(w)), silent = TRUE)
  }
})

test_that("a chain that has not settled gives one warning line and its diagnostics.csv", {
  dir <- withr::local_tempdir()
  vcf <- cli_vcf(dir, S = 30)
  out <- file.path(dir, "out")
  r <- cli_run_here(c("run", "--vcf", vcf, "--subclones", "4", "--chains", "2", "--burn", "0",
                      "--iter", "20", "--seed", "2", "--out", out, "--quiet"))
  expect_identical(r$status, 0L)
  warned <- grep("^tarvex: warning: ", r$messages, value = TRUE)
  expect_gte(length(warned), 1L)
  expect_false(any(grepl("\n", warned, fixed = TRUE)))
  expect_true(any(grepl("R-hat|ESS", warned)))
  diag <- utils::read.csv(file.path(out, "diagnostics.csv"), stringsAsFactors = FALSE)
  expect_true(any(diag$rhat > 1.01 | diag$ess_bulk < 100 * 2))
})
