# log_count.R: the logarithms and exponentials that held sweeps execute,
# counted, for the floors of bench/sweep.R and bench/log_floor.R.
#
# executed_ops(size, burn, k, counter, bench_dir): the state of `size`
# (S, T, C, Q) as bench/sweep.R makes it (seed 1000 + S + 10 T + 100 C + Q,
# bench_state(), `burn` held sweeps), then the logarithms and the
# exponentials per sweep of the next k >= 2 held sweeps (c(logs =, exps =)),
# counted in a child R process with bench/log_counter.c (built, `counter`)
# preloaded and the vector logarithm switched off (TARVEX_VECTOR_LOG=0),
# so that every logarithm goes through the C library's log, where it is
# counted; the chain and the number of logarithms are the same on either
# path.  The sweep's exponentials are scalar calls of the C library's exp
# on both.  A call's self-test of the vector logarithm is taken out by
# counting k sweeps and one sweep.  executed_logs() is its first number.
executed_ops <- function(size, burn, k, counter, bench_dir) {
  child <- tempfile(fileext = ".R")
  writeLines(c(
    sprintf("bench_dir <- %s", deparse(bench_dir)),
    sprintf("source(%s)", deparse(file.path(bench_dir, "sweep_model.R"))),
    "suppressPackageStartupMessages(library(tarvex))",
    "RNGkind('Mersenne-Twister', 'Inversion', 'Rejection')",
    "a <- as.integer(strsplit(commandArgs(TRUE)[1], ',')[[1]])",
    sprintf("dyn.load(%s)", deparse(counter)),
    "set.seed(1000 + a[1] + 10 * a[2] + 100 * a[3] + a[4])",
    "st <- bench_state(a[1], a[2], a[3], a[4]); hp <- bench_hyper(a[4])",
    "st <- run_chain('fn_CNV_MCMC_1_held', st, hp, a[5])",
    "count <- function(k) {",
    "  s0 <- .Random.seed",
    "  .C('log_counter_reset', PACKAGE = 'log_counter')",
    "  invisible(run_chain('fn_CNV_MCMC_1_held', st, hp, k))",
    "  n <- c(.C('log_counter_read', x = 0, PACKAGE = 'log_counter')$x,",
    "         .C('exp_counter_read', x = 0, PACKAGE = 'log_counter')$x)",
    "  assign('.Random.seed', s0, envir = globalenv())",
    "  n",
    "}",
    "cat((count(a[6]) - count(1L)) / (a[6] - 1), '\\n')"), child)
  out <- system2(file.path(R.home("bin"), "Rscript"),
                 c(shQuote(child), paste(c(size, burn, k), collapse = ",")), stdout = TRUE,
                 env = c(paste0("LD_PRELOAD=", counter), "TARVEX_VECTOR_LOG=0", "TARVEX_VECTOR_EXP=0",
                         paste0("R_LIBS=", paste(.libPaths(), collapse = ":"))))
  v <- as.numeric(strsplit(trimws(tail(out, 1)), " +")[[1]])
  c(logs = v[1], exps = v[2])
}

executed_logs <- function(size, burn, k, counter, bench_dir) {
  executed_ops(size, burn, k, counter, bench_dir)[["logs"]]
}

# batch_log_cost(bench_dir, root, x): ns per value of the library's batch
# logarithm on the values x (best of 7 runs of 200 passes), timed in C by
# bench/vector_log_probe.cpp built with src/model/vector_log.cpp; and
# whether its vector path was in use.
batch_log_cost <- function(bench_dir, root, x) {
  vdir <- tempfile("tarvex-bench-")
  dir.create(vdir)
  file.copy(c(file.path(bench_dir, "vector_log_probe.cpp"),
              file.path(root, "src", "model", "vector_log.cpp")), vdir)
  so <- file.path(vdir, paste0("vector_log_probe", .Platform$dynlib.ext))
  out <- system2(file.path(R.home("bin"), "R"),
                 c("CMD", "SHLIB", "-o", shQuote(so), shQuote(file.path(vdir, "vector_log_probe.cpp")),
                   shQuote(file.path(vdir, "vector_log.cpp"))),
                 env = sprintf("PKG_CPPFLAGS='-I%s'", file.path(root, "src")),
                 stdout = TRUE, stderr = TRUE)
  if (!file.exists(so)) stop("vector_log_probe did not build:\n", paste(out, collapse = "\n"))
  dyn.load(so)
  runs <- lapply(1:7, function(i) {
    .C("probe_batch_log_cost", 200L, as.double(x), length(x), ns = 0, vectorised = 0L,
       PACKAGE = "vector_log_probe")
  })
  list(ns = min(vapply(runs, `[[`, 0, "ns")), vectorised = runs[[1]]$vectorised == 1L)
}
