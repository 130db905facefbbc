# sweep.R: the speed report of the sampler.
#
#   R CMD INSTALL --library=$PWD/.lib .
#   Rscript bench/sweep.R            # full table (about two minutes)
#   Rscript bench/sweep.R --quick    # a few sizes, short runs
#   options: --no-memory (skip the memory table)
#
# For a table of sizes it prints the time of one sweep through
# fn_CNV_MCMC_1 (a host RNG bracket around every draw) and through
# fn_CNV_MCMC_1_held (generator state read once and written back once),
# the random draws and logarithms of those very sweeps, and the floors
# they imply:
#   bracket floor     draws x (GetRNGstate + unif_rand + PutRNGstate)
#                     + logs x log
#   arithmetic floor  draws x unif_rand + logs x log
#   run floor         draws x unif_rand + logs run x batch log, with the
#                     logarithms the sweeps execute, counted
#                     (bench/log_count.R)
# with the unit costs measured in the same run by small C loops
# (bench/sweep_probe.c, compiled at run time with R CMD SHLIB).  Then the
# cost per locus, per sample, per column and per copy number, and the
# memory that one call allocates (bench/sweep_heap.R in a child process,
# with bench/heap_counter.c preloaded).
#
# Run from the repository root or from anywhere: the script finds its own
# folder, and uses the private library .lib/ of the repository when there is
# one.

# ---- options and set-up --------------------------------------------------------

source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])), "setup.R"))
known <- c("--quick", "--no-memory")
if (length(setdiff(args, known))) {
  cat("usage: Rscript bench/sweep.R [--quick] [--no-memory]\n")
  quit(status = 2)
}
quick <- flag("quick")
with_memory <- !flag("no-memory")
source(file.path(bench_dir, "sweep_model.R"))

RNGkind("Mersenne-Twister", "Inversion", "Rejection")


probe <- shlib("bench/sweep_probe.c", link_tarvex = TRUE)
dyn.load(probe)
# The by-value forwarders of the tests, loaded under the name they use.
shim_so <- shlib("tests/testthat/shim/shim.c", link_tarvex = TRUE)
invisible(file.rename(shim_so, file.path(dirname(shim_so), paste0("tarvex_shim", .Platform$dynlib.ext))))
dyn.load(file.path(dirname(shim_so), paste0("tarvex_shim", .Platform$dynlib.ext)))

# ---- settings ------------------------------------------------------------------

base <- c(S = 2000, T = 4, C = 5, Q = 6)
if (quick) {
  S_scan <- c(200, 2000, 5000)
  T_scan <- c(2, 8); C_scan <- c(3); Q_scan <- c(4)
  target_s <- 0.15   # length of one timed run of the per-draw entry point
  reps <- 2          # timed runs per entry point (best kept)
  burn <- 2
  unit_reps <- 3
  mem_sizes <- list(c(200, 4, 5, 6), c(2000, 4, 5, 6), c(20000, 4, 5, 6),
                    c(2000, 8, 5, 6), c(2000, 4, 8, 6))
  mem_sweeps <- c(0, 1)
} else {
  S_scan <- c(200, 500, 1000, 2000, 5000, 10000, 20000)
  T_scan <- c(2, 6, 8); C_scan <- c(3, 8); Q_scan <- c(4, 9)
  target_s <- 0.5
  reps <- 5
  burn <- 5
  unit_reps <- 7
  mem_sizes <- c(lapply(c(200, 2000, 5000, 20000), function(S) c(S, 4, 5, 6)),
                 list(c(2000, 8, 5, 6), c(2000, 4, 8, 6), c(20000, 8, 5, 6)))
  mem_sweeps <- c(0, 1, 5)
}
sizes <- unique(rbind(
  t(sapply(S_scan, function(S) c(S, base[["T"]], base[["C"]], base[["Q"]]))),
  t(sapply(T_scan, function(T) c(base[["S"]], T, base[["C"]], base[["Q"]]))),
  t(sapply(C_scan, function(C) c(base[["S"]], base[["T"]], C, base[["Q"]]))),
  t(sapply(Q_scan, function(Q) c(base[["S"]], base[["T"]], base[["C"]], Q)))))
colnames(sizes) <- c("S", "T", "C", "Q")

# ---- unit costs ------------------------------------------------------------------

unit_cost <- function(routine, n, ...) {
  best <- Inf
  for (r in seq_len(unit_reps)) {
    out <- .C(routine, as.integer(n), ..., ns = 0, sink = 0,
              PACKAGE = "sweep_probe")
    best <- min(best, out$ns)
  }
  best
}
set.seed(3)
log_args <- sample(c(runif(2048), runif(2048, 0.3, 6)))
# The three unit costs, measured before every size, so that the run samples
# them over its whole length; the floors use their median.
unit_costs <- function() {
  c(bracket = unit_cost("probe_bracket_cost", 2e5),
    draw = unit_cost("probe_draw_cost", 5e6),
    log = unit_cost("probe_log_cost", 5e6, log_args, length(log_args)))
}

# ---- timing --------------------------------------------------------------------

set_seed_state <- function(seed) assign(".Random.seed", seed, envir = globalenv())

measure <- function(S, T, C, Q) {
  set.seed(1000 + S + 10 * T + 100 * C + Q)
  st <- bench_state(S, T, C, Q)
  hp <- bench_hyper(Q)
  # A few sweeps away from the random start, so the state is a chain's.
  st <- run_chain("fn_CNV_MCMC_1_held", st, hp, burn)
  seed0 <- .Random.seed
  ns <- unit_costs()
  set_seed_state(seed0)

  invisible(gc())
  pilot <- timed_chain(FALSE, st, hp, 1)$seconds
  k <- max(2, min(60, ceiling(target_s / pilot)))

  # The very sweeps that are timed below, run step by step and counted.
  set_seed_state(seed0)
  counted <- counted_sweeps(st, hp, k)
  seed_end <- .Random.seed

  best <- c(per_draw = Inf, held = Inf)
  same <- counted$draws_checked
  for (r in seq_len(reps)) {
    for (held in c(FALSE, TRUE)) {
      set_seed_state(seed0)
      invisible(gc())
      run <- timed_chain(held, st, hp, k)
      same <- same && same_state(run$state, counted$state) &&
        identical(.Random.seed, seed_end)
      key <- if (held) "held" else "per_draw"
      best[[key]] <- min(best[[key]], run$seconds)
    }
  }
  draws <- sum(counted$draws) / k
  logs <- sum(counted$logs) / k
  list(row = data.frame(
         S = S, T = T, C = C, Q = Q, sweeps = k,
         per_draw_ms = 1e3 * best[["per_draw"]] / k, held_ms = 1e3 * best[["held"]] / k,
         draws = draws, logs = logs,
         ns_bracket = ns[["bracket"]], ns_draw = ns[["draw"]], ns_log = ns[["log"]],
         same = same),
       steps = rbind(draws = counted$draws, logs = counted$logs) / k)
}

started <- Sys.time()
results <- vector("list", nrow(sizes))
for (i in seq_len(nrow(sizes))) {
  sz <- sizes[i, ]
  results[[i]] <- measure(sz[["S"]], sz[["T"]], sz[["C"]], sz[["Q"]])
}
tab <- do.call(rbind, lapply(results, `[[`, "row"))
# One set of unit costs for the whole run: the median over the sizes, so
# that the floors of neighbouring sizes differ only by their counts.
unit <- c(bracket = median(tab$ns_bracket), draw = median(tab$ns_draw),
          log = median(tab$ns_log))
tab$floor_bracket_ms <- (tab$draws * unit[["bracket"]] + tab$logs * unit[["log"]]) * 1e-6
tab$floor_arith_ms <- (tab$draws * unit[["draw"]] + tab$logs * unit[["log"]]) * 1e-6
tab$per_draw_ratio <- tab$per_draw_ms / tab$floor_bracket_ms
tab$held_ratio <- tab$held_ms / tab$floor_arith_ms
tab$speedup <- tab$per_draw_ms / tab$held_ms

# The floor from executed logarithms: the logarithms of the timed sweeps
# counted in a child process (bench/log_count.R), at the per-value cost of
# the library's batch logarithm (the vector path when this machine allows).
source(file.path(bench_dir, "log_count.R"))
log_counter <- shlib("bench/log_counter.c", link_tarvex = FALSE)
tab$logs_run <- vapply(seq_len(nrow(tab)), function(i) {
  executed_logs(unlist(tab[i, c("S", "T", "C", "Q")]), burn, tab$sweeps[i], log_counter, bench_dir)
}, 0)
batch <- batch_log_cost(bench_dir, root, log_args)
unit[["batch_log"]] <- batch$ns
tab$floor_run_ms <- (tab$draws * unit[["draw"]] + tab$logs_run * unit[["batch_log"]]) * 1e-6
tab$held_run_ratio <- tab$held_ms / tab$floor_run_ms
is_base <- with(tab, S == base[["S"]] & T == base[["T"]] & C == base[["C"]] &
                  Q == base[["Q"]])

# ---- memory ----------------------------------------------------------------------

memory <- NULL
memory_note <- NULL
if (with_memory) {
  counter <- shlib("bench/heap_counter.c", link_tarvex = FALSE)
  out_csv <- tempfile("tarvex-heap-", fileext = ".csv")
  size_arg <- paste(vapply(mem_sizes, paste, "", collapse = "x"), collapse = ",")
  lib_paths <- paste(.libPaths(), collapse = ":")
  log <- system2(file.path(R.home("bin"), "Rscript"),
                 c(shQuote(file.path(bench_dir, "sweep_heap.R")),
                   shQuote(bench_dir), shQuote(counter), shQuote(out_csv),
                   paste(mem_sweeps, collapse = ","), size_arg),
                 env = c(sprintf("R_LIBS='%s'", lib_paths),
                         sprintf("LD_PRELOAD='%s'", counter)),
                 stdout = TRUE, stderr = TRUE)
  if (file.exists(out_csv)) {
    memory <- read.csv(out_csv)
  } else {
    memory_note <- paste("memory child failed:", paste(log, collapse = "\n"))
  }
}
finished <- Sys.time()

# ---- printing ----------------------------------------------------------------------

# Prints a data frame as a right-aligned table with a rule under the header.
print_table <- function(df, indent = "  ") {
  cells <- lapply(df, as.character)
  widths <- pmax(nchar(names(df)), vapply(cells, function(x) max(nchar(x), 0L), 1L))
  line <- function(v) paste0(indent, paste(sprintf("%*s", widths, v), collapse = "  "))
  cat(line(names(df)), "\n", sep = "")
  cat(indent, paste(strrep("-", widths), collapse = "  "), "\n", sep = "")
  for (i in seq_len(nrow(df))) cat(line(vapply(cells, `[`, "", i)), "\n", sep = "")
}
f <- function(x, d) formatC(x, format = "f", digits = d, big.mark = ",")
n0 <- function(x) formatC(round(x), format = "d", big.mark = ",")
mb <- function(bytes) f(bytes / 2^20, 2)

cpu <- tryCatch({
  m <- grep("^model name", readLines("/proc/cpuinfo"), value = TRUE)
  sprintf("%s (%d logical CPUs)", sub("^model name\\s*:\\s*", "", m[[1]]), length(m))
}, error = function(e) "unknown CPU")
host <- Sys.info()[["nodename"]]

cat("Tarvex sweep speed report", if (quick) "(quick run)", "\n")
cat(sprintf("  %s UTC, host %s, %s\n", format(started, tz = "UTC", usetz = FALSE),
            host, cpu))
cat(sprintf("  %s, RNG %s; package built with R's default flags\n",
            R.version.string, paste(RNGkind()[1:2], collapse = " / ")))
cat("\nUnit costs in ns, best of", unit_reps, "runs of a C loop in this process, measured",
    "before\neach size (low / median / high over the sizes):\n")
urow <- function(label, x) cat(sprintf("  %-56s %6.1f %6.1f %6.1f\n", label, min(x), median(x), max(x)))
urow("host RNG bracket (GetRNGstate, unif_rand, PutRNGstate)", tab$ns_bracket)
urow("unif_rand with the generator state held", tab$ns_draw)
urow("log (C library), arguments in (0, 1) and (0.3, 6)", tab$ns_log)
cat(sprintf("  %-56s %6.1f  (vector path %s)\n", "batch log of the library, per value",
            unit[["batch_log"]], if (batch$vectorised) "on" else "off"))
cat(sprintf("
How the figures are made:
  - time: best of %d timed runs per entry point of the same `sweeps`
    consecutive sweeps from the same state and seed (a chain's state, %d
    sweeps after a random start), timed in C around the native call (R's
    copying of the .C arguments left out), divided by `sweeps`.
  - draws and logs: exact counts for those very sweeps, per sweep.  The
    sweeps are run a second time one update at a time through the
    library's by-value routines, and each update's draws and logarithms are
    derived from the state just before it (they depend on that state alone:
    L and Z fix the Gibbs candidate counts and the row walks' draws).  The
    step-by-step run must end in the same arrays and .Random.seed as every
    timed run of both entry points, and the draws of the all-uniform
    updates (Gibbs, row walks, joint move) are replayed with runif on the
    generator: column `check` says yes when all of this held.
  - logs are counted as the update formulas write them, once per
    evaluation; exponentials (categorical draws, proposals) and the draws'
    own internal arithmetic are not counted.  Normal, gamma and beta draws
    are priced as one unif_rand; they are under 1%% of the draws.
  - floors: bracket floor = draws x bracket + logs x log (per-draw entry);
            arithmetic floor = draws x unif_rand + logs x log (held entry);
            run floor = draws x unif_rand + logs run x batch log (held
            entry), where `logs run` are the logarithms the timed sweeps
            execute, counted by a preloaded counter of log in a child
            process (bench/log_count.R): the formulas count logarithms that
            the cached code never takes;
    with the median unit costs above.  The bracket's cost includes R's
    collection of the .Random.seed vectors that PutRNGstate leaves behind,
    so per-draw times move by several per cent with where collections fall;
    the bracket cost measured just before each size is in the last column.
", reps, burn))

cat("\nOne sweep, per entry point (per-draw = fn_CNV_MCMC_1, held = fn_CNV_MCMC_1_held):\n")
print_table(data.frame(
  S = n0(tab$S), T = tab$T, C = tab$C, Q = tab$Q, sweeps = tab$sweeps,
  `per-draw ms` = f(tab$per_draw_ms, 2), `held ms` = f(tab$held_ms, 2),
  `per-draw/held` = f(tab$speedup, 2),
  draws = n0(tab$draws), logs = n0(tab$logs),
  `bracket floor` = f(tab$floor_bracket_ms, 2), `arith floor` = f(tab$floor_arith_ms, 2),
  `per-draw/floor` = f(tab$per_draw_ratio, 2), `held/floor` = f(tab$held_ratio, 2),
  `logs run` = n0(tab$logs_run), `held/run floor` = f(tab$held_run_ratio, 2),
  `bracket ns` = f(tab$ns_bracket, 0),
  check = ifelse(tab$same, "yes", "NO"), check.names = FALSE))
cat("  (times and floors in ms per sweep; draws and logs per sweep)\n")

if (any(is_base)) {
  b <- tab[is_base, ][1, ]
  verdict <- function(x, goal) sprintf("%.2fx of its floor, goal %.2fx: %s", x, goal,
                                       if (x <= goal) "met" else "NOT met")
  cat(sprintf("\nGoals at S = %d, T = %d, C = %d, Q = %d:\n", base[["S"]], base[["T"]],
              base[["C"]], base[["Q"]]))
  cat("  fn_CNV_MCMC_1 (bracket floor):         ", verdict(b$per_draw_ratio, 1.15), "\n")
  cat("  fn_CNV_MCMC_1_held (arithmetic floor): ", verdict(b$held_ratio, 1.5), "\n")
  cat(sprintf("  held is %.2fx faster than per-draw (bracket floor / arithmetic floor = %.2f)\n",
              b$speedup, b$floor_bracket_ms / b$floor_arith_ms))

  st <- results[[which(is_base)[1]]]$steps
  step_names <- c("1 genotype Gibbs", "2 copy-number Gibbs", "3 depth",
                  "4 element weights + p0", "5 prior of pi", "6 genotype row walk",
                  "7 copy-number row walk", "8 depth", "9 block weights + p0",
                  "10 prior of pi", "11 joint L, Z move")
  cat("\nDraws and logarithms by step at that size (per sweep):\n")
  print_table(data.frame(step = formatC(step_names, width = -max(nchar(step_names))),
                         draws = n0(st["draws", ]), logs = n0(st["logs", ]),
                         `bracket share ms` = f(st["draws", ] * unit[["bracket"]] * 1e-6, 2),
                         `log share ms` = f(st["logs", ] * unit[["log"]] * 1e-6, 2),
                         check.names = FALSE))
}

# Growth: cost per unit of each dimension, and the increment between
# neighbouring sizes (constant increments = linear growth).
growth <- function(dim, label) {
  others <- setdiff(c("S", "T", "C", "Q"), dim)
  keep <- Reduce(`&`, lapply(others, function(d) tab[[d]] == base[[d]]))
  g <- tab[keep, ]
  g <- g[order(g[[dim]]), ]
  if (nrow(g) < 2) return(invisible())
  x <- g[[dim]]
  scale <- if (dim == "S") 1e3 else 1   # us per locus, ms otherwise
  u <- if (dim == "S") "us" else "ms"
  per <- function(y) f(y * scale / x, 3)
  step <- function(y) c("", f(diff(y) / diff(x) * scale, 3))
  out <- data.frame(n0(x), per(g$per_draw_ms), per(g$held_ms),
                    step(g$per_draw_ms), step(g$held_ms),
                    step(g$floor_bracket_ms), step(g$floor_arith_ms))
  names(out) <- c(dim, paste0("per-draw ", u, "/", label), paste0("held ", u, "/", label),
                  "per-draw step", "held step", "bracket floor step", "arith floor step")
  fixed <- paste(sprintf("%s = %s", others, vapply(others, function(d) n0(base[[d]]), "")),
                 collapse = ", ")
  cat(sprintf("\nPer %s (%s): time per sweep / %s, and the step from the row above\n(extra %s per sweep per extra %s; constant steps = linear growth):\n",
              label, fixed, dim, u, label))
  print_table(out)
  if (nrow(g) >= 3) {
    # Weighted by 1 / y^2, so that the fit minimises relative deviations
    # and the small sizes count as much as the large ones.
    line_fit <- function(y, what) {
      co <- coef(lm(y ~ x, weights = 1 / y^2))
      dev <- max(abs(y - (co[[1]] + co[[2]] * x)) / y)
      sprintf("%s %.3f ms + %.3f %s per %s (rows within %.1f%% of the line)",
              what, co[[1]], co[[2]] * scale, u, label, 100 * dev)
    }
    cat("  relative least squares: ", line_fit(g$per_draw_ms, "per-draw"), "\n", sep = "")
    cat("                          ", line_fit(g$held_ms, "held    "), "\n", sep = "")
  }
}
cat("\nSlopes\n")
growth("S", "locus")
growth("T", "sample")
growth("C", "column")
growth("Q", "copy number")

if (!is.null(memory)) {
  cat("\nMemory of one .C call (child process with a counting allocator preloaded):\n")
  cat("  heap peak = highest heap in use during the call minus the heap in use before\n")
  cat("  it: .C's copies of the arguments (which become its results), the library's scratch,\n")
  cat("  and the .Random.seed vector that every PutRNGstate allocates (freed by the\n")
  cat("  next garbage collection).  allocated = all bytes handed out during the call.\n")
  cat("  RSS = growth of the peak resident set over the call (0 when the call fits in\n")
  cat("  memory that the process already holds).\n")
  m <- memory
  m$cells <- m$S * m$T + m$S * m$C
  key <- paste(m$fn, m$S, m$T, m$C, m$Q)
  wide <- unique(m[, c("fn", "S", "T", "C", "Q", "cells")])
  wkey <- paste(wide$fn, wide$S, wide$T, wide$C, wide$Q)
  cols <- list(entry = ifelse(wide$fn == "fn_CNV_MCMC_1", "per-draw", "held"),
               S = n0(wide$S), T = wide$T, C = wide$C, `S*T+S*C` = n0(wide$cells))
  for (k in mem_sweeps) {
    sel <- m[m$sweeps == k, ]
    v <- sel$heap_peak[match(wkey, paste(sel$fn, sel$S, sel$T, sel$C, sel$Q))]
    cols[[sprintf("peak MB, %d sweep%s", k, if (k == 1) "" else "s")]] <- mb(v)
  }
  one <- m[m$sweeps == 1, ]
  idx <- match(wkey, paste(one$fn, one$S, one$T, one$C, one$Q))
  cols[["allocated MB, 1 sweep"]] <- mb(one$heap_total[idx])
  cols[["RSS MB, 1 sweep"]] <- ifelse(is.na(one$rss_peak[idx]), "n/a", mb(one$rss_peak[idx]))
  zero <- m[m$sweeps == 0, ]
  idx0 <- match(wkey, paste(zero$fn, zero$S, zero$T, zero$C, zero$Q))
  scratch <- one$heap_peak[idx] - zero$heap_peak[idx0]
  cols[["1 sweep - 0 sweeps MB"]] <- mb(scratch)
  print_table(as.data.frame(cols, check.names = FALSE))
  cat("  (last column: for held the library's scratch; for per-draw mostly .Random.seed garbage)\n")

  # Fit bytes = a + b S*T + c S*C + d S over the sizes, per entry point.
  fit_line <- function(y, d, what) {
    co <- coef(lm(y ~ I(S * T) + I(S * C) + S, data = d))
    co[is.na(co)] <- 0
    cat(sprintf("  %-30s %7.1f %7.1f %7.1f %9.3f\n", what, co[[2]], co[[3]], co[[4]],
                co[[1]] / 2^20))
  }
  cat("\nGrowth, least-squares fit over the sizes above:\n")
  cat(sprintf("  %-30s %7s %7s %7s %9s\n", "bytes =", "x S*T", "x S*C", "x S", "+ MB"))
  held0 <- m[m$fn == "fn_CNV_MCMC_1_held" & m$sweeps == 0, ]
  held1 <- m[m$fn == "fn_CNV_MCMC_1_held" & m$sweeps == 1, ]
  held1 <- held1[match(paste(held0$S, held0$T, held0$C), paste(held1$S, held1$T, held1$C)), ]
  fit_line(held0$heap_peak, held0, "call, no sweep (.C's copies)")
  fit_line(held1$heap_peak, held1, "held call, 1 sweep, peak")
  fit_line(held1$heap_peak - held0$heap_peak, held1, "held, library scratch")
  cat("  (8 bytes = one double; .C copies the five S x T and two S x C arrays once)\n")
  pd1 <- m[m$fn == "fn_CNV_MCMC_1" & m$sweeps == 1, ]
  at_base <- function(d) d$S == base[["S"]] & d$T == base[["T"]] & d$C == base[["C"]]
  if (any(at_base(pd1)) && any(at_base(held1)) && any(is_base)) {
    bytes_per_draw <- (pd1$heap_total[at_base(pd1)][1] - held1$heap_total[at_base(held1)][1]) /
      tab$draws[is_base][1]
    cat(sprintf("  per-draw: the peak is set by R's garbage collector, not by the sizes: every\n  bracket allocates a new .Random.seed vector, about %.0f bytes per draw at the\n  base size (per-draw minus held allocation over the draws per sweep), which stays\n  in the heap until the next collection.\n", bytes_per_draw))
  }
} else if (!is.null(memory_note)) {
  cat("\n", memory_note, "\n", sep = "")
}

cat(sprintf("\nReport took %.0f s.\n", as.numeric(difftime(finished, started, units = "secs"))))
