# Fixtures of the command-line tests.

# A VCF file of a small simulated data set in `dir`; returns its path.
cli_vcf <- function(dir, S = 20, seed = 4) {
  sim <- simulate_tarvex(S = S, T = 3, C = 3, Q = 4, phi = 150, seed = seed,
                         w = rbind(c(0.2, 0.5, 0.3), c(0.3, 0.2, 0.5), c(0.25, 0.6, 0.15)))
  write_vcf(sim, file.path(dir, "in.vcf"))
}

# cli_main() in this process: its exit status, standard output and messages.
cli_run_here <- function(args) {
  msgs <- character(0)
  out <- utils::capture.output(
    status <- withCallingHandlers(tarvex:::cli_main(args), message = function(m) {
      msgs <<- c(msgs, conditionMessage(m))
      invokeRestart("muffleMessage")
    })
  )
  list(status = status, stdout = out, messages = sub("\n$", "", msgs))
}

# The installed exec/tarvex in a child R process, stopped with `signal`
# after `after` seconds when these are given (timeout --preserve-status, so
# the status is the script's own).
cli_run_script <- function(args, signal = NULL, after = NULL) {
  script <- system.file("exec", "tarvex", package = "tarvex")
  rscript <- file.path(R.home("bin"), "Rscript")
  out <- tempfile()
  err <- tempfile()
  on.exit(unlink(c(out, err)))
  cmd <- c(rscript, script, args)
  if (!is.null(signal)) cmd <- c("--preserve-status", "-s", signal, after, cmd)
  status <- system2(if (is.null(signal)) cmd[1] else "timeout",
                    if (is.null(signal)) cmd[-1] else cmd,
                    stdout = out, stderr = err)
  list(status = status, stdout = readLines(out), stderr = readLines(err))
}

# Files that a stopped write could leave behind.
cli_leftovers <- function(dir) {
  list.files(dir, pattern = "\\.tmp$|^\\.tarvex-probe", all.files = TRUE, recursive = TRUE)
}
