# Cost of the subclone tree: the time one kept draw adds to a chain
# (tree_tally()$add against one sweep of the sampler, with and without the
# variant-pair sums of 500 variants), the time of tarvex_tree() on the
# fit, and the size of what the fit keeps for it (per draw the K x K
# shared-variant matrix and the crossing shares at 100 tolerances) against
# one carrying-set code per locus and draw.  Run against the installed package:
#
#   R_LIBS=$PWD/.lib Rscript bench/tree_tally.R [--draws N]
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])), "setup.R"))
n_draws <- opt("draws", 200)
cases <- rbind(c(S = 2000, T = 3, C = 4), c(S = 10000, T = 3, C = 4),
               c(S = 10000, T = 3, C = 8), c(S = 2000, T = 10, C = 13))

rows <- list()
for (k in seq_len(nrow(cases))) {
  S <- cases[k, "S"]; T <- cases[k, "T"]; C <- cases[k, "C"]
  b <- burnt_in(S, T, C, seed = k)
  sim <- b$sim; d <- b$data; st <- b$state
  tt <- tarvex:::tree_tally(st, n_draws)
  tp <- tarvex:::tree_tally(st, n_draws, pairs = seq_len(500))
  t_sweep <- t_add <- t_pairs <- 0
  sets <- numeric(n_draws)
  for (i in seq_len(n_draws)) {
    t_sweep <- t_sweep + system.time(st <- tarvex:::native_sweeps(st, d, 1L))[["elapsed"]]
    sets[i] <- length(unique(drop((st$Z[, -1L, drop = FALSE] > 0) %*% 2^(seq_len(C - 1L) - 1L))))
    t_add <- t_add + system.time(tt$add(st))[["elapsed"]]
    t_pairs <- t_pairs + system.time(tp$add(st))[["elapsed"]]
  }
  fit <- suppressWarnings(tarvex_sample(sim, C = C, n_iter = n_draws, burn = 50, seed = k,
                                        chains = 1, progress = FALSE, force = TRUE))
  t_tree <- system.time(tr <- suppressWarnings(tarvex_tree(fit)))[["elapsed"]]
  tally <- fit$tree_tally
  rows[[k]] <- data.frame(
    S = S, T = T, C = C, draws = n_draws,
    sweep_ms = 1000 * t_sweep / n_draws, add_ms = 1000 * t_add / n_draws,
    add_per_sweep = t_add / t_sweep, pairs500_ms = 1000 * t_pairs / n_draws,
    tree_s = t_tree, sets_per_draw = mean(sets),
    tally_MB = as.numeric(utils::object.size(tally[c("inter", "cross")])) / 2^20,
    per_draw_MB = 8 * S * n_draws / 2^20
  )
}
out <- do.call(rbind, rows)
print(format(out, digits = 3), row.names = FALSE)
cat("\nsweep_ms: one sweep; add_ms: adding one kept state to the tree tally;\n",
    "pairs500_ms: the same with the pair sums of 500 variants; tree_s: tarvex_tree();\n",
    "sets_per_draw: distinct carrying sets in a draw; tally_MB: what the fit keeps;\n",
    "per_draw_MB: one code per locus and draw, what keeping the sets would take.\n", sep = "")
