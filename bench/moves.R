# Times the moves on whole subclones: 20 rounds of every move on one state
# (S = 2000, T = 3, C = 4), and one fit with the moves on (200 sweeps kept,
# 100 of burn-in, one chain), for this build and, given a library folder,
# for the build installed there, in turns (best of three each), each in its
# own R process so that both packages can be named tarvex.
#   Rscript bench/moves.R [OTHER_LIB]
args <- commandArgs(trailingOnly = TRUE)
libs <- c(this = .libPaths()[1], if (length(args)) c(other = args[[1]]))
code <- '
library(tarvex)
sim <- simulate_tarvex(S = 2000, T = 3, C = 4, seed = 5)
d <- tarvex_data(sim$N, sim$n)
set.seed(1)
st <- tarvex:::native_sweeps(tarvex_init(d, 4), d, 20)
moves <- system.time(for (i in 1:20) st <- tarvex:::run_moves(st, d, tarvex:::default_moves))
fit <- system.time(suppressWarnings(tarvex_sample(sim, C = 4, n_iter = 200, burn = 100, seed = 1,
                                                  chains = 1, progress = FALSE)))
cat(moves[["elapsed"]], fit[["elapsed"]], "\n")
'
run <- function(lib) {
  out <- system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(code)),
                 env = paste0("R_LIBS=", lib), stdout = TRUE)
  scan(text = out[length(out)], quiet = TRUE)
}
times <- lapply(libs, function(lib) matrix(NA_real_, 0, 2))
for (r in 1:3) for (k in names(libs)) times[[k]] <- rbind(times[[k]], run(libs[[k]]))
best <- t(vapply(times, function(x) apply(x, 2, min), numeric(2)))
colnames(best) <- c("20 rounds of the moves (s)", "fit with the moves (s)")
print(best)
if (nrow(best) == 2L) cat(sprintf("this / other: moves %.2f, fit %.2f\n",
                                  best[1, 1] / best[2, 1], best[1, 2] / best[2, 2]))
