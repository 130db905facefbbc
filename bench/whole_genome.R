# whole_genome.R: the sampler at whole-genome size.
#
#   R CMD INSTALL --library=$PWD/.lib .
#   Rscript bench/whole_genome.R [--S 100000] [--sweeps 5] [--threads 1,2,4,8]
#                                [--fit-sweeps 2000] [--workers 4] [--fit-threads 1]
#                                [--no-fit] [--no-memory]
#
# On S simulated variants (default 100,000) in 4 samples with C = 5
# (simulate_tarvex(), seed 1), from a state a few sweeps into the chain:
#   1. seconds per sweep of the held entry point on 1, 2, 4 and 8 threads,
#      at S and at S = 20,000, each checked identical (arrays and generator)
#      to the run on one thread;
#   2. the peak memory of a process that holds the data and runs sweeps,
#      at S / 4, S / 2 and S, on 1 and 8 threads (resident set high-water
#      marks: with the package loaded, with the data and state made, after
#      two sweeps; the last minus the second is what the sweeps take);
#   3. the wall time of a full fit with tarvex_sample()'s defaults (4
#      chains of 1000 burn-in + 1000 kept sweeps, the locus search after
#      100) on `--workers` multisession workers with `--fit-threads`
#      threads per chain.  With --fit-sweeps below 2000 it runs that many
#      sweeps per chain (half burn-in, the search at the first twentieth)
#      and gives the full fit's time in proportion: an upper bound, since
#      the chains' starts from the data take the same time however many
#      sweeps follow.
# Prints the machine's processors and load before and after, since the
# thread figures mean little on a busy machine.

source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])), "setup.R"))
S <- as.integer(opt("S", "100000"))
k_sweeps <- as.integer(opt("sweeps", "5"))
thread_list <- as.integer(strsplit(opt("threads", "1,2,4,8"), ",")[[1]])
fit_sweeps <- as.integer(opt("fit-sweeps", "2000"))
workers <- as.integer(opt("workers", "4"))
fit_threads <- as.integer(opt("fit-threads", "1"))

load_line <- function() {
  la <- strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3]
  sprintf("load average %s %s %s on %d processors", la[1], la[2], la[3],
          parallel::detectCores())
}
cpu <- sub("^model name\\s*:\\s*", "", grep("^model name", readLines("/proc/cpuinfo"), value = TRUE)[1])
cat("machine:", cpu, "\n")
cat("before:", load_line(), "\n")
vlog <- .Call("tarvex_vector_log", 1, 0L, PACKAGE = "tarvex")
cat("exact vector logarithm in use:", vlog$vectorised, "\n\n")

make_state <- function(S) {
  sim <- simulate_tarvex(S = S, T = 4, C = 5, seed = 1)
  d <- tarvex_data(sim$N, sim$n)
  set.seed(2)
  st <- tarvex_init(d, 5)
  st <- tarvex:::native_sweeps(st, d, 3L)
  list(data = d, state = st, seed = .Random.seed)
}

time_sweeps <- function(x, threads, k) {
  assign(".Random.seed", x$seed, envir = globalenv())
  t0 <- proc.time()[["elapsed"]]
  st <- tarvex:::native_sweeps(x$state, x$data, k, threads = threads)
  el <- proc.time()[["elapsed"]] - t0
  list(seconds = el / k, state = st, rng = .Random.seed)
}

# ---- 1. time per sweep ----------------------------------------------------------
sweep_rows <- list()
for (n in unique(c(20000L, S))) {
  x <- make_state(n)
  ref <- NULL
  for (th in thread_list) {
    best <- Inf
    for (r in 1:2) {
      run <- time_sweeps(x, th, k_sweeps)
      best <- min(best, run$seconds)
    }
    if (is.null(ref)) ref <- run
    same <- identical(run$state, ref$state) && identical(run$rng, ref$rng)
    sweep_rows[[length(sweep_rows) + 1]] <- data.frame(
      S = n, threads = th, s_per_sweep = best, us_per_locus = 1e6 * best / n,
      identical_to_first = same)
  }
}
sw <- do.call(rbind, sweep_rows)
sw$speedup <- ave(sw$s_per_sweep, sw$S, FUN = function(v) v[1] / v)
cat("Seconds per held sweep (T = 4, C = 5, Q = 6; best of 2 runs of", k_sweeps, "sweeps):\n")
print(sw, row.names = FALSE, digits = 4)
cat("after the sweeps:", load_line(), "\n\n")

# ---- 2. memory ------------------------------------------------------------------
if (!flag("no-memory")) {
  child <- tempfile(fileext = ".R")
  writeLines(c(
    "a <- commandArgs(TRUE); S <- as.integer(a[1]); th <- as.integer(a[2])",
    "suppressPackageStartupMessages(library(tarvex))",
    "hwm <- function() as.numeric(sub('[^0-9]*([0-9]+).*', '\\\\1', grep('^VmHWM', readLines('/proc/self/status'), value = TRUE))) / 1024",
    "base <- hwm()",
    "sim <- simulate_tarvex(S = S, T = 4, C = 5, seed = 1)",
    "d <- tarvex_data(sim$N, sim$n); rm(sim); set.seed(2); st <- tarvex_init(d, 5)",
    "invisible(gc()); ready <- hwm()",
    "st <- tarvex:::native_sweeps(st, d, 2L, threads = th)",
    "cat(base, ready, hwm(), '\\n')"), child)
  mem_rows <- list()
  for (n in unique(as.integer(c(S / 4, S / 2, S)))) for (th in c(1L, 8L)) {
    out <- system2(file.path(R.home("bin"), "Rscript"), c(shQuote(child), n, th), stdout = TRUE,
                   env = paste0("R_LIBS=", paste(.libPaths(), collapse = ":")))
    v <- as.numeric(strsplit(trimws(tail(out, 1)), " +")[[1]])
    mem_rows[[length(mem_rows) + 1]] <- data.frame(
      S = n, threads = th, package_MB = v[1], with_data_MB = v[2], peak_MB = v[3],
      sweeps_MB = v[3] - v[2], sweep_bytes_per_cell = (v[3] - v[2]) * 2^20 / (n * 4))
  }
  mem <- do.call(rbind, mem_rows)
  cat("Peak resident memory (high-water mark) of a process: with the package loaded, with the\n",
      "simulated data and the state made, and after 2 sweeps; what the sweeps add, per cell (S x 4):\n", sep = "")
  print(mem, row.names = FALSE, digits = 4)
  cat("\n")
}

# ---- 3. a full fit ----------------------------------------------------------------
if (!flag("no-fit")) {
  x <- make_state(S)
  half <- fit_sweeps %/% 2L
  future::plan(future::multisession, workers = workers)
  t0 <- proc.time()[["elapsed"]]
  fit <- suppressWarnings(tarvex_sample(x$data, C = 5, n_iter = half, burn = half,
                                        refine = min(100L, max(1L, fit_sweeps %/% 20L)),
                                        seed = 1, chains = 4, progress = FALSE,
                                        threads = fit_threads))
  el <- proc.time()[["elapsed"]] - t0
  future::plan(future::sequential)
  cat(sprintf("Fit of %d variants, 4 chains of %d sweeps, %d workers x %d threads: %.0f s\n",
              S, fit_sweeps, workers, fit_threads, el))
  if (fit_sweeps < 2000L) {
    # The starts from the data are a fixed cost of every chain, so this is
    # an upper bound; on many loci and few sweeps they are most of `el`.
    cat(sprintf("  in proportion, the default fit (2000 sweeps per chain): at most %.0f s (%.1f min)\n",
                el * 2000 / fit_sweeps, el * 2000 / fit_sweeps / 60))
  }
  cat("after the fit:", load_line(), "\n")
}
