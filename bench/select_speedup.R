# Speed-up of the model choice with parallel workers: times
# tarvex_select() for C = 2:5 with 4 chains each (16 chains) under the
# sequential plan and under plan(multisession) with 2 and 4 workers, checks
# that the three runs give the same table, and reports the speed-ups as
# ratios of elapsed times.  Run against the installed package:
#
#   R_LIBS=$PWD/.lib Rscript bench/select_speedup.R [--loci S] [--iter N]
#
# The worker processes are started, and have loaded the packages, before
# the clock runs, so the times are those of the chains and of moving data
# and results, not of starting R.
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])), "setup.R"))
S <- opt("loci", 200)
n_iter <- opt("iter", 400)

sim <- demo_sim(S)
run <- function() {
  tarvex_select(sim, C = 2:5, chains = 4, n_iter = n_iter, burn = n_iter, seed = 1)
}

workers <- c(1, 2, 4)
times <- numeric(length(workers))
tables <- vector("list", length(workers))
for (i in seq_along(workers)) {
  if (workers[i] == 1) {
    future::plan("sequential")
  } else {
    future::plan("multisession", workers = workers[i])
    # Every worker loads tarvex and the packages it uses before the clock runs.
    invisible(tarvex_select(sim, C = 2, chains = workers[i], n_iter = 1, burn = 0, seed = 1))
  }
  times[i] <- system.time(sel <- run())[["elapsed"]]
  tables[[i]] <- sel$table
}
future::plan("sequential")

cat(sprintf("tarvex_select: %d loci, 3 samples, C = 2:5 x 4 chains, %d + %d sweeps per chain\n",
            S, n_iter, n_iter))
cat(sprintf("cores available: %d\n", parallelly::availableCores()))
cat(sprintf("%-8s %10s %10s\n", "workers", "seconds", "speed-up"))
for (i in seq_along(workers)) {
  cat(sprintf("%-8d %10.2f %10.2f\n", workers[i], times[i], times[1] / times[i]))
}
same <- all(vapply(tables[-1], identical, TRUE, tables[[1]]))
cat(sprintf("same table under every plan: %s\n", same))
cat(sprintf("ratios 1:2:4 workers = 1 : %.2f : %.2f\n", times[1] / times[2], times[1] / times[3]))
