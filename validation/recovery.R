# Recovery of a known truth by tarvex_sample() and tarvex_select().
#
#   R_LIBS=$PWD/.lib Rscript validation/recovery.R [out.rds]
#
# For every setting of a grid (loci S, samples T, columns C with the
# background, depth phi) and a few seeds, a truth is drawn with
# simulate_tarvex() and two data sets are made from it:
#   "model"     the counts simulate_tarvex() draws (the model's own form);
#   "non-model" counts the model did not generate: a depth multiplier per
#               locus (log-normal, sd 0.3, a GC-like effect) that is not
#               given as depth_scale, total counts negative binomial around
#               the model's mean (size 20), variant counts beta-binomial
#               around the model's p (over-dispersion rho = 0.03), and 10% of
#               the loci replaced by artefacts: variant reads at a VAF drawn
#               in [0.02, 0.05], the same in all samples, carried by no
#               subclone (their truth is Z = 0 in every subclone, CCF 0).
# Each data set is fitted with the true C; the subclones of the fit are
# matched to the truth by genotype_distance() and the script records the
# share of (locus, subclone) cells whose Z_mode differs from the truth, the
# share of loci whose carrying set is right, the coverage of the 90%
# intervals of w, purity and the CCF, and the mean absolute error of w.
# On a subset (S = 200, T = 3, true C in 2:4) it also runs tarvex_select()
# over C = 1:5 and records the chosen C and the convergence warnings.
#
# The results are printed as Markdown tables and saved to out.rds
# (default recovery.rds in the working directory).

suppressPackageStartupMessages(library(tarvex))

args <- commandArgs(trailingOnly = TRUE)
out_file <- if (length(args)) args[1] else "recovery.rds"
workers <- as.integer(Sys.getenv("RECOVERY_WORKERS", "6"))
reps <- as.integer(Sys.getenv("RECOVERY_REPS", "2"))
sel_reps <- as.integer(Sys.getenv("RECOVERY_SELECT_REPS", "2"))
n_iter <- as.integer(Sys.getenv("RECOVERY_ITER", "1000"))
chains <- 4L
level <- 0.9

# Data the model did not generate, from the truth of a model data set.
perturb <- function(sim, seed, noise = 0.1, rho = 0.03, nb_size = 20, gc_sd = 0.3) {
  set.seed(seed)
  tr <- sim$truth
  S <- nrow(tr$M)
  T <- ncol(tr$M)
  gc <- exp(stats::rnorm(S, 0, gc_sd))
  mu <- sweep(tr$M, 2L, tr$phi, `*`) * 0.5 * gc
  N <- matrix(stats::rnbinom(S * T, size = nb_size, mu = mu), S, T)
  a <- tr$p * (1 - rho) / rho
  b <- (1 - tr$p) * (1 - rho) / rho
  q <- matrix(stats::rbeta(S * T, a, b), S, T)
  n <- matrix(stats::rbinom(S * T, N, q), S, T)
  art <- sort(sample.int(S, round(noise * S)))
  vaf <- stats::runif(length(art), 0.02, 0.05)
  n[art, ] <- stats::rbinom(length(art) * T, N[art, ], rep(vaf, T))
  storage.mode(N) <- storage.mode(n) <- "double"
  colnames(N) <- colnames(n) <- colnames(sim$N)
  Z <- tr$Z
  Z[art, -1L] <- 0
  list(N = N, n = n, truth = c(list(Z_true = Z, artefacts = art), tr))
}

true_ccf <- function(Z, w) {
  K <- ncol(Z) - 1L
  if (K < 1L) return(matrix(NA_real_, nrow(Z), nrow(w)))
  carried <- (Z[, -1L, drop = FALSE] > 0) * 1
  sub <- w[, -1L, drop = FALSE]
  carried %*% t(sub) / matrix(rowSums(sub), nrow(Z), nrow(w), byrow = TRUE)
}

score_fit <- function(fit, Z, w, art = integer(0)) {
  S <- nrow(Z)
  K <- ncol(Z) - 1L
  T <- nrow(w)
  d <- genotype_distance(fit$Z_mode, Z)
  m <- attr(d, "matching")           # truth subclone j <-> fit subclone m[j]
  sm <- summary(fit, level = level)
  lo <- paste0("lower", level * 100)
  hi <- paste0("upper", level * 100)
  pr <- sm$proportions
  # fit column of truth column k (1 = background)
  fit_col <- c(0L, m)
  cov_w <- err_w <- numeric(0)
  for (t in seq_len(T)) for (k in seq_len(K + 1L)) {
    row <- pr[(t - 1L) + 1L + fit_col[k] * T, ]
    cov_w <- c(cov_w, row[[lo]] <= w[t, k] && w[t, k] <= row[[hi]])
    err_w <- c(err_w, abs(row$mean - w[t, k]))
  }
  pur <- 1 - w[, 1]
  cov_pur <- sm$purity[[lo]] <= pur & pur <= sm$purity[[hi]]
  v <- tarvex_variants(fit, level = level)
  # the true carrying set in the fit's labels
  inv <- integer(K)
  inv[m] <- seq_len(K)
  true_set <- vapply(seq_len(S), function(s) {
    on <- which(Z[s, 1L + inv] > 0)
    if (length(on)) paste0("S", on, collapse = "+") else "none"
  }, "")
  ccf <- true_ccf(Z, w)
  eps <- 1e-9
  cov_ccf <- numeric(0)
  for (t in seq_len(T)) {
    l <- v[[sprintf("ccf_lower%g_%s", level * 100, fit$samples[t])]]
    u <- v[[sprintf("ccf_upper%g_%s", level * 100, fit$samples[t])]]
    cov_ccf <- c(cov_ccf, l - eps <= ccf[, t] & ccf[, t] <= u + eps)
  }
  real <- setdiff(seq_len(S), art)
  list(geno_err = as.numeric(d) / (S * K),
       geno_err_real = sum(fit$Z_mode[real, 1L + m] != Z[real, -1L]) / (length(real) * K),
       set_acc = mean(v$carrying_set == true_set),
       art_none = if (length(art)) mean(v$carrying_set[art] == "none") else NA_real_,
       cov_w = mean(cov_w), mae_w = mean(err_w), cov_pur = mean(cov_pur),
       cov_ccf = mean(cov_ccf, na.rm = TRUE),
       max_rhat_w = max(pr$rhat, na.rm = TRUE))
}

fit_job <- function(job) {
  suppressPackageStartupMessages(library(tarvex))
  sim <- simulate_tarvex(S = job$S, T = job$T, C = job$C, phi = job$phi, seed = job$seed)
  data <- if (job$kind == "model") sim else perturb(sim, job$seed + 7919L)
  Z <- if (job$kind == "model") sim$truth$Z else data$truth$Z_true
  art <- if (job$kind == "model") integer(0) else data$truth$artefacts
  nwarn <- 0L
  t0 <- proc.time()[["elapsed"]]
  fit <- withCallingHandlers(
    tarvex_sample(list(N = data$N, n = data$n), C = job$C, n_iter = n_iter, burn = n_iter,
                  chains = chains, seed = job$seed, progress = FALSE),
    tarvex_convergence_warning = function(w) {
      nwarn <<- nwarn + 1L
      invokeRestart("muffleWarning")
    })
  res <- score_fit(fit, Z, sim$truth$w, art)
  c(job, res, list(conv_warn = nwarn, secs = proc.time()[["elapsed"]] - t0))
}

select_job <- function(job) {
  suppressPackageStartupMessages(library(tarvex))
  sim <- simulate_tarvex(S = job$S, T = job$T, C = job$C, phi = job$phi, seed = job$seed)
  data <- if (job$kind == "model") sim else perturb(sim, job$seed + 7919L)
  nwarn <- 0L
  t0 <- proc.time()[["elapsed"]]
  sel <- withCallingHandlers(
    tarvex_select(list(N = data$N, n = data$n), C = 1:5, chains = chains,
                  n_iter = n_iter, seed = job$seed, progress = FALSE),
    tarvex_convergence_warning = function(w) {
      nwarn <<- nwarn + 1L
      invokeRestart("muffleWarning")
    })
  c(job, list(chosen = sel$recommended, conv_warn = nwarn,
              secs = proc.time()[["elapsed"]] - t0))
}

grid <- expand.grid(rep = seq_len(reps), phi = c(40, 150), C = 2:4, T = c(1L, 3L),
                    S = c(100L, 400L), kind = c("model", "non-model"),
                    stringsAsFactors = FALSE)
grid$seed <- 1000L + seq_len(nrow(grid))
sgrid <- expand.grid(rep = seq_len(sel_reps), C = 2:4, kind = c("model", "non-model"),
                     stringsAsFactors = FALSE)
sgrid$S <- 200L
sgrid$T <- 3L
sgrid$phi <- 100
sgrid$seed <- 5000L + seq_len(nrow(sgrid))

jobs <- c(lapply(seq_len(nrow(sgrid)), function(i) c(as.list(sgrid[i, ]), list(type = "select"))),
          lapply(seq_len(nrow(grid)), function(i) c(as.list(grid[i, ]), list(type = "fit"))))
# longest first and one task each, so that the workers finish together
cost <- vapply(jobs, function(j) j$S * j$T * j$C * (if (j$type == "select") 15 else 1), 0)
jobs <- jobs[order(-cost)]

future::plan(future::multisession, workers = workers)
started <- Sys.time()
res <- future.apply::future_lapply(jobs, function(j) {
  if (j$type == "select") select_job(j) else fit_job(j)
}, future.seed = NULL, future.packages = "tarvex", future.scheduling = Inf,
   future.globals = c("fit_job", "select_job", "score_fit", "true_ccf", "perturb",
                      "n_iter", "chains", "level"))
elapsed <- as.numeric(difftime(Sys.time(), started, units = "mins"))
future::plan(future::sequential)

fits <- do.call(rbind, lapply(Filter(function(r) r$type == "fit", res), function(r) {
  as.data.frame(r[setdiff(names(r), "type")], stringsAsFactors = FALSE)
}))
sels <- do.call(rbind, lapply(Filter(function(r) r$type == "select", res), function(r) {
  as.data.frame(r[setdiff(names(r), "type")], stringsAsFactors = FALSE)
}))
saveRDS(list(fits = fits, selects = sels, n_iter = n_iter, chains = chains, reps = reps,
             sel_reps = sel_reps, minutes = elapsed, date = format(Sys.time(), tz = "UTC")),
        out_file)

pct <- function(x) sprintf("%.1f", 100 * x)
agg <- stats::aggregate(cbind(geno_err, geno_err_real, set_acc, art_none, cov_w, cov_pur,
                              cov_ccf, mae_w, conv_warn, secs) ~ kind + S + T + C + phi,
                        data = transform(fits, art_none = ifelse(is.na(art_none), -1, art_none)),
                        FUN = mean)
agg <- agg[order(agg$kind, agg$S, agg$T, agg$C, agg$phi), ]
cat(sprintf("\n%d fits, %d model choices, %.1f minutes, %d chains of %d + %d sweeps\n\n",
            nrow(fits), nrow(sels), elapsed, chains, n_iter, n_iter))
cat("| data | S | T | C | phi | Z wrong % | Z wrong % (real loci) | set right % | artefacts none % | w cover % | purity cover % | CCF cover % | MAE w | conv. warnings | s/fit |\n")
cat("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n")
for (i in seq_len(nrow(agg))) {
  a <- agg[i, ]
  cat(sprintf("| %s | %d | %d | %d | %g | %s | %s | %s | %s | %s | %s | %s | %.3f | %.1f | %.0f |\n",
              a$kind, a$S, a$T, a$C, a$phi, pct(a$geno_err), pct(a$geno_err_real),
              pct(a$set_acc), if (a$art_none < 0) "-" else pct(a$art_none), pct(a$cov_w),
              pct(a$cov_pur), pct(a$cov_ccf), a$mae_w, a$conv_warn, a$secs))
}
cat("\nBy kind of data (all settings):\n\n")
byk <- stats::aggregate(cbind(geno_err, set_acc, cov_w, cov_pur, cov_ccf, mae_w) ~ kind,
                        data = fits, FUN = mean)
print(byk)
if (!is.null(sels)) {
  cat("\n| data | true C | fits | right | one too many | one too few | other | conv. warnings |\n")
  cat("|---|---|---|---|---|---|---|---|\n")
  for (k in unique(sels$kind)) for (cc in sort(unique(sels$C))) {
    s <- sels[sels$kind == k & sels$C == cc, ]
    dlt <- s$chosen - s$C
    cat(sprintf("| %s | %d | %d | %d | %d | %d | %d | %d |\n", k, cc, nrow(s), sum(dlt == 0),
                sum(dlt == 1), sum(dlt == -1), sum(abs(dlt) > 1), sum(s$conv_warn)))
  }
  cat("\nChosen C:\n")
  print(sels[, c("kind", "C", "seed", "chosen", "conv_warn", "secs")])
}
