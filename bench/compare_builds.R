# compare_builds.R: held and per-draw sweep times of this build against
# another build of the library, in one process, interleaved.
#
#   Rscript bench/compare_builds.R OTHER_LIB [--quick]
#
# OTHER_LIB is a library folder with another installation of tarvex (for
# instance the build of an earlier commit: `git worktree add /tmp/old REV`
# and `R CMD INSTALL --library=/tmp/old/lib /tmp/old`).  Its shared object
# is copied under the name tarvex_other and loaded beside the package, so
# both run the same sweeps from the same seed on the same state, in turns;
# each figure is the best of `reps` runs, timed by the elapsed clock (1 ms
# steps), so each run is long enough for a step to be well under 1%.  Both builds must end in the same
# arrays and .Random.seed (column `same`).
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])), "setup.R"))
quick <- flag("quick")
other_lib <- setdiff(args, "--quick")[1]
if (is.na(other_lib)) stop("usage: Rscript bench/compare_builds.R OTHER_LIB [--quick]")
source(file.path(bench_dir, "sweep_model.R"))

other_so <- file.path(other_lib, "tarvex", "libs", "tarvex.so")
copy <- file.path(tempdir(), "tarvex_other.so")
invisible(file.copy(other_so, copy, overwrite = TRUE))
dyn.load(copy)

one_run <- function(fn, package, st, hp, k, seed) {
  set.seed(seed)
  a <- c(list(fn), chain_args(st, hp), list(as.integer(k), PACKAGE = package))
  t <- system.time(r <- do.call(.C, a))[["elapsed"]]
  list(seconds = t, state = with_arrays(st, r),
       rng = get(".Random.seed", envir = globalenv()))
}

shapes <- if (quick) list(c(200, 4, 5, 6), c(2000, 4, 5, 6)) else
  list(c(200, 4, 5, 6), c(2000, 4, 5, 6), c(20000, 4, 5, 6),
       c(2000, 1, 5, 6), c(2000, 4, 2, 6), c(2000, 4, 5, 12))
reps <- if (quick) 4 else 6
rows <- list()
for (sh in shapes) {
  set.seed(1)
  st <- bench_state(sh[1], sh[2], sh[3], sh[4])
  hp <- bench_hyper(sh[4])
  # About 0.15 s (per-draw) and 0.5 s (held) per run at S = 2000.
  k_per_draw <- max(2L, as.integer(round(2e4 / sh[1])))
  for (held in c(FALSE, TRUE)) {
    fn <- if (held) "fn_CNV_MCMC_1_held" else "fn_CNV_MCMC_1"
    k <- if (held) 5L * k_per_draw else k_per_draw
    best <- c(this = Inf, other = Inf)
    same <- TRUE
    for (r in seq_len(reps)) {
      # The build that runs second in a pair runs a little faster, so the
      # order alternates.
      if (r %% 2 == 1) {
        a <- one_run(fn, "tarvex", st, hp, k, 7)
        b <- one_run(fn, "tarvex_other", st, hp, k, 7)
      } else {
        b <- one_run(fn, "tarvex_other", st, hp, k, 7)
        a <- one_run(fn, "tarvex", st, hp, k, 7)
      }
      same <- same && same_state(a$state, b$state) && identical(a$rng, b$rng)
      best <- pmin(best, c(a$seconds, b$seconds))
    }
    rows[[length(rows) + 1]] <- data.frame(
      S = sh[1], T = sh[2], C = sh[3], Q = sh[4], entry = if (held) "held" else "per-draw",
      sweeps = k, this_ms = 1000 * best[["this"]] / k,
      other_ms = 1000 * best[["other"]] / k,
      ratio = best[["this"]] / best[["other"]], same = same)
  }
}
out <- do.call(rbind, rows)
out$this_ms <- round(out$this_ms, 3)
out$other_ms <- round(out$other_ms, 3)
out$ratio <- round(out$ratio, 3)
print(out, row.names = FALSE)
