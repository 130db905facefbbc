# chain_profile.R: where the wall time of one chain goes, by part, on 1 or
# more threads.
#
#   R CMD INSTALL --library=$PWD/.lib .
#   Rscript bench/chain_profile.R [--S 20000] [--sweeps 100] [--refine 5] [--threads 1,3]
#
# One chain of tarvex_sample() (sequential plan, start from the data, the
# subclone moves on) on S simulated variants in 4 samples, C = 5
# (simulate_tarvex(), seed 1), `--sweeps` sweeps in all (half burn-in), the
# locus search after `--refine`.  The package's own functions are wrapped
# with wall-clock timers (a sampling profiler counts processor time, which
# on several threads is not the time the chain takes):
#   - the locus searches of the start (refine_start() within data_start()),
#   - the starts' sweeps (native_sweeps() within data_start()),
#   - the chain's own locus search (refine_start() after data_start()),
#   - the chain's sweeps (native_sweeps() outside data_start()),
#   - the subclone moves (run_moves()),
# and the rest of the chain by difference.  Every run on more threads is
# checked identical (the whole fit object) to the run on the first number.

source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])), "setup.R"))
S <- as.integer(opt("S", "20000"))
sweeps <- as.integer(opt("sweeps", "100"))
refine <- as.integer(opt("refine", "5"))
thread_list <- as.integer(strsplit(opt("threads", "1,3"), ",")[[1]])

load_line <- function() {
  la <- strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3]
  sprintf("load average %s %s %s on %d processors", la[1], la[2], la[3],
          parallel::detectCores())
}
cat("before:", load_line(), "\n")

ns <- asNamespace("tarvex")
clock <- new.env()
wrap <- function(name, part) {
  orig <- get(name, envir = ns)
  f <- function(...) {
    # The arguments first: the starts pass their sweeps to the search
    # unevaluated.
    args <- list(...)
    key <- part(clock$in_start)
    t0 <- proc.time()[["elapsed"]]
    on.exit(clock$t[[key]] <- (clock$t[[key]] %||% 0) + proc.time()[["elapsed"]] - t0)
    do.call(orig, args)
  }
  utils::assignInNamespace(name, f, ns = "tarvex")
}
`%||%` <- function(a, b) if (is.null(a)) b else a
orig_start <- get("data_start", envir = ns)
utils::assignInNamespace("data_start", function(...) {
  clock$in_start <- TRUE
  on.exit(clock$in_start <- FALSE)
  t0 <- proc.time()[["elapsed"]]
  on.exit(clock$t$start_total <- (clock$t$start_total %||% 0) + proc.time()[["elapsed"]] - t0,
          add = TRUE)
  orig_start(...)
}, ns = "tarvex")
wrap("refine_start", function(s) if (s) "start_search" else "chain_search")
wrap("native_sweeps", function(s) if (s) "start_sweeps" else "chain_sweeps")
wrap("run_moves", function(s) "moves")

sim <- simulate_tarvex(S = S, T = 4, C = 5, seed = 1)
d <- tarvex_data(sim$N, sim$n)
rows <- list()
ref <- NULL
for (th in thread_list) {
  clock$t <- list()
  clock$in_start <- FALSE
  t0 <- proc.time()[["elapsed"]]
  fit <- suppressWarnings(tarvex_sample(d, C = 5, n_iter = sweeps %/% 2L, burn = sweeps - sweeps %/% 2L,
                                        refine = refine, seed = 1, chains = 1, progress = FALSE,
                                        threads = th))
  total <- proc.time()[["elapsed"]] - t0
  if (is.null(ref)) ref <- fit
  tm <- clock$t
  g <- function(k) tm[[k]] %||% 0
  parts <- c(start_search = g("start_search"), start_sweeps = g("start_sweeps"),
             start_other = g("start_total") - g("start_search") - g("start_sweeps"),
             chain_search = g("chain_search"), chain_sweeps = g("chain_sweeps"),
             moves = g("moves"))
  parts <- c(parts, other = total - sum(parts), chain = total)
  rows[[length(rows) + 1]] <- data.frame(part = names(parts), seconds = round(parts, 2))
  names(rows[[length(rows)]])[2] <- sprintf("threads_%d", th)
  cat(sprintf("%d threads: %.1f s, identical to the first run: %s (%s)\n", th, total,
              identical(fit, ref), load_line()))
}
tab <- Reduce(function(a, b) merge(a, b, by = "part", sort = FALSE), rows)
cat(sprintf("\nOne chain, S = %d, T = 4, C = 5, %d sweeps, the search after %d; seconds:\n",
            S, sweeps, refine))
print(tab, row.names = FALSE)
cat("after:", load_line(), "\n")
