# select_scores.R: what the held-out scores of a model choice cost per kept
# draw, against a held sweep of the same chain.
#
#   Rscript bench/select_scores.R [--loci 20000,100000] [--draws 10] [--threads 4]
#
# On simulate_tarvex() data (T = 4, C = 5, 40% of the reads held out, the
# held-out counts carrying their training counts, as tarvex_select() makes
# them) and a state a few sweeps into its chain: the milliseconds of one
# kept draw's scores added to the running sums, the native pass
# (heldout_add(), on 1 thread and on `--threads`) against the R code it
# replaces (lpd_add() of heldout_terms()), each checked identical to it,
# and of one sweep with the held-out likelihood (the chunk that ends on a
# kept draw) on 1 thread and on `--threads`, best of `--draws` each.
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])), "setup.R"))
sizes <- as.integer(strsplit(opt("loci", "20000,100000"), ",")[[1]])
reps <- as.integer(opt("draws", 10))
threads <- as.integer(opt("threads", 4))
ns <- asNamespace("tarvex")

best_ms <- function(f) {
  min(vapply(seq_len(reps), function(i) {
    t0 <- proc.time()[["elapsed"]]
    f()
    proc.time()[["elapsed"]] - t0
  }, 0)) * 1e3
}

rows <- list()
for (S in sizes) {
  sim <- simulate_tarvex(S = S, T = 4, C = 5, allele_rho = 0.01, seed = 1)
  parts <- tarvex_split(sim, holdout = 0.4, seed = 2)
  test <- ns$heldout_test(parts$test, parts$train)
  set.seed(3)
  st <- suppressMessages(tarvex_init(parts$train, 5))
  st <- ns$native_sweeps(st, parts$train, 5L)
  acc <- ns$heldout_add(NULL, st, test)
  want <- ns$lpd_add(acc, ns$heldout_terms(st, test))
  same <- identical(ns$heldout_add(acc, st, test), want) &&
    identical(ns$heldout_add(acc, st, test, threads), want)
  r_ms <- best_ms(function() ns$lpd_add(acc, ns$heldout_terms(st, test)))
  native_ms <- best_ms(function() ns$heldout_add(acc, st, test))
  native_th_ms <- best_ms(function() ns$heldout_add(acc, st, test, threads))
  seed <- .Random.seed
  sweep_ms <- function(th) best_ms(function() {
    assign(".Random.seed", seed, envir = globalenv())
    ns$native_sweeps(st, parts$train, 1L, test = test, threads = th)
  })
  rows[[length(rows) + 1L]] <- data.frame(
    S = S, R_ms = r_ms, native_ms = native_ms, native_threads_ms = native_th_ms,
    speedup = r_ms / native_ms, speedup_threads = r_ms / native_th_ms,
    sweep_ms = sweep_ms(1L), sweep_threads_ms = sweep_ms(threads), identical = same)
}
tab <- do.call(rbind, rows)
cat(sprintf("Held-out scores of one kept draw (T = 4, C = 5, %d kinds of score per locus), best of %d; threads = %d:\n",
            length(ns$od_names), reps, threads))
print(tab, row.names = FALSE, digits = 4)
la <- strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3]
cat(sprintf("load average %s %s %s on %d processors\n", la[1], la[2], la[3], parallel::detectCores()))
