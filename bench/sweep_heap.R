# sweep_heap.R: memory of one chain call, measured in a child process.
#
# Started by bench/sweep.R with bench/heap_counter.c preloaded
# (LD_PRELOAD); not meant to be run by hand.  Arguments:
#   <bench dir> <heap counter .so> <out csv> <sweep counts> <sizes>
# with sweep counts like "0,1,5" and sizes like "200x4x5x6,2000x8x5x6".
# For every size, entry point and sweep count it makes one .C call on a
# fresh copy of the same state and records, for the duration of that call:
#   heap_peak   highest heap in use minus the heap in use just before
#               (the arguments' copies that .C makes, the library's scratch,
#               and whatever R allocates inside the call, such as the
#               .Random.seed vectors written by every PutRNGstate);
#   heap_total  bytes handed out by the allocator during the call;
#   rss_peak    growth of the peak resident set (VmHWM, reset just before
#               the call through /proc/self/clear_refs; NA where that is
#               not available).
args <- commandArgs(trailingOnly = TRUE)
bench_dir <- args[[1]]
counter <- args[[2]]
out_csv <- args[[3]]
sweep_counts <- as.integer(strsplit(args[[4]], ",")[[1]])
sizes <- lapply(strsplit(strsplit(args[[5]], ",")[[1]], "x"), as.integer)

suppressPackageStartupMessages(library(tarvex))
source(file.path(bench_dir, "sweep_model.R"))
dyn.load(counter)

vm_kb <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"),
               value = TRUE)
  as.numeric(sub("^[^0-9]*([0-9]+).*$", "\\1", line))
}

reset_rss_peak <- function() {
  ok <- tryCatch({
    cat("5", file = "/proc/self/clear_refs")
    TRUE
  }, error = function(e) FALSE, warning = function(w) FALSE)
  ok
}

rows <- list()
for (sz in sizes) {
  S <- sz[1]; T <- sz[2]; C <- sz[3]; Q <- sz[4]
  set.seed(7)
  st <- bench_state(S, T, C, Q)
  hp <- bench_hyper(Q)
  st <- run_chain("fn_CNV_MCMC_1_held", st, hp, 3)
  for (fn in c("fn_CNV_MCMC_1", "fn_CNV_MCMC_1_held")) {
    for (k in sweep_counts) {
      set.seed(11)
      # Build the argument list before measuring, so that only the call's
      # own allocations are counted.
      call_args <- c(list(fn), chain_args(st, hp),
                     list(as.integer(k), PACKAGE = "tarvex"))
      invisible(gc())
      rss_ok <- reset_rss_peak()
      rss0 <- vm_kb("VmHWM")
      invisible(.C("heap_counter_reset"))
      h0 <- .C("heap_counter_read", numeric(3))[[1]]
      r <- do.call(.C, call_args)
      h1 <- .C("heap_counter_read", numeric(3))[[1]]
      rss1 <- vm_kb("VmHWM")
      rm(r)
      rows[[length(rows) + 1]] <- data.frame(
        fn = fn, S = S, T = T, C = C, Q = Q, sweeps = k,
        heap_peak = h1[2] - h0[1], heap_total = h1[3],
        rss_peak = if (rss_ok) (rss1 - rss0) * 1024 else NA_real_)
    }
  }
}
write.csv(do.call(rbind, rows), out_csv, row.names = FALSE)
