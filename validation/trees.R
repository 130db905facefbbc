# Scores of the subclone tree on simulated tumours with a known tree, on
# the seven questions by which the field scores subclone reconstruction:
# purity (1A), the number of subclones (1B), their cell fractions (1C), the
# subclone of each variant (2A), which variants share a subclone (2B), the
# parent of each subclone (3A) and which variants are ancestral to which
# (3B).
#
#   R_LIBS=$PWD/.lib Rscript validation/trees.R [out.csv]
#
# Grid: trees of 2 to 6 subclones, linear and branching; T = 1, 3, 5
# samples; depth phi = 30, 100, 300 (mean total reads per variant).  Every
# data set has 25 variants per subclone, drawn by simulate_tarvex(tree = )
# (each variant arises on one subclone, uniformly, and is inherited by its
# descendants, with no losses), and proportions per sample of 0.15 for the
# background and 0.85 shared among the subclones by Gamma(2) weights.
#
# For every data set:
#   1B  tarvex_select() over K - 1 .. K + 1 subclones (2 chains, 300 sweeps
#       after 300 of burn-in) chooses the number; "K right" is the share of
#       data sets where it chose the true one;
#   then tarvex_sample() at the true number (2 chains, 400 kept sweeps after
#   600 of burn-in, pairs = TRUE) and tarvex_tree(); the fitted subclones are
#   matched to the true ones by their carrying sets (genotype_distance() of
#   Z > 0), and
#   1A  purity error: mean |fitted - true purity| over the samples;
#   1C  clone error: mean |fitted - true| cell fraction of every clone (the
#       node with its descendants) over samples and subclones;
#   2A  variants right: share of variants whose node of first appearance is
#       the subclone on which they arose;
#   2B  mean |P(same set) - truth| over pairs of variants;
#   3A  parents right: share of subclones whose consensus parent is the
#       true one; "all edges > 0.5": every true edge has posterior
#       probability above one half;
#   3B  mean |P(ancestral) - truth| over ordered pairs of variants, and the
#       Pearson correlation of the two;
#   and the share of crossing variants (disagreement with a tree).
# The columns ending in _ts score a second fit at the true number that
# starts from the true state (2 chains, 400 kept sweeps after 200 of
# burn-in): the tree read from draws around the truth, apart from whether
# the chains find it from their own starts.
#
# Runs on RECOVERY_WORKERS (default 4) local processes; prints Markdown
# tables and writes one row per data set to out.csv (default trees.csv).

suppressPackageStartupMessages(library(tarvex))

args <- commandArgs(trailingOnly = TRUE)
out_file <- if (length(args)) args[1] else "trees.csv"
workers <- as.integer(Sys.getenv("RECOVERY_WORKERS", "4"))

# the parent of every subclone (0 the background); a branching tree of two
# subclones has both below the root, larger ones a node with two children
# and more below them
shapes <- list(
  linear = function(K) c(0L, seq_len(K - 1L)),
  branching = function(K) list(c(0, 0), c(0, 1, 1), c(0, 1, 1, 2), c(0, 1, 1, 2, 3),
                               c(0, 1, 1, 2, 2, 3))[[K - 1L]]
)
grid <- expand.grid(K = 2:6, shape = names(shapes), T = c(1L, 3L, 5L), depth = c(30, 100, 300),
                    stringsAsFactors = FALSE)
grid$seed <- seq_len(nrow(grid)) + 1000L
if (nzchar(Sys.getenv("TREES_ROWS"))) grid <- grid[eval(parse(text = Sys.getenv("TREES_ROWS"))), ]

one <- function(g) {
  suppressPackageStartupMessages(library(tarvex))
  K <- g$K
  tree <- as.integer(shapes[[g$shape]](K))
  set.seed(g$seed)
  theta <- matrix(stats::rgamma(g$T * K, 2), g$T, K)
  w <- cbind(0.15, 0.85 * theta / rowSums(theta))
  sim <- simulate_tarvex(S = 25 * K, T = g$T, C = K + 1L, tree = tree, w = w, phi = g$depth,
                         seed = g$seed)
  data <- sim[c("N", "n")]
  t0 <- proc.time()[["elapsed"]]
  sel <- suppressWarnings(tarvex_select(data, C = seq(max(2L, K), K + 2L), chains = 2,
                                        n_iter = 300, seed = g$seed, progress = FALSE))
  chosen <- sel$recommended - 1L
  fit <- suppressWarnings(tarvex_sample(data, C = K + 1L, n_iter = 400, burn = 600, chains = 2,
                                        seed = g$seed, progress = FALSE, pairs = TRUE))
  sc <- score_tree(fit, sim, tree)
  # the same from the true state: what the tree makes of draws around the
  # truth, apart from whether the chains find it
  tr0 <- sim$truth
  st <- tarvex_init(data, K + 1L, L = tr0$L, Z = tr0$Z, theta = tr0$theta, p0 = tr0$p0,
                    phi = tr0$phi)
  fit0 <- suppressWarnings(tarvex_sample(data, init = st, n_iter = 400, burn = 200, chains = 2,
                                         seed = g$seed, progress = FALSE, pairs = TRUE))
  sc0 <- score_tree(fit0, sim, tree)[c("parent_ok", "edges_ok", "assign_ok", "anc_cor",
                                       "disagreement")]
  names(sc0) <- paste0(names(sc0), "_ts")
  data.frame(g, chosen_K = chosen, K_right = chosen == K, sc, sc0,
             seconds = proc.time()[["elapsed"]] - t0)
}

score_tree <- function(fit, sim, tree) {
  K <- length(tree)
  T <- ncol(sim$N)
  tr <- suppressWarnings(tarvex_tree(fit))
  truth <- sim$truth
  m <- attr(genotype_distance((fit$Z_mode > 0) + 0, (truth$Z > 0) + 0), "matching")
  lab <- paste0("subclone", seq_len(K))
  to_true <- function(node) {
    i <- match(node, lab)
    ifelse(is.na(i), 0L, m[i])
  }
  # 1A
  w_hat <- apply(posterior::as_draws_array(fit$draws)[, , sprintf("w[%d,0]", seq_len(T)),
                                                      drop = FALSE], 3, mean)
  purity_err <- mean(abs((1 - w_hat) - (1 - truth$w[, 1])))
  # 1C: true clade sums against the fitted clones of the matched nodes
  anc <- tarvex:::tree_ancestors(tree)
  true_clone <- matrix(sapply(seq_len(K), function(k) {
    rowSums(truth$w[, 1L + c(k, which(anc[k, ])), drop = FALSE])
  }), T)
  cl <- tr$clones
  fit_clone <- matrix(NA_real_, T, K)
  for (j in seq_len(K)) fit_clone[, m[j]] <- cl$mean[cl$node == lab[j]]
  clone_err <- mean(abs(fit_clone - true_clone))
  # 2A
  assign_ok <- mean(to_true(tr$variants$node) == truth$origin)
  # 2B and 3B against the true carrying sets
  code <- drop((truth$Z[, -1L, drop = FALSE] > 0) %*% 2^(seq_len(K) - 1L))
  same_true <- outer(code, code, `==`) + 0
  anc_true <- outer(code, code, function(a, b) tarvex:::code_within(b, a, K) & a != b & b != 0) + 0
  off <- row(same_true) != col(same_true)
  same_err <- mean(abs(tr$pairs$same - same_true)[off])
  anc_err <- mean(abs(tr$pairs$ancestral - anc_true)[off])
  anc_cor <- suppressWarnings(stats::cor(tr$pairs$ancestral[off], anc_true[off]))
  # 3A
  cons <- tr$parents[tr$parents$consensus, ]
  par_fit <- integer(K)
  par_fit[m[match(cons$child, lab)]] <- to_true(cons$parent)
  e <- tr$parents
  edge_prob <- vapply(seq_len(K), function(k) {
    child <- lab[match(k, m)]
    parent <- if (tree[k] == 0L) "root" else lab[match(tree[k], m)]
    p <- e$probability[e$child == child & e$parent == parent]
    if (length(p)) p else 0
  }, 0)
  data.frame(purity_err = purity_err, clone_err = clone_err, assign_ok = assign_ok,
             same_err = same_err, parent_ok = mean(par_fit == tree),
             edges_ok = all(edge_prob > 0.5), min_edge = min(edge_prob), anc_err = anc_err,
             anc_cor = anc_cor, disagreement = tr$disagreement)
}

future::plan("multisession", workers = workers)
rows <- future.apply::future_lapply(split(grid, seq_len(nrow(grid))), one, future.seed = TRUE)
res <- do.call(rbind, rows)
utils::write.csv(res, out_file, row.names = FALSE)

md <- function(d) {
  d[] <- lapply(d, function(x) if (is.numeric(x)) format(round(x, 3), nsmall = 2) else x)
  cat("| ", paste(names(d), collapse = " | "), " |\n", sep = "")
  cat("|", paste(rep("---", ncol(d)), collapse = "|"), "|\n", sep = "")
  for (i in seq_len(nrow(d))) cat("| ", paste(unlist(d[i, ]), collapse = " | "), " |\n", sep = "")
  cat("\n")
}
summ <- function(by) {
  a <- stats::aggregate(res[c("K_right", "purity_err", "clone_err", "assign_ok", "same_err",
                              "parent_ok", "edges_ok", "anc_err", "anc_cor", "disagreement",
                              "parent_ok_ts", "edges_ok_ts", "assign_ok_ts", "disagreement_ts")],
                        res[by], function(x) mean(as.numeric(x), na.rm = TRUE))
  a
}
cat("By depth and samples (means over trees of 2 to 6 subclones, both shapes):\n\n")
md(summ(c("depth", "T")))
cat("By number of subclones and shape (depth >= 100 and T >= 3):\n\n")
sub <- res[res$depth >= 100 & res$T >= 3, ]
res_all <- res
res <- sub
md(summ(c("K", "shape")))
res <- res_all
cat(sprintf(paste0("Where depth >= 100 and T >= 3 (%d data sets): parents right %.1f%% of the ",
                   "subclones; every true edge above one half in %d of %d data sets.\n"),
            nrow(sub), 100 * mean(sub$parent_ok), sum(sub$edges_ok), nrow(sub)))
cat(sprintf(paste0("From the true state: parents right %.1f%%; every true edge above one half in ",
                   "%d of %d.\n"), 100 * mean(sub$parent_ok_ts), sum(sub$edges_ok_ts), nrow(sub)))
cat(sprintf("Total time: %.0f s of fitting on %d workers.\n", sum(res$seconds), workers))
