# Child R processes that a test starts, watches and stops.

# Starts `code` in a child R process that loads the installed package.
child_r <- function(code) {
  skip_if_not_installed("processx")
  processx::process$new(file.path(R.home("bin"), "Rscript"), c("-e", code),
                        env = c("current", R_LIBS = paste(.libPaths(), collapse = ":")),
                        stdout = "|", stderr = "|")
}

# Waits until `done()` holds, looking every `every` seconds, up to
# `seconds`; returns whether it holds.
wait_for <- function(done, seconds = 60, every = 0.02) {
  t0 <- Sys.time()
  while (!done()) {
    if (difftime(Sys.time(), t0, units = "secs") > seconds) return(FALSE)
    Sys.sleep(every)
  }
  TRUE
}
