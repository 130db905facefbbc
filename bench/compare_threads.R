# compare_threads.R: the threaded held sweeps of this build against another
# build of the library, in one process, in turns.
#
#   Rscript bench/compare_threads.R OTHER_LIB [--S 20000] [--sweeps 20]
#                                   [--reps 6] [--threads 1,8]
#
# OTHER_LIB is a library folder with another installation of tarvex (as for
# compare_builds.R); its shared object is loaded beside the package under the
# name tarvex_other.  On S simulated variants in 4 samples with C = 5
# (simulate_tarvex(), seed 1), from a state three sweeps into the chain,
# both builds run `sweeps` sweeps of the threaded held entry point from the
# same seed, in turns (the order alternating), `reps` times at each thread
# count; each figure is the best run's seconds per sweep.  Both builds must
# end in the same arrays and .Random.seed (column `same`).  Runs in turns
# in one process are far less at the mercy of a shared machine's changing
# load than separate runs of whole_genome.R.

source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])), "setup.R"))
other_lib <- args[1]
if (is.na(other_lib) || startsWith(other_lib, "--"))
  stop("usage: Rscript bench/compare_threads.R OTHER_LIB [--S n] [--sweeps k] [--reps r] [--threads list]")
S <- as.integer(opt("S", "20000"))
k <- as.integer(opt("sweeps", "20"))
reps <- as.integer(opt("reps", "6"))
thread_list <- as.integer(strsplit(opt("threads", "1,8"), ",")[[1]])

copy <- file.path(tempdir(), "tarvex_other.so")
invisible(file.copy(file.path(other_lib, "tarvex", "libs", "tarvex.so"), copy, overwrite = TRUE))
dyn.load(copy)

sim <- simulate_tarvex(S = S, T = 4, C = 5, seed = 1)
d <- tarvex_data(sim$N, sim$n)
set.seed(2)
st <- tarvex_init(d, 5)
st <- tarvex:::native_sweeps(st, d, 3L)
seed <- .Random.seed
h <- st$hyper
chain <- list(
  pi_a = h$pi_a, pi_b = h$pi_b, pi_dir = h$pi_dir, Q = st$Q,
  phi_a = h$phi_a, phi_b = h$phi_b, theta_a0 = h$theta_a0,
  theta_a = h$theta_a, p0_a = h$p0_a, p0_b = h$p0_b, C = st$C,
  pi = st$pi, phi = st$phi, L = st$L, Z = st$Z, L_count = st$L_count,
  p0 = st$p0, theta = st$theta, w = st$w, M = st$M, p = st$p, S = st$S,
  T = st$T, n = d$n, N = d$N, N_sum = d$N_sum, depth_scale = d$depth_scale
)

one_run <- function(package, threads) {
  assign(".Random.seed", seed, envir = globalenv())
  a <- c("fn_CNV_MCMC_threaded", chain,
         list(n_iter = k, threads = as.integer(threads), block = 0L, PACKAGE = package))
  t <- system.time(r <- do.call(.C, a))[["elapsed"]]
  list(seconds = t / k, r = r, rng = get(".Random.seed", envir = globalenv()))
}

la <- function() strsplit(readLines("/proc/loadavg"), " ")[[1]][1]
cat("load average before:", la(), "\n")
rows <- list()
for (th in thread_list) {
  best <- c(this = Inf, other = Inf)
  same <- TRUE
  for (i in seq_len(reps)) {
    if (i %% 2 == 1) {
      a <- one_run("tarvex", th)
      b <- one_run("tarvex_other", th)
    } else {
      b <- one_run("tarvex_other", th)
      a <- one_run("tarvex", th)
    }
    same <- same && identical(a$r, b$r) && identical(a$rng, b$rng)
    best <- pmin(best, c(a$seconds, b$seconds))
  }
  rows[[length(rows) + 1]] <- data.frame(
    S = S, threads = th, this_s = round(best[["this"]], 4),
    other_s = round(best[["other"]], 4),
    ratio = round(best[["this"]] / best[["other"]], 3), same = same)
}
out <- do.call(rbind, rows)
one <- out[out$threads == 1, ]
if (nrow(one) == 1) {
  out$this_speedup <- round(one$this_s / out$this_s, 2)
  out$other_speedup <- round(one$other_s / out$other_s, 2)
}
print(out, row.names = FALSE)
cat("load average after:", la(), "\n")
