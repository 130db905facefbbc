# recorder.R: what one kept draw costs a chain's recorder at S loci, T = 4,
# C = 5: the recorder's R code (recorder()$add() with the scores of
# native_log_post() and native_loglik(), as the chain driver used to call
# it) against the library's pass over the kept state (recorder()$keep()),
# on 1 and more threads; the sums of both are checked identical.
#
#   R CMD INSTALL --library=$PWD/.lib .
#   Rscript bench/recorder.R [--S 100000] [--draws 100] [--threads 1,3] [--chain]
#
# With --chain it also runs one chain of tarvex_sample() (sequential plan,
# from the recorded states' first, no burn-in, search or moves, 100 sweeps)
# on the largest number of threads, with thin = 1 (100 kept draws, each
# ending a chunk of its own) and thin = 100 (one kept draw, the same
# sweeps in chunks of about 0.2 s): the difference over 99 draws is what a
# kept draw costs the whole chain, its chunk's call into the sweeps
# included; and the same for the call alone (native_sweeps() one sweep at
# a time against all in one call).

source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])), "setup.R"))
S <- as.integer(opt("S", "100000"))
n <- as.integer(opt("draws", "100"))
thread_list <- as.integer(strsplit(opt("threads", "1,3"), ",")[[1]])

load_line <- function() {
  la <- strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3]
  sprintf("load average %s %s %s on %d processors", la[1], la[2], la[3],
          parallel::detectCores())
}
cat("before:", load_line(), "\n")

sim <- simulate_tarvex(S = S, T = 4, C = 5, seed = 1, phi = 100)
d <- tarvex:::as_tarvex_data(sim)
set.seed(1)
st0 <- tarvex:::native_sweeps(tarvex_init(d, C = 5), d, 20, threads = max(thread_list))
# A few states a sweep apart, recorded in turn, so that the values change
# between draws as they do in a chain.
states <- list(st0)
for (i in 2:4) states[[i]] <- tarvex:::native_sweeps(states[[i - 1L]], d, 1L)
const <- sum(tarvex:::count_log_constants(d))

timed <- function(f) {
  rec <- tarvex:::recorder(st0, n)
  t <- system.time(for (i in seq_len(n)) f(rec, states[[(i - 1L) %% 4L + 1L]]))[["elapsed"]]
  list(ms = 1000 * t / n, sums = rec$sums())
}
r_code <- timed(function(rec, s) {
  rec$add(s, tarvex:::native_log_post(s, d), tarvex:::native_loglik(s, d) + const)
})
rows <- data.frame(recording = "R code", threads = 1L, ms_per_draw = r_code$ms, identical = NA)
for (th in thread_list) {
  lib <- timed(function(rec, s) rec$keep(s, d, const, threads = th))
  rows <- rbind(rows, data.frame(recording = "library pass", threads = th, ms_per_draw = lib$ms,
                                 identical = identical(lib$sums, r_code$sums)))
}
cat(sprintf("\nOne kept draw at S = %d, T = 4, C = 5 (%d draws; %s):\n", S, n, load_line()))
print(format(rows, digits = 3), row.names = FALSE)

if (flag("chain")) {
  th <- max(thread_list)
  chain <- function(thin) {
    t0 <- proc.time()[["elapsed"]]
    suppressWarnings(suppressMessages(
      tarvex_sample(d, init = st0, n_iter = 100, burn = 0, thin = thin, seed = 1, chains = 1,
                    refine = 0, moves = FALSE, threads = th, progress = FALSE)))
    proc.time()[["elapsed"]] - t0
  }
  one <- chain(100)
  all <- chain(1)
  cat(sprintf(paste("\nOne chain on %d threads, 100 sweeps: %.1f s keeping 1 draw, %.1f s keeping",
                    "100: %.1f ms per kept draw (%s)\n"), th, one, all, 1000 * (all - one) / 99,
              load_line()))
  st <- st0
  t_each <- system.time(for (i in 1:20) st <- tarvex:::native_sweeps(st, d, 1L, threads = th))
  t_all <- system.time(st <- tarvex:::native_sweeps(st, d, 20L, threads = th))
  cat(sprintf("native_sweeps() on %d threads: %.1f ms a sweep one per call, %.1f ms in one call\n",
              th, 1000 * t_each[["elapsed"]] / 20, 1000 * t_all[["elapsed"]] / 20))
}
cat("after:", load_line(), "\n")
