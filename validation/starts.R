# What the start from the data and each subclone move buy, on data with a
# known truth.
#
#   R_LIBS=.lib Rscript validation/starts.R [workers] [--select]
#
# Part 1, a small tumour with a linear tree of three subclones (30 variants
# in three clusters of ten: the first carried by every subclone, the second
# by the last two, the third by the last one; 3 samples, depth about 1,000):
# four chains from each start and set of moves, and two chains started at
# the truth; per chain the mean log-likelihood of its kept draws, and for
# the fit the genotype error, the largest R-hat of the proportions and the
# spread of the chains' posterior means of the proportions.
#
# Part 2, a grid: true C 3 and 4, 100 loci, 3 samples, depth 100 and 1,000,
# subclones drawn from the model (random genotypes, proportions from the
# prior) and linear trees, three data sets each; for each start and set of
# moves, 4 chains of 1,000 sweeps of burn-in and 1,000 kept at the true C.
# Reports the median genotype error (cells wrong after the best relabelling,
# as a fraction of the subclone cells), the median mean absolute error of
# the proportions, the median largest R-hat of the proportions and the
# median run time.
#
# With --select, part 3: on the grid's data sets, the model choice over
# C = 2:5 (2 chains of 300 + 300 sweeps) with the old start, the start from
# the data alone, with the contrast move, with the two proportion moves and
# with all three,
# and the share of data sets where it picks the true C (--select-only runs
# this part alone).
suppressPackageStartupMessages(library(tarvex))
args <- commandArgs(trailingOnly = TRUE)
with_select <- any(c("--select", "--select-only") %in% args)
select_only <- "--select-only" %in% args
num <- suppressWarnings(as.integer(args[!grepl("^--", args)]))
workers <- if (length(num)) num[[1]] else 4L

configs <- list(
  list(name = "prior, no moves", init = "prior", moves = FALSE),
  list(name = "data, no moves", init = "data", moves = FALSE),
  list(name = "prior, all moves", init = "prior", moves = c("copies", "weights", "contrast")),
  list(name = "data, copies", init = "data", moves = "copies"),
  list(name = "data, weights", init = "data", moves = "weights"),
  list(name = "data, contrast", init = "data", moves = "contrast"),
  list(name = "data, all moves", init = "data", moves = c("copies", "weights", "contrast")),
  list(name = "data, weights + contrast", init = "data", moves = c("weights", "contrast")))

# A linear tree: cluster k of the variants is carried (one copy, copy
# number 2) by subclones k..K.
linear_tree <- function(S, T, C, phi, seed, w = NULL) {
  K <- C - 1L
  set.seed(seed)
  if (is.null(w)) {
    w <- matrix(stats::rgamma(T * C, 3), T, C)
    w <- w / rowSums(w)
  }
  member <- rep(seq_len(K), length.out = S)
  Z <- matrix(2, S, C)
  Z[, -1] <- 0
  for (k in seq_len(K)) Z[member == k, (k + 1L):C] <- 1
  simulate_tarvex(S = S, T = T, C = C, w = w, L = matrix(2, S, C), Z = Z, phi = phi,
                  seed = seed + 1L)
}

# Genotype error (fraction of subclone cells), proportion error, largest
# R-hat of the proportions of a fit against the truth.
score_fit <- function(fit, truth) {
  C <- ncol(truth$Z)
  S <- nrow(truth$Z)
  gd <- genotype_distance(fit$Z_mode[, -1, drop = FALSE], truth$Z[, -1, drop = FALSE])
  wm <- matrix(0, nrow(truth$w), C)
  for (t in seq_len(nrow(truth$w))) for (c in seq_len(C)) {
    wm[t, c] <- mean(posterior::extract_variable(fit$draws, sprintf("w[%d,%d]", t, c - 1L)))
  }
  # Proportion error after the best matching of the subclones by proportion.
  perms <- if (C > 2) {
    m <- as.matrix(expand.grid(rep(list(2:C), C - 1)))
    m[apply(m, 1, function(r) !anyDuplicated(r)), , drop = FALSE]
  } else matrix(2L, 1, 1)
  werr <- min(apply(perms, 1, function(r) mean(abs(wm[, c(1, r)] - truth$w))))
  d <- fit$diagnostics
  list(geno = as.numeric(gd) / (S * (C - 1)), werr = werr,
       rhat = max(d$rhat[startsWith(d$variable, "w[")]), wm = wm)
}
`%||%` <- function(a, b) if (is.null(a)) b else a

run_fit <- function(sim, C, cfg, seed, n_iter = 1000, burn = 1000, chains = 4) {
  t0 <- proc.time()[["elapsed"]]
  fit <- suppressWarnings(tarvex_sample(sim, C = C, n_iter = n_iter, burn = burn, seed = seed,
                                        chains = chains, init = cfg$init, moves = cfg$moves,
                                        progress = FALSE))
  list(fit = fit, secs = proc.time()[["elapsed"]] - t0)
}

# The largest difference between two chains' posterior means of one
# proportion (the chains in common labels).
chain_spread <- function(fit) {
  a <- unclass(posterior::subset_draws(fit$draws, variable = "^w\\[", regex = TRUE))
  m <- apply(a, c(2, 3), mean)
  max(apply(m, 2, function(v) diff(range(v))))
}

chain_loglik <- function(fit) {
  K <- posterior::nchains(fit$draws)
  vapply(seq_len(K), function(k) {
    mean(posterior::extract_variable(posterior::subset_draws(fit$draws, chain = k), "loglik"))
  }, 0)
}

if (!select_only) {
## Part 1: the linear tree of three subclones.
cat("## The linear tree: 30 variants, 3 samples, depth 1,000, C = 4\n\n")
w_lin <- rbind(c(0.2, 0.3, 0.3, 0.2), c(0.1, 0.2, 0.3, 0.4), c(0.3, 0.4, 0.2, 0.1))
lin <- linear_tree(30, 3, 4, 1000, 11, w = w_lin)
truth_state <- tarvex_init(lin, C = 4, L = lin$truth$L, Z = lin$truth$Z, theta = lin$truth$theta,
                           p0 = lin$truth$p0, phi = lin$truth$phi)
at_truth <- suppressWarnings(tarvex_sample(lin, n_iter = 1000, burn = 1000, seed = 5, chains = 2,
                                           init = truth_state, moves = FALSE, progress = FALSE))
ll_truth <- chain_loglik(at_truth)
res1 <- parallel::mclapply(configs, function(cfg) {
  out <- lapply(1:4, function(seed) {
    r <- run_fit(lin, 4, cfg, seed)
    sc <- score_fit(r$fit, lin$truth)
    list(ll = chain_loglik(r$fit), sc = sc, secs = r$secs, spread = chain_spread(r$fit))
  })
  out
}, mc.cores = workers)
cat(sprintf("chains started at the truth: mean log-likelihood %s\n\n",
            paste(sprintf("%.1f", ll_truth), collapse = ", ")))
cat("| start, moves | seed | chains' mean log-likelihood | lowest - truth's | genotype error | largest R-hat | proportion spread | s |\n")
cat("|---|---|---|---|---|---|---|---|\n")
for (i in seq_along(configs)) for (seed in 1:4) {
  o <- res1[[i]][[seed]]
  cat(sprintf("| %s | %d | %s | %.1f | %.3f | %.3f | %.2f | %.1f |\n", configs[[i]]$name, seed,
              paste(sprintf("%.1f", o$ll), collapse = ", "), min(o$ll) - mean(ll_truth),
              o$sc$geno, o$sc$rhat, o$spread, o$secs))
}

}

## Part 2: the grid.
grid <- expand.grid(C = 3:4, phi = c(100, 1000), design = c("model", "linear"), rep = 1:3,
                    stringsAsFactors = FALSE)
sims <- lapply(seq_len(nrow(grid)), function(i) {
  g <- grid[i, ]
  seed <- 1000L * i + g$rep
  if (g$design == "model") {
    set.seed(seed)
    w <- matrix(stats::rgamma(3 * g$C, 3), 3, g$C)
    simulate_tarvex(S = 100, T = 3, C = g$C, w = w / rowSums(w), phi = g$phi, seed = seed)
  } else {
    linear_tree(100, 3, g$C, g$phi, seed)
  }
})
if (!select_only) {
cat("\n## The grid: 100 loci, 3 samples, C = 3 and 4, depth 100 and 1,000\n\n")
jobs <- expand.grid(d = seq_along(sims), k = seq_along(configs))
res2 <- parallel::mclapply(seq_len(nrow(jobs)), function(j) {
  d <- jobs$d[j]
  cfg <- configs[[jobs$k[j]]]
  r <- run_fit(sims[[d]], grid$C[d], cfg, seed = d)
  sc <- score_fit(r$fit, sims[[d]]$truth)
  data.frame(d = d, config = cfg$name, C = grid$C[d], depth = grid$phi[d],
             design = grid$design[d], geno = sc$geno, werr = sc$werr, rhat = sc$rhat,
             secs = r$secs)
}, mc.cores = workers)
tab <- do.call(rbind, res2)
summ <- function(x) {
  data.frame(geno = stats::median(x$geno), werr = stats::median(x$werr),
             rhat = stats::median(x$rhat), rhat_below_1.01 = mean(x$rhat < 1.01),
             secs = stats::median(x$secs))
}
by <- split(tab, list(factor(tab$config, levels = vapply(configs, `[[`, "", "name")),
                      tab$design, tab$depth), drop = TRUE)
cat("| start, moves | design | depth | median genotype error | median proportion error | median largest R-hat | share R-hat < 1.01 | median s |\n")
cat("|---|---|---|---|---|---|---|---|\n")
for (nm in names(by)) {
  x <- by[[nm]]
  s <- summ(x)
  cat(sprintf("| %s | %s | %d | %.3f | %.4f | %.3f | %.2f | %.1f |\n", x$config[1], x$design[1],
              as.integer(x$depth[1]), s$geno, s$werr, s$rhat, s$rhat_below_1.01, s$secs))
}
cat("\nOverall:\n\n| start, moves | median genotype error | median proportion error | median largest R-hat | share R-hat < 1.01 | median s |\n|---|---|---|---|---|---|\n")
for (cfg in configs) {
  s <- summ(tab[tab$config == cfg$name, ])
  cat(sprintf("| %s | %.3f | %.4f | %.3f | %.2f | %.1f |\n", cfg$name, s$geno, s$werr, s$rhat,
              s$rhat_below_1.01, s$secs))
}

}

## Part 3: the model choice.
if (with_select) {
  cat("\n## The model choice over C = 2:5 on the grid's data sets\n\n")
  sel_configs <- configs[c(1, 2, 6, 8, 7)]
  jobs <- expand.grid(d = seq_along(sims), k = seq_along(sel_configs))
  res3 <- parallel::mclapply(seq_len(nrow(jobs)), function(j) {
    d <- jobs$d[j]
    cfg <- sel_configs[[jobs$k[j]]]
    sel <- suppressWarnings(tarvex_select(sims[[d]], C = 2:5, chains = 2, n_iter = 300, burn = 300,
                                          seed = d, init = cfg$init, moves = cfg$moves,
                                          progress = FALSE))
    data.frame(d = d, config = cfg$name, C = grid$C[d], chosen = sel$recommended)
  }, mc.cores = workers)
  t3 <- do.call(rbind, res3)
  cat("| start, moves | true C chosen | too many | too few |\n|---|---|---|---|\n")
  for (cfg in sel_configs) {
    x <- t3[t3$config == cfg$name, ]
    cat(sprintf("| %s | %.2f | %.2f | %.2f |\n", cfg$name, mean(x$chosen == x$C),
                mean(x$chosen > x$C), mean(x$chosen < x$C)))
  }
}
