# Worker processes: they stop when their parent is gone, and stop_workers()
# kills the ones this process started.

alive <- function(pids) {
  vapply(pids, function(p) {
    h <- tryCatch(ps::ps_handle(p), error = function(e) NULL)
    !is.null(h) && isTRUE(ps::ps_is_running(h)) && !identical(ps::ps_status(h), "zombie")
  }, TRUE)
}

registered <- function(tmp) {
  as.integer(list.files(file.path(tmp, "tarvex-workers")))
}

test_that("workers stop by themselves within seconds when their parent is killed", {
  skip_on_os("windows")
  skip_if_not_installed("ps")
  p <- child_r(paste(
    'library(tarvex); cat(tempdir(), "\\n"); future::plan("multisession", workers = 2)',
    'sim <- simulate_tarvex(S = 200, T = 3, C = 3, seed = 1)',
    'tarvex_sample(sim, C = 3, n_iter = 1e5, burn = 1e5, chains = 2, seed = 1, progress = FALSE)',
    sep = "; "))
  on.exit(p$kill(), add = TRUE)
  tmp <- NULL
  wait_for(function() {
    line <- p$read_output_lines()
    if (length(line)) tmp <<- trimws(line[1])
    !is.null(tmp)
  }, every = 0.05)
  expect_false(is.null(tmp))
  wait_for(function() length(registered(tmp)) >= 2L, every = 0.1)
  pids <- registered(tmp)
  expect_length(pids, 2L)
  expect_true(all(alive(pids)))
  p$kill()   # SIGKILL: the workers are left without their parent
  wait_for(function() !any(alive(pids)), seconds = 10, every = 0.1)
  expect_false(any(alive(pids)))
  unlink(tmp, recursive = TRUE)
})

test_that("stop_workers() kills the worker processes of this session", {
  skip_on_os("windows")
  skip_if_not_installed("ps")
  p <- child_r(paste(
    'library(tarvex); future::plan("multisession", workers = 2)',
    'fit <- suppressWarnings(tarvex_sample(simulate_tarvex(S = 20, seed = 1), C = 2, n_iter = 4000, burn = 10, chains = 2, seed = 1, progress = FALSE))',
    'pids <- as.integer(list.files(file.path(tempdir(), "tarvex-workers")))',
    'n <- tarvex:::stop_workers(); Sys.sleep(1)',
    'cat("workers", pids, "\\n"); cat("stopped", n, "\\n")',
    'cat("alive", vapply(pids, function(p) { h <- tryCatch(ps::ps_handle(p), error = function(e) NULL); !is.null(h) && ps::ps_is_running(h) && ps::ps_status(h) != "zombie" }, TRUE), "\\n")',
    sep = "; "))
  on.exit(p$kill(), add = TRUE)
  p$wait(60000)
  out <- p$read_all_output_lines()
  workers <- scan(text = sub("^workers", "", grep("^workers", out, value = TRUE)), quiet = TRUE)
  expect_length(workers, 2L)
  expect_gte(scan(text = sub("^stopped", "", grep("^stopped", out, value = TRUE)), quiet = TRUE), 2)
  expect_identical(trimws(sub("^alive", "", grep("^alive", out, value = TRUE))), "FALSE FALSE")
})
