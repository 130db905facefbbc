# What move "walk" buys where there are many loci: one simulated data set
# (S loci, T = 4 samples, C columns, mean depth 100), fitted by
# tarvex_sample()'s defaults with and without the walk (moves TRUE against
# the other three), 4 chains on 4 workers.  Reports, for each fit, the
# largest R-hat and smallest bulk ESS of the proportions, how often a
# chain's proportions changed between kept draws, their posterior sd, and
# how many of the truth's proportions fall in their 90% intervals.
#   R_LIBS=.lib Rscript validation/walk.R [--S 20000] [--C 4] [--iter 1000] [--seed 5] [--runs walk,nowalk]
# (--runs walk fits with the defaults alone: run under two builds, it
# compares them.)
suppressMessages(library(tarvex))
args <- commandArgs(trailingOnly = TRUE)
value <- function(key, default) {
  i <- match(paste0("--", key), args)
  if (is.na(i)) default else args[[i + 1L]]
}
S <- as.integer(value("S", "20000"))
C <- as.integer(value("C", "4"))
iter <- as.integer(value("iter", "1000"))
seed <- as.integer(value("seed", "5"))
sim <- simulate_tarvex(S = S, T = 4, C = C, phi = 100, seed = seed)
data <- list(N = sim$N, n = sim$n, depth_scale = "none")
future::plan(future::multisession, workers = 4)
cat(sprintf("%s, load average %s; S = %d, T = 4, C = %d, %d + %d sweeps, 4 chains\n",
            format(Sys.time(), tz = "UTC", usetz = TRUE),
            paste(scan("/proc/loadavg", what = "", n = 3, quiet = TRUE), collapse = " "),
            S, C, iter, iter))
runs <- list(`with the walk` = TRUE, `without it` = c("copies", "weights", "contrast"))
runs <- runs[match(strsplit(value("runs", "walk,nowalk"), ",")[[1]], c("walk", "nowalk"))]
rows <- lapply(names(runs), function(nm) {
  t0 <- proc.time()[["elapsed"]]
  fit <- suppressWarnings(tarvex_sample(data, C = C, n_iter = iter, burn = iter, seed = seed,
                                        moves = runs[[nm]], progress = FALSE))
  secs <- proc.time()[["elapsed"]] - t0
  a <- unclass(fit$draws)
  wv <- grep("^w\\[", dimnames(a)[[3]], value = TRUE)
  dg <- fit$diagnostics[fit$diagnostics$variable %in% wv, ]
  changes <- mean(apply(a[, , wv, drop = FALSE], c(2, 3), function(x) mean(diff(x) != 0)))
  sds <- apply(a[, , wv, drop = FALSE], 3, stats::sd)
  # The fit's subclones in the truth's order, matched by their genotypes
  # (wv runs sample fastest, as a T x C matrix does).
  m <- attr(genotype_distance(fit$Z_mode, sim$truth$Z), "matching")
  interval <- function(q) {
    x <- matrix(apply(a[, , wv, drop = FALSE], 3, stats::quantile, q), 4L, C)
    x[, c(1L, 1L + m), drop = FALSE]
  }
  inside <- mean(sim$truth$w >= interval(0.05) & sim$truth$w <= interval(0.95))
  data.frame(fit = nm, `largest R-hat` = sprintf("%.3f", max(dg$rhat)),
             `smallest bulk ESS` = sprintf("%.0f", min(dg$ess_bulk)),
             `kept draws with a change` = sprintf("%.1f%%", 100 * changes),
             `median posterior sd` = sprintf("%.5f", stats::median(sds)),
             `truth in 90% interval` = sprintf("%.0f%%", 100 * inside),
             seconds = sprintf("%.0f", secs), check.names = FALSE)
})
tab <- do.call(rbind, rows)
cat(paste(c(paste("|", paste(names(tab), collapse = " | "), "|"),
            paste("|", paste(rep("---", ncol(tab)), collapse = " | "), "|"),
            apply(tab, 1, function(r) paste("|", paste(r, collapse = " | "), "|"))),
          collapse = "\n"), "\n")
