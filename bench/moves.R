# Times the moves on whole subclones, for this build and, given a library
# folder, for the build installed there, each in its own R process so that
# both packages can be named tarvex.
#   Rscript bench/moves.R [OTHER_LIB]
#     20 rounds of every move on one state (S = 2000, T = 3, C = 4), and one
#     fit with the moves on (200 sweeps kept, 100 of burn-in, one chain), in
#     turns (best of three each).
#   Rscript bench/moves.R [OTHER_LIB] --sizes 20000,100000 [--threads 1,3] [--reps 3]
#     the time of one call of each move at each number of loci (T = 4,
#     C = 5, Q = 6, on a state after five sweeps), the mean over the
#     generator seeds 1..reps of the better of two calls (the same calls in
#     both builds: a move takes the same branches, one column or two,
#     accept or reject, from the same seed), beside the time of one held
#     sweep, the largest R heap
#     the process reached (gc()'s "max used"), and the time of one call of
#     run_moves() (the three moves in turn, as a chain runs them; a move may
#     take what an earlier one of the round formed), the mean over the same
#     seeds of the better of two calls; both builds at each number of
#     threads (a build whose moves take no threads runs them on one).
#     Every setting runs twice, in turns, and keeps its smaller figures.
args <- commandArgs(trailingOnly = TRUE)
value <- function(key, default) {
  i <- match(paste0("--", key), args)
  if (is.na(i)) default else args[[i + 1L]]
}
sizes <- value("sizes", NA)
threads <- as.integer(strsplit(value("threads", "1"), ",")[[1]])
reps <- as.integer(value("reps", "3"))
given <- args[!args %in% c("--sizes", "--threads", "--reps") &
                !seq_along(args) %in% (match(c("--sizes", "--threads", "--reps"), args) + 1L)]
libs <- c(this = .libPaths()[1], if (length(given)) c(other = given[[1]]))

rscript <- function(lib, code, env = character(0)) {
  out <- system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(code)),
                 env = c(paste0("R_LIBS=", lib), env), stdout = TRUE)
  scan(text = out[length(out)], quiet = TRUE)
}
cat(sprintf("%s, load average %s\n", format(Sys.time(), tz = "UTC", usetz = TRUE),
            paste(scan("/proc/loadavg", what = "", n = 3, quiet = TRUE), collapse = " ")))

if (is.na(sizes)) {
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
  times <- lapply(libs, function(lib) matrix(NA_real_, 0, 2))
  for (r in 1:3) for (k in names(libs)) times[[k]] <- rbind(times[[k]], rscript(libs[[k]], code))
  best <- t(vapply(times, function(x) apply(x, 2, min), numeric(2)))
  colnames(best) <- c("20 rounds of the moves (s)", "fit with the moves (s)")
  print(best)
  if (nrow(best) == 2L) cat(sprintf("this / other: moves %.2f, fit %.2f\n",
                                    best[1, 1] / best[2, 1], best[1, 2] / best[2, 2]))
} else {
  code <- '
library(tarvex)
S <- as.integer(Sys.getenv("MOVES_S")); th <- as.integer(Sys.getenv("MOVES_THREADS"))
reps <- as.integer(Sys.getenv("MOVES_REPS"))
sim <- simulate_tarvex(S = S, T = 4, C = 5, seed = 5)
d <- tarvex_data(sim$N, sim$n)
set.seed(1)
st <- tarvex:::native_sweeps(tarvex_init(d, 5), d, 5)
takes <- "threads" %in% names(formals(tarvex:::run_moves))
sweep <- system.time(tarvex:::native_sweeps(st, d, 3, threads = th))[["elapsed"]] / 3
invisible(gc(reset = TRUE))
per_move <- vapply(c("copies", "weights", "contrast"), function(nm) {
  f <- tarvex:::subclone_moves[[nm]]
  mean(vapply(seq_len(reps), function(r) {
    min(vapply(1:2, function(k) {
      set.seed(r)
      system.time(if (takes) f(st, d, threads = th) else f(st, d))[["elapsed"]]
    }, 0))
  }, 0))
}, 0)
rounds <- mean(vapply(seq_len(reps), function(r) {
  min(vapply(1:2, function(k) {
    set.seed(r)
    system.time(if (takes) tarvex:::run_moves(st, d, tarvex:::default_moves, threads = th) else
      tarvex:::run_moves(st, d, tarvex:::default_moves))[["elapsed"]]
  }, 0))
}, 0))
heap <- sum(gc()[, 6])
cat(sweep, per_move, heap, rounds, "\n")
'
  # Every setting twice, in turns, the smaller time of each kept.
  settings <- do.call(rbind, lapply(as.integer(strsplit(sizes, ",")[[1]]), function(S) {
    do.call(rbind, lapply(names(libs), function(k) {
      data.frame(build = k, S = S, threads = threads)
    }))
  }))
  best <- matrix(Inf, nrow(settings), 6)
  for (pass in 1:2) for (i in seq_len(nrow(settings))) {
    r <- rscript(libs[[settings$build[i]]], code,
                 c(paste0("MOVES_S=", settings$S[i]), paste0("MOVES_THREADS=", settings$threads[i]),
                   paste0("MOVES_REPS=", reps)))
    best[i, ] <- pmin(best[i, ], r)
  }
  out <- cbind(settings, sweep_s = best[, 1], copies_s = best[, 2], weights_s = best[, 3],
               contrast_s = best[, 4], round_s = rowSums(best[, 2:4, drop = FALSE]),
               run_moves_s = best[, 6], heap_mb = best[, 5])
  options(width = 200)
  print(out, digits = 3, row.names = FALSE)
}
