# The burn-in that adapts, on the data sets of the validation grid: at the
# true C, tarvex_sample(burn = "adapt") against the default fixed burn-in,
# as a user runs them (the default start, locus search and depth scale).
#
#   R_LIBS=$PWD/.lib Rscript validation/adapt.R [out.rds]
#
# The data sets are grid.R's (the same GRID_* variables choose them, with
# the same seeds).  Every set is fitted twice with ADAPT_CHAINS (3) chains
# and 1000 kept sweeps: once with the default burn = 1000, once with
# burn = "adapt" and adapt = list(max = ADAPT_MAX) (20000, the default).
# Recorded: whether the adaptive burn-in reached its targets (largest
# R-hat of the proportions below 1.01, bulk ESS at least 100 per chain),
# the sweeps of burn-in it ran, the largest R-hat of the proportions over
# the kept draws of either fit, and the run times.  ADAPT_WORKERS (4)
# processes; ADAPT_PARTS a folder where every set's row is saved as soon
# as it is done (and not run again).

suppressPackageStartupMessages(library(tarvex))
# grid.R beside this script (or in validation/ of the working directory
# when this file is sourced).
self <- grep("^--file=", commandArgs(FALSE), value = TRUE)
source(if (length(self)) file.path(dirname(sub("^--file=", "", self[1])), "grid.R") else
  file.path("validation", "grid.R"))

adapt_task <- function(set, opts) {
  part <- if (nzchar(opts$parts)) file.path(opts$parts, sprintf("set-%05d.rds", set$seed))
  if (!is.null(part) && file.exists(part)) return(readRDS(part))
  suppressPackageStartupMessages(library(tarvex))
  x <- grid_data(set, opts$eff_sd, opts$rho, normal = TRUE)
  fit_with <- function(burn) {
    t0 <- proc.time()[["elapsed"]]
    fit <- suppressWarnings(suppressMessages(
      do.call(tarvex_sample, c(list(x$data, C = set$C, chains = opts$chains, n_iter = 1000,
                                    burn = burn, seed = set$seed, progress = FALSE),
                               if (identical(burn, "adapt")) list(adapt = list(max = opts$max))))))
    list(fit = fit, seconds = proc.time()[["elapsed"]] - t0)
  }
  fixed <- fit_with(1000)
  adaptive <- fit_with("adapt")
  max_rhat <- function(fit) max(fit$diagnostics$rhat, na.rm = TRUE)
  b <- adaptive$fit$burn_in
  row <- cbind(set, rhat_fixed = max_rhat(fixed$fit), rhat_adapt = max_rhat(adaptive$fit),
               reached = isTRUE(utils::tail(b$converged, 1L)),
               burn_adapt = adaptive$fit$settings$burn,
               seconds_fixed = fixed$seconds, seconds_adapt = adaptive$seconds)
  if (!is.null(part)) saveRDS(row, part)
  row
}

adapt_report <- function(r) {
  lines <- character()
  for (kind in unique(r$kind)) {
    x <- r[r$kind == kind, ]
    summ <- function(y, what) {
      data.frame(data = what, sets = nrow(y),
                 `fixed: median max R-hat` = sprintf("%.3f", stats::median(y$rhat_fixed)),
                 `fixed: R-hat <= 1.01 %` = pct(mean(y$rhat_fixed <= 1.01)),
                 `adapt: reached %` = pct(mean(y$reached)),
                 `adapt: median burn-in` = sprintf("%.0f", stats::median(y$burn_adapt)),
                 `adapt: median max R-hat` = sprintf("%.3f", stats::median(y$rhat_adapt)),
                 `adapt: R-hat <= 1.01 %` = pct(mean(y$rhat_adapt <= 1.01)),
                 `median s (fixed / adapt)` = sprintf("%.0f / %.0f", stats::median(y$seconds_fixed),
                                                      stats::median(y$seconds_adapt)),
                 check.names = FALSE)
    }
    rows <- summ(x, "all")
    for (k in sort(unique(x$C))) rows <- rbind(rows, summ(x[x$C == k, ], sprintf("true C = %d", k)))
    for (tt in sort(unique(x$T))) rows <- rbind(rows, summ(x[x$T == tt, ], sprintf("T = %d", tt)))
    for (d in sort(unique(x$depth))) rows <- rbind(rows, summ(x[x$depth == d, ], sprintf("depth %g", d)))
    lines <- c(lines, sprintf("\n**%s** (%d data sets)\n", kind, nrow(x)), md_table(rows))
  }
  paste(lines, collapse = "\n")
}

if (sys.nframe() == 0L) {
  args <- commandArgs(trailingOnly = TRUE)
  out_file <- if (length(args)) args[1] else "adapt.rds"
  opts <- list(chains = as.integer(Sys.getenv("ADAPT_CHAINS", "3")),
               max = as.integer(Sys.getenv("ADAPT_MAX", "20000")),
               eff_sd = as.numeric(Sys.getenv("GRID_EFF_SD", "0.3")),
               rho = as.numeric(Sys.getenv("GRID_RHO", "0.01")),
               parts = Sys.getenv("ADAPT_PARTS", ""))
  if (nzchar(opts$parts)) dir.create(opts$parts, showWarnings = FALSE, recursive = TRUE)
  settings <- grid_settings()
  workers <- as.integer(Sys.getenv("ADAPT_WORKERS", "4"))
  if (workers > 1L) future::plan(future::multisession, workers = workers)
  o <- withr::with_seed(1L, sample.int(nrow(settings)))
  t0 <- proc.time()[["elapsed"]]
  res <- future.apply::future_lapply(o, function(i) adapt_task(settings[i, ], opts),
                                     future.seed = NULL, future.chunk.size = 1L,
                                     future.globals = list(adapt_task = adapt_task,
                                                           grid_data = grid_data,
                                                           grid_weights = grid_weights,
                                                           settings = settings, opts = opts,
                                                           `%||%` = `%||%`))
  r <- do.call(rbind, res[order(o)])
  mins <- (proc.time()[["elapsed"]] - t0) / 60
  saveRDS(list(results = r, opts = opts, minutes = mins), out_file)
  cat(sprintf("%d data sets in %.1f minutes; %d chains, 1000 kept sweeps, adaptive burn-in up to %d\n",
              nrow(r), mins, opts$chains, opts$max))
  cat(adapt_report(r), "\n")
}
