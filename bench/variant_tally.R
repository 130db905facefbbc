# Cost of the per-variant sums: the time one kept draw adds to a chain
# (variant_tally()$add against one sweep of the sampler), the time of the
# variant table (tarvex_variants(), whose cancer cell fraction intervals
# are formed at the end), and the size of the sums against what keeping
# every draw of every locus would take.  Run against the installed package:
#
#   R_LIBS=$PWD/.lib Rscript bench/variant_tally.R [--draws N]
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])), "setup.R"))
n_draws <- opt("draws", 200)
cases <- rbind(c(S = 2000, T = 3, C = 4), c(S = 10000, T = 3, C = 4),
               c(S = 10000, T = 3, C = 6), c(S = 2000, T = 50, C = 4))

rows <- list()
for (k in seq_len(nrow(cases))) {
  S <- cases[k, "S"]; T <- cases[k, "T"]; C <- cases[k, "C"]
  b <- burnt_in(S, T, C, seed = k)
  sim <- b$sim; d <- b$data; st <- b$state
  vt <- tarvex:::variant_tally(st, n_draws)
  t_sweep <- 0
  t_add <- 0
  for (i in seq_len(n_draws)) {
    t_sweep <- t_sweep + system.time(st <- tarvex:::native_sweeps(st, d, 1L))[["elapsed"]]
    t_add <- t_add + system.time(vt$add(st))[["elapsed"]]
  }
  fit <- tarvex_sample(sim, C = C, n_iter = n_draws, burn = 50, seed = k, progress = FALSE)
  t_table <- system.time(v <- tarvex_variants(fit))[["elapsed"]]
  tally <- fit$variant_tally
  rows[[k]] <- data.frame(
    S = S, T = T, C = C, draws = n_draws,
    sweep_ms = 1000 * t_sweep / n_draws, add_ms = 1000 * t_add / n_draws,
    add_per_sweep = t_add / t_sweep, table_s = t_table,
    sets_per_locus = nrow(tally$sets) / S,
    tally_MB = as.numeric(utils::object.size(tally)) / 2^20,
    per_draw_MB = 8 * S * T * n_draws / 2^20
  )
}
out <- do.call(rbind, rows)
print(format(out, digits = 3), row.names = FALSE)
cat("\nsweep_ms: one sweep of the chain; add_ms: adding one kept state to the sums;\n",
    "table_s: tarvex_variants() of the fit; tally_MB: the sums; per_draw_MB: one\n",
    "double per locus, sample and draw, what keeping the fractions would take.\n", sep = "")
