# log_floor.R: the held sweep against its floor counted from executed
# operations.
#
#   Rscript bench/log_floor.R [S,T,C,Q ...]     # default 2000,4,5,6 20000,4,5,6
#
# The logarithms and exponentials a sweep executes are counted by a child R
# process with bench/log_counter.c preloaded and the vector logarithm
# switched off (bench/log_count.R); the draws from the generator's
# position.  Then, in this process (vector logarithm on when the machine
# allows):
#   floor = draws x (cost of one unif_rand) + logs x (cost of one logarithm
#           of the path in use, per value, timed in C by
#           bench/vector_log_probe.cpp)
#   floor with exp = floor + exps x (cost of one exp)
# with the unit costs measured here by bench/sweep_probe.c and the
# library's batch logarithm, and the held sweep's time (best of 5) over
# each floor.
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])), "setup.R"))
source(file.path(bench_dir, "sweep_model.R"))
RNGkind("Mersenne-Twister", "Inversion", "Rejection")


sizes <- if (length(args)) lapply(strsplit(args, ","), as.integer) else
  list(c(2000L, 4L, 5L, 6L), c(20000L, 4L, 5L, 6L))

# ---- counts, in a child with the counter preloaded ----
source(file.path(bench_dir, "log_count.R"))
counter <- shlib("bench/log_counter.c", link_tarvex = FALSE)
burn <- 3L
k_of <- function(a) max(2L, as.integer(ceiling(2e5 / a[1])))
counts <- lapply(sizes, function(a) {
  # draws: the generator's position after one sweep, found by stepping a
  # copy of the generator with runif until it meets it.
  set.seed(1000 + a[1] + 10 * a[2] + 100 * a[3] + a[4])
  st <- bench_state(a[1], a[2], a[3], a[4]); hp <- bench_hyper(a[4])
  st <- run_chain("fn_CNV_MCMC_1_held", st, hp, burn)
  s0 <- .Random.seed
  invisible(run_chain("fn_CNV_MCMC_1_held", st, hp, 1))
  s1 <- .Random.seed
  assign(".Random.seed", s0, envir = globalenv())
  d <- 0
  while (!identical(.Random.seed, s1) && d < 5e7) { invisible(runif(1)); d <- d + 1 }
  c(executed_ops(a, burn, k_of(a), counter, bench_dir), draws = d)
})

# ---- unit costs and times, here ----
probe <- shlib("bench/sweep_probe.c", link_tarvex = TRUE)
dyn.load(probe)
best_of <- function(f, n = 7) min(vapply(seq_len(n), function(i) f(), 0))
ns_draw <- best_of(function() .C("probe_draw_cost", 5e6L, ns = 0, sink = 0, PACKAGE = "sweep_probe")$ns)
set.seed(3)
args_log <- sample(c(runif(8192), 1 - runif(8192), runif(8192, 0.3, 6)))
ns_log_scalar <- best_of(function() .C("probe_log_cost", 5e6L, args_log, length(args_log),
                                      ns = 0, sink = 0, PACKAGE = "sweep_probe")$ns)
# exp on the differences to the maximum that the categorical draws and the
# acceptance rules take (at or below 0).
args_exp <- -sample(c(rexp(16384, 1), runif(16384, 0, 40)))
ns_exp <- best_of(function() .C("probe_exp_cost", 5e6L, args_exp, length(args_exp),
                               ns = 0, sink = 0, PACKAGE = "sweep_probe")$ns)
# The library's batch logarithm per value, timed in C.
bl <- batch_log_cost(bench_dir, root, args_log)
ns_log_batch <- bl$ns
vl <- list(vectorised = bl$vectorised)
rows <- list()
for (i in seq_along(sizes)) {
  a <- sizes[[i]]
  set.seed(1000 + a[1] + 10 * a[2] + 100 * a[3] + a[4])
  st <- bench_state(a[1], a[2], a[3], a[4]); hp <- bench_hyper(a[4])
  st <- run_chain("fn_CNV_MCMC_1_held", st, hp, burn)
  k <- k_of(a)
  t <- best_of(function() timed_chain(TRUE, st, hp, k)$seconds, 5) / k
  logs <- counts[[i]][["logs"]]
  exps <- counts[[i]][["exps"]]
  draws <- counts[[i]][["draws"]]
  floor_ms <- (draws * ns_draw + logs * ns_log_batch) * 1e-6
  floor_exp_ms <- floor_ms + exps * ns_exp * 1e-6
  rows[[i]] <- data.frame(S = a[1], T = a[2], C = a[3], Q = a[4],
                          held_ms = 1e3 * t, logs_executed = logs, exps_executed = exps,
                          draws = draws, floor_ms = floor_ms, held_over_floor = 1e3 * t / floor_ms,
                          floor_exp_ms = floor_exp_ms, held_over_floor_exp = 1e3 * t / floor_exp_ms)
}
tab <- do.call(rbind, rows)
cat(sprintf("unit costs: unif_rand %.2f ns, log %.2f ns (scalar), %.2f ns per value in the library's batch log (vector path %s), exp %.2f ns\n",
            ns_draw, ns_log_scalar, ns_log_batch, if (vl$vectorised) "on" else "off", ns_exp))
print(tab, row.names = FALSE, digits = 4)
la <- strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3]
cat(sprintf("load average %s %s %s on %d processors\n", la[1], la[2], la[3], parallel::detectCores()))
