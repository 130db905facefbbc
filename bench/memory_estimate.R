# The memory estimate that tarvex_sample() checks against the free memory
# before a run, against the peak of the R heap that the run reaches
# (gc()'s "max used", from a reset before the run), for a few shapes of S
# loci, T samples, C columns, largest copy number Q and number of chains
# (sequential plan, 10 kept draws).
#
#   R_LIBS=$PWD/.lib Rscript bench/memory_estimate.R
suppressPackageStartupMessages(library(tarvex))
cat("| S | T | C | Q | chains | estimate (MB) | peak R heap (MB) | ratio |\n|---|---|---|---|---|---|---|---|\n")
for (cfg in list(c(20000, 2, 6, 10, 2), c(50000, 3, 4, 4, 1), c(5000, 4, 10, 20, 4),
                 c(30000, 2, 3, 8, 3), c(10000, 5, 8, 6, 2))) {
  S <- cfg[1]; T <- cfg[2]; C <- cfg[3]; Q <- cfg[4]; ch <- cfg[5]
  d <- tarvex_data(matrix(30, S, T), matrix(rep(c(0, 5, 15), length.out = S * T), S, T))
  est <- tarvex:::run_memory_bytes(S, T, C, Q, ch, 10)
  invisible(gc(reset = TRUE)); base <- sum(gc()[, 2])
  fit <- suppressWarnings(tarvex_sample(d, C = C, Q = Q, n_iter = 10, burn = 0, chains = ch, seed = 1, refine = 0, force = TRUE))
  peak <- sum(gc()[, 6]) - base
  cat(sprintf("| %d | %d | %d | %d | %d | %.0f | %.0f | %.2f |\n", S, T, C, Q, ch, est/2^20, peak, est/2^20/peak))
  rm(fit); invisible(gc())
}
