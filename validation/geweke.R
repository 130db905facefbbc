# The long Geweke (2004) joint-distribution test of one sweep of
# fn_CNV_MCMC_1; the test suite runs a short version (tests/testthat/
# test-geweke.R) with the same machinery (tests/testthat/helper-geweke.R).
#
#   R_LIBS=.lib Rscript validation/geweke.R [sweeps] [--fault[=KIND]] [--threads=K] [--moves] [--deep]
#
# --threads=K runs the sweeps through fn_CNV_MCMC_threaded on K threads
# with blocks of one locus (so that the loci of these small settings are
# spread over the threads); the chain, and so every z-score, is that of
# one thread, bit for bit.
#
# Runs two settings, each with `sweeps` draws of both simulators (default
# 300000): the small one of the test suite, and a larger one with more
# loci, samples, columns and copy numbers.  Prints the z-score of every test
# function and a Markdown table for validation/README.md; exits with status
# 1 when any |z| is above 4.
#
# --fault runs, instead, a sampler that targets the wrong distribution, to
# show the size of the z-scores that such a fault produces (default 20000
# sweeps):
#   jacobian (the default kind)  the shapes theta_a0, theta_a and p0_a one
#       below the prior's, which is what the weight and background moves
#       would target without their Jacobian terms;
#   depth   the sweep sees every depth_scale as 1, a likelihood that leaves
#       the per-cell depth out;
#   counts  the sweep sees one more variant read in every cell that has a
#       reference read, a binomial term off by one.
#
# --moves checks the moves on whole subclones that run between chunks of a
# chain (R/moves.R) instead, in both settings: each move alone (`sweeps` / 10
# independent prior draws, counts given each, three applications of the
# move, the states after them against the prior) and the sweep followed by
# every move (`sweeps` / 2 steps of the successive-conditional chain).
# With --deep, the same with the depth prior at a mean of 1000 (below).
args <- commandArgs(trailingOnly = TRUE)
check_moves <- "--moves" %in% args
args <- setdiff(args, "--moves")
deep <- "--deep" %in% args
args <- setdiff(args, "--deep")
kinds <- sub("^--fault=?", "", grep("^--fault", args, value = TRUE))
fault <- length(kinds) > 0
kind <- if (fault && nzchar(kinds[[1]])) kinds[[1]] else "jacobian"
stopifnot(kind %in% c("jacobian", "depth", "counts"))
threads_arg <- sub("^--threads=", "", grep("^--threads=", args, value = TRUE))
threads <- if (length(threads_arg)) as.integer(threads_arg[[1]]) else 1L
num <- suppressWarnings(as.numeric(args[!grepl("^--", args)]))
G <- if (length(num)) num[[1]] else if (fault) 20000 else 300000

for (f in c("helper-replay-derived.R", "helper-state.R", "helper-prior.R", "helper-sampler.R", "helper-geweke.R"))
  sys.source(file.path("tests", "testthat", f), envir = globalenv())
suppressPackageStartupMessages(library(tarvex))
# With --deep the depth prior is Gamma(20, rate 0.02) (mean 1000): deep
# data, where the counts pin the state down and the chain of the
# successive-conditional form moves slowly.
if (deep) {
  shallow_hyper <- prior_hyper
  prior_hyper <- function(Q = 3) utils::modifyList(shallow_hyper(Q), list(phi_a = 20, phi_b = 0.02))
}

settings <- list(
  small = list(S = 4, T = 2, C = 3, Q = 3, seed = 2004,
               depth_scale = matrix(c(0.7, 1.3, 1, 1.1, 0.9, 1.2, 0.8, 1), 4, 2)),
  larger = list(S = 6, T = 3, C = 4, Q = 4, seed = 1987,
                depth_scale = matrix(seq(0.6, 1.45, length.out = 18), 6, 3)))

worst <- 0
show <- function(res, what) {
  cat(sprintf("\n%s\n", what))
  print(res, digits = 4)
  cat("\n| test function | prior mean | after | s.e. | z |\n|---|---|---|---|---|\n")
  cat(sprintf("| %s | %.5g | %.5g | %.3g | %.2f |\n", res$fn, res$prior,
              res[[3]], res$se, res$z), sep = "")
  if (all(is.finite(res$z))) max(abs(res$z)) else Inf
}
if (check_moves) {
  all_moves <- function(st, dat) tarvex:::run_moves(st, dat, c("copies", "weights", "contrast", "walk"))
  kernels <- list(copies = tarvex:::move_copies, weights = tarvex:::move_weights,
                  contrast = tarvex:::move_contrast, walk = tarvex:::move_walk)
  for (name in names(settings)) {
    s <- settings[[name]]
    h <- prior_hyper(s$Q)
    set.seed(s$seed)
    for (k in names(kernels)) {
      t0 <- proc.time()[["elapsed"]]
      res <- geweke_kernel_check(G %/% 10, s$S, s$T, s$C, h, s$depth_scale, kernels[[k]])
      worst <- max(worst, show(res, sprintf("%s: move %s alone, %d prior draws, %.0f s", name, k,
                                            G %/% 10, proc.time()[["elapsed"]] - t0)))
    }
    t0 <- proc.time()[["elapsed"]]
    res <- geweke_run(G %/% 2, s$S, s$T, s$C, h, s$depth_scale, batches = 100, moves = all_moves)
    worst <- max(worst, show(res, sprintf("%s: sweep and every move, %d steps, %.0f s", name,
                                          G %/% 2, proc.time()[["elapsed"]] - t0)))
  }
  cat(sprintf("\nlargest |z|: %.2f\n", worst))
  quit(status = if (worst > 4) 1L else 0L)
}
for (name in names(settings)) {
  s <- settings[[name]]
  h <- prior_hyper(s$Q)
  if (name == "larger") {
    h$theta_a0 <- h$theta_a <- 1.5
    h$pi_dir <- seq(1, 2, length.out = s$Q)
  }
  h_sweep <- h
  seen <- identity
  if (fault && kind == "jacobian") {
    h_sweep$theta_a0 <- h$theta_a0 - 1
    h_sweep$theta_a <- h$theta_a - 1
    h_sweep$p0_a <- h$p0_a - 1
  }
  if (fault && kind == "depth") seen <- function(d) { d$depth_scale[] <- 1; d }
  if (fault && kind == "counts") seen <- function(d) { d$n <- pmin(d$n + 1, d$N); d }
  set.seed(s$seed)
  t0 <- proc.time()[["elapsed"]]
  res <- tryCatch(geweke_run(G, s$S, s$T, s$C, h, s$depth_scale, batches = 100,
                             h_sweep = h_sweep, seen = seen,
                             sweep = if (threads > 1L) "fn_CNV_MCMC_threaded" else "fn_CNV_MCMC_1",
                             extra = if (threads > 1L) list(threads = threads, block = 1L) else list()),
                  error = function(e) conditionMessage(e))
  secs <- proc.time()[["elapsed"]] - t0
  cat(sprintf("\n%s: S = %d, T = %d, C = %d, Q = %d, %d sweeps, seed %d, %d thread%s, %.0f s%s\n",
              name, s$S, s$T, s$C, s$Q, G, s$seed, threads, if (threads > 1L) "s" else "", secs,
              if (fault) paste0(", wrong sampler: ", kind) else ""))
  if (is.character(res)) {
    # A sampler far enough off can drive the state out of range (phi to
    # infinity, say), and the counts drawn from it are then not numbers.
    cat("the chain broke down:", res, "\n")
    worst <- Inf
    next
  }
  print(res, digits = 4)
  cat("\n| test function | prior mean | chain mean | s.e. | z |\n|---|---|---|---|---|\n")
  cat(sprintf("| %s | %.5g | %.5g | %.3g | %.2f |\n", res$fn, res$prior,
              res$chain, res$se, res$z), sep = "")
  worst <- max(worst, if (all(is.finite(res$z))) abs(res$z) else Inf)
}
cat(sprintf("\nlargest |z|: %.2f\n", worst))
quit(status = if (worst > 4) 1L else 0L)
