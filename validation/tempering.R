# Chains tempered by scaled counts against the default chains, at the true C
# of the grid's model data sets of four and five columns.
#
#   GRID_T=1,3 GRID_DEPTH=30,100,1000 R_LIBS=$PWD/.lib \
#     Rscript validation/tempering.R [out.rds]
#
# The data sets are validation/grid.R's (grid_settings(), grid_data(); the
# seed of a set depends on the grid's settings, hence GRID_T and
# GRID_DEPTH), those of kind "model" with true C of TEMPER_C ("4,5").
# Every set is fitted at its true C with TEMPER_CHAINS (3) chains from the
# same seed by each of the methods of TEMPER_METHODS (default all below):
#   default    tarvex_sample() as a user runs it: the start from the data,
#              the moves, 1000 + 1000 sweeps;
#   long       the same with TEMPER_LONG (8) times the sweeps, about the
#              cost of eight rungs;
#   long16     twice that, about the cost of sixteen rungs;
#   round4     tempered, rungs b = 1, 1/2, 1/4, 1/8 on rounded counts
#              (N -> round(b N), n -> round(b n)), swaps every 10 sweeps;
#   round8     tempered, eight rungs b = 2^(-k/8), k = 0..7, rounded
#              counts, swaps after every sweep;
#   exact8_free  the same rungs on counts scaled and not rounded;
#   exact8     the same, a state that a swap brings to a rung taking the
#              subclone labels of the state it replaces (the tempered
#              option of tarvex_sample());
#   exact16    sixteen rungs b = 2^(-k/8), k = 0..15, as exact8.
# The first three tempered methods leave the labels as the swaps bring them.
# The tempered chains run 1000 + 1000 sweeps of every rung, with the same
# start, moves and locus search as the default; only the cold rung's draws
# are kept.  Recorded per fit: the largest R-hat of the proportions, the
# share of subclone genotype cells wrong after the best relabelling, the
# mean absolute error of the proportions, the spread of the chains' mean
# log-likelihoods (largest minus smallest), the swaps accepted (mean over
# pairs and chains) and the run time.  TEMPER_WORKERS (4) processes;
# TEMPER_PARTS a folder where every fit's row is saved when done (a row
# already there is not run again).  `--report FOLDER` prints the tables of
# the rows saved so far.

suppressPackageStartupMessages(library(tarvex))
local({
  here <- if (file.exists("validation/grid.R")) "validation/grid.R" else "grid.R"
  src <- parse(here)
  # Only the definitions: the grid's own run stays out.
  for (e in src) if (!is.call(e) || !identical(e[[1]], as.name("if"))) eval(e, globalenv())
})

temper_methods <- function(long = 8L) {
  list(
    default = list(kind = "sample", mult = 1L),
    long = list(kind = "sample", mult = long),
    long16 = list(kind = "sample", mult = 2L * long),
    round4 = list(kind = "temper", scales = 2^-(0:3), exact = FALSE, swap_every = 10L,
                  relabel = FALSE),
    round8 = list(kind = "temper", scales = 2^(-(0:7) / 8), exact = FALSE, swap_every = 1L,
                  relabel = FALSE),
    exact8_free = list(kind = "temper", scales = 2^(-(0:7) / 8), exact = TRUE, swap_every = 1L,
                       relabel = FALSE),
    exact8 = list(kind = "temper", scales = 2^(-(0:7) / 8), exact = TRUE, swap_every = 1L,
                  relabel = TRUE),
    exact16 = list(kind = "temper", scales = 2^(-(0:15) / 8), exact = TRUE, swap_every = 1L,
                   relabel = TRUE)
  )
}

temper_score <- function(fit, truth) {
  K <- ncol(truth$Z) - 1L
  S <- nrow(truth$Z)
  T <- nrow(truth$w)
  d <- genotype_distance(fit$Z_mode, truth$Z)
  m <- attr(d, "matching")
  w <- posterior::as_draws_matrix(fit$draws)
  wm <- matrix(colMeans(w[, sprintf("w[%d,%d]", rep(seq_len(T), K + 1L), rep(0:K, each = T)),
                          drop = FALSE]), T, K + 1L)
  wm <- wm[, c(1L, 1L + m), drop = FALSE]
  ll <- posterior::extract_variable_matrix(fit$draws, "loglik")
  c(rhat = max(fit$diagnostics$rhat, na.rm = TRUE), geno_err = as.numeric(d) / (S * K),
    w_mae = mean(abs(wm - truth$w)), ll_spread = diff(range(colMeans(ll))))
}

temper_task <- function(set, method, opts) {
  part <- if (nzchar(opts$parts)) file.path(opts$parts, sprintf("set-%05d-%s.rds", set$seed, method))
  if (!is.null(part) && file.exists(part)) return(readRDS(part))
  suppressPackageStartupMessages(library(tarvex))
  m <- temper_methods(opts$long)[[method]]
  x <- grid_data(set, 0.3, 0.01, TRUE)
  t0 <- proc.time()[["elapsed"]]
  fit <- suppressWarnings(suppressMessages(if (m$kind == "sample") {
    tarvex_sample(x$data, C = set$C, chains = opts$chains, n_iter = 1000 * m$mult,
                  burn = 1000 * m$mult, seed = set$seed, progress = FALSE)
  } else {
    tarvex:::tempered_sample(x$data, C = set$C, chains = opts$chains, n_iter = 1000,
                             burn = 1000, seed = set$seed, scales = m$scales,
                             exact = m$exact, swap_every = m$swap_every,
                             relabel = m$relabel)
  }))
  secs <- proc.time()[["elapsed"]] - t0
  acc <- if (m$kind == "temper") {
    mean(unlist(lapply(fit$tempering, function(s) s[, 2] / s[, 1])))
  } else NA_real_
  row <- cbind(set[c("C", "S", "T", "depth", "design", "seed")], method = method,
               as.data.frame(as.list(temper_score(fit, x$truth))), swap_acc = acc,
               seconds = secs)
  if (!is.null(part)) saveRDS(row, part)
  row
}

temper_report <- function(r) {
  r$method <- factor(r$method, names(temper_methods()))
  summ <- function(y) {
    data.frame(sets = nrow(y), `median max R-hat` = sprintf("%.3f", stats::median(y$rhat)),
               `R-hat <= 1.01 %` = sprintf("%.0f", 100 * mean(y$rhat <= 1.01)),
               `R-hat <= 1.1 %` = sprintf("%.0f", 100 * mean(y$rhat <= 1.1)),
               `median Z wrong %` = sprintf("%.1f", 100 * stats::median(y$geno_err)),
               `median w error` = sprintf("%.3f", stats::median(y$w_mae)),
               `median loglik spread` = sprintf("%.1f", stats::median(y$ll_spread)),
               `swaps accepted` = if (all(is.na(y$swap_acc))) "-" else sprintf("%.2f", mean(y$swap_acc)),
               `median s` = sprintf("%.0f", stats::median(y$seconds)), check.names = FALSE)
  }
  out <- character()
  groups <- list(all = rep(TRUE, nrow(r)))
  for (k in sort(unique(r$C))) groups[[sprintf("true C = %d", k)]] <- r$C == k
  for (d in sort(unique(r$depth))) groups[[sprintf("depth %g", d)]] <- r$depth == d
  for (t in sort(unique(r$T))) groups[[sprintf("T = %d", t)]] <- r$T == t
  for (g in names(groups)) {
    y <- r[groups[[g]], ]
    tab <- do.call(rbind, lapply(split(y, y$method, drop = TRUE), function(z) {
      cbind(method = as.character(z$method[1]), summ(z))
    }))
    out <- c(out, sprintf("\n**%s**\n", g), md_table(tab))
  }
  paste(out, collapse = "\n")
}

temper_sets <- function() {
  g <- grid_settings()
  g[g$kind == "model" & g$C %in% env_ints("TEMPER_C", "4,5"), ]
}

if (sys.nframe() == 0L && identical(commandArgs(trailingOnly = TRUE)[1], "--report")) {
  parts <- list.files(commandArgs(trailingOnly = TRUE)[2], "^set-.*[.]rds$", full.names = TRUE)
  r <- do.call(rbind, lapply(parts, readRDS))
  cat(temper_report(r), "\n")
} else if (sys.nframe() == 0L) {
  args <- commandArgs(trailingOnly = TRUE)
  out_file <- if (length(args)) args[1] else "tempering.rds"
  opts <- list(chains = as.integer(Sys.getenv("TEMPER_CHAINS", "3")),
               long = as.integer(Sys.getenv("TEMPER_LONG", "8")),
               parts = Sys.getenv("TEMPER_PARTS", ""))
  if (nzchar(opts$parts)) dir.create(opts$parts, showWarnings = FALSE, recursive = TRUE)
  methods <- env_strs("TEMPER_METHODS", paste(names(temper_methods()), collapse = ","))
  sets <- temper_sets()
  tasks <- expand.grid(set = seq_len(nrow(sets)), method = methods, stringsAsFactors = FALSE)
  workers <- as.integer(Sys.getenv("TEMPER_WORKERS", "4"))
  if (workers > 1L) future::plan(future::multisession, workers = workers)
  res <- future.apply::future_lapply(seq_len(nrow(tasks)), function(i) {
    temper_task(sets[tasks$set[i], ], tasks$method[i], opts)
  }, future.seed = NULL, future.chunk.size = 1L)
  r <- do.call(rbind, res)
  saveRDS(r, out_file)
  cat(temper_report(r), "\n")
}
