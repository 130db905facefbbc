# The validation grid: data with a known truth, the model choice and the
# fit at the true C, as a user runs them (the defaults of tarvex_select()).
#
#   R_LIBS=$PWD/.lib Rscript validation/grid.R [out.rds]
#
# Settings: true C (columns, background included), loci S, samples T, depth
# phi, subclone design ("separated": every subclone at least 10% of the
# cells in some sample and every two subclones 10% apart in some sample;
# "small": one subclone at 5-10% in every sample, the others separated),
# and the kind of data:
#   "model"         the model's own counts (simulate_tarvex());
#   "misspecified"  the same truth with depth noise the model does not
#                   have: a per-locus efficiency (log-normal, sd
#                   GRID_EFF_SD = 0.3, a coefficient of variation of about
#                   0.3, as amplicon efficiency gives) and extra-binomial
#                   allele noise (Beta, intra-class correlation
#                   GRID_RHO = 0.01).
# With GRID_NORMAL=1 (the default) every data set comes with a matched
# normal's depth at every locus (Poisson, mean 100, times the locus's
# efficiency), as the reader gives it, so the depth scale of the defaults
# comes from the normal; GRID_NORMAL=0 leaves it out (the scale then comes
# from the loci's depth across the samples).  GRID_SCALE=truth hands every
# fit the truth's per-locus efficiency as its depth scale instead (what a
# perfect scale would buy).
#
# Every data set: tarvex_select(C = GRID_CANDIDATES, default 1:6) with
# GRID_CHAINS chains of GRID_BURN + GRID_ITER sweeps, everything else at
# its default.  Recorded: the choice under every score and rule (the
# default, score "od_auto" with rule "forward", gives the confusion
# table; "od_variant_truth_within_se" is the kind "od_variant" at the
# truth's allele over-dispersion, GRID_RHO on the misspecified sets and 0
# on the model's), the over-dispersions that the default took
# (`allele_rho`, `depth_v`), and at the true C (the model choice's chains of the training
# reads, pooled over the chains after alignment): the share of subclone
# genotype cells (Z) wrong after the best relabelling, the mean absolute
# error of the proportions, the share of subclone copy numbers that leave 2
# where the truth has 2 ("CN moved"), the largest R-hat of the proportions,
# the allele over-dispersion of the chains' final states (`rho`), and the
# run time of the data set.  With GRID_FULL=1 (the default) the true C is
# also fitted on all reads, as `refit = TRUE` fits the recommended C (the
# fit a user ends with when the choice is right), and the same figures are
# recorded for it (`full_*`; its time, `full_seconds`, is not in the data
# set's); GRID_FULL_MOVES (TRUE, FALSE or names of moves) gives that fit
# other moves than its default `refit_moves`, GRID_FULL_OD ("estimate", or
# "from:FOLDER" for the scores an earlier run saved in FOLDER) fits it on
# the effective counts at the over-dispersion that the choice's chains show
# (`full_rho`, `full_v`; "none": on the counts as they are), and
# GRID_CANDIDATES=true makes every set's own C its one candidate (a run
# that measures the fits at the true C only).  With GRID_PARTS, every set's
# scores (`by_C`, the per-locus terms `lpd` and the over-dispersions) are
# saved beside its row as scores-SEED.rds, so that other readings of the
# same chains can be measured without running them again.
#
# The grid: GRID_C (default "2,3,4,5"), GRID_S ("100"), GRID_T ("1,3,5"),
# GRID_DEPTH ("30,100,300"), GRID_DESIGN ("separated,small"), GRID_KIND
# ("model,misspecified"), GRID_REPS (1) seeds per setting, GRID_EXTRA ("",
# or e.g. "400:3:100" for settings S:T:depth added for every C, design and
# kind), GRID_WORKERS (4) processes, GRID_PARTS (a folder where every data
# set's row is saved as soon as it is done, and a set already saved there
# is not run again; "" for none), GRID_ORDER
# ("longest" first, or "mixed": a fixed shuffle, so that a run cut short has
# a spread of the settings), GRID_MOVES and GRID_INIT (the `moves` and
# `init` of tarvex_select(), when set), GRID_HOLDOUT (its `holdout`, the
# share of reads held out, when set), GRID_ORACLE ("1": the true C's
# chains also run from the truth, oracle_true_C()), GRID_OVERDISPERSION
# (the `overdispersion` of tarvex_select(): "RHO,V" or "data" for every
# set; "truth" for the misspecified sets' own, rho = GRID_RHO and v = 0.01,
# the variance that the normal's depth leaves of the efficiency, and none
# for the model's; or "from:FOLDER", the estimate of the chains whose
# scores an earlier run saved in FOLDER, as a round of "data" takes it).  `Rscript validation/grid.R --report FOLDER`
# prints the tables of the rows saved so far in FOLDER.  The results are printed as Markdown
# tables (validation/README.md has the last ones) and saved to out.rds.

suppressPackageStartupMessages(library(tarvex))

env_ints <- function(name, default) as.numeric(strsplit(Sys.getenv(name, default), ",")[[1]])
env_strs <- function(name, default) strsplit(Sys.getenv(name, default), ",")[[1]]

grid_settings <- function() {
  g <- expand.grid(C = env_ints("GRID_C", "2,3,4,5"), S = env_ints("GRID_S", "100"),
                   T = env_ints("GRID_T", "1,3,5"), depth = env_ints("GRID_DEPTH", "30,100,300"),
                   design = env_strs("GRID_DESIGN", "separated,small"),
                   kind = env_strs("GRID_KIND", "model,misspecified"),
                   rep = seq_len(as.integer(Sys.getenv("GRID_REPS", "1"))),
                   stringsAsFactors = FALSE)
  extra <- Sys.getenv("GRID_EXTRA", "")
  if (nzchar(extra)) {
    for (e in strsplit(extra, ",")[[1]]) {
      v <- as.numeric(strsplit(e, ":")[[1]])
      x <- unique(g[c("C", "design", "kind", "rep")])
      g <- rbind(g, data.frame(C = x$C, S = v[1], T = v[2], depth = v[3], design = x$design,
                               kind = x$kind, rep = x$rep))
    }
  }
  g <- unique(g)
  g$seed <- 1000L + seq_len(nrow(g))
  g
}

# Proportions of a design: T x C, rows summing to 1, background first.
grid_weights <- function(T, C, design) {
  repeat {
    bg <- stats::runif(T, 0.1, 0.3)
    K <- C - 1L
    if (K == 0L) return(matrix(1, T, 1))
    sub <- matrix(stats::rgamma(T * K, 2), T, K)
    small <- design == "small" && K >= 2L
    if (small) {
      tiny <- stats::runif(T, 0.05, 0.10)
      rest <- sub[, -1L, drop = FALSE]
      rest <- rest / rowSums(rest) * (1 - bg - tiny)
      sub <- cbind(tiny, rest)
    } else {
      sub <- sub / rowSums(sub) * (1 - bg)
    }
    w <- cbind(bg, sub)
    big <- if (small) sub[, -1L, drop = FALSE] else sub
    ok_size <- all(apply(big, 2L, max) >= 0.1)
    # In one sample four separated subclones of at least 10% cannot also be
    # 10% apart (10 + 20 + 30 + 40% leaves no background): there they are
    # 4% apart.
    gap <- if (T == 1L && K >= 4L && !small) 0.04 else 0.1
    ok_apart <- ncol(sub) < 2L || all(utils::combn(ncol(sub), 2L, function(ij) {
      max(abs(sub[, ij[1]] - sub[, ij[2]])) >= gap
    }))
    if (ok_size && ok_apart) return(unname(w))
  }
}

grid_data <- function(set, eff_sd, rho, normal, scale = "data") {
  set.seed(set$seed)
  w <- grid_weights(set$T, set$C, set$design)
  mis <- set$kind == "misspecified"
  sim <- simulate_tarvex(S = set$S, T = set$T, C = set$C, w = w, phi = set$depth,
                         efficiency_sd = if (mis) eff_sd else 0,
                         allele_rho = if (mis) rho else 0)
  data <- list(N = sim$N, n = sim$n)
  if (normal) data$normal_depth <- as.double(stats::rpois(set$S, 100 * sim$truth$efficiency))
  # GRID_SCALE=truth: the depth scale is the truth's own efficiency, the
  # best any scale from the data can do.
  if (identical(scale, "truth")) {
    data$depth_scale <- matrix(sim$truth$efficiency / mean(sim$truth$efficiency), set$S, set$T)
  }
  list(data = data, truth = sim$truth)
}

# What the choice's chains at the true C say about the truth.
score_true_C <- function(sel, truth) {
  k <- as.character(ncol(truth$Z))
  fits <- sel$fits[[k]]
  K <- ncol(truth$Z) - 1L
  S <- nrow(truth$Z)
  rhat <- sel$by_C$max_rhat_w[sel$by_C$C == ncol(truth$Z)]
  # The allele over-dispersion that the final states of the chains at the
  # true C show on the training reads (the median over chains), against the
  # truth's GRID_RHO.
  rho <- stats::median(vapply(fits, function(f) {
    tarvex:::allele_rho(f$state$p, sel$split$train$N, sel$split$train$n)
  }, 0))
  if (K == 0L) return(c(geno_err = 0, w_mae = 0, cn_moved = 0, rhat = NA_real_, rho = rho))
  Zm <- tarvex:::mode_of(Reduce(`+`, lapply(fits, `[[`, "Z_prob")))
  Lm <- tarvex:::mode_of(Reduce(`+`, lapply(fits, `[[`, "L_prob")))
  c(against_truth(Zm, Lm, sel$draws[[k]], truth), rhat = rhat, rho = rho)
}

# Genotype error, proportion error and copy numbers moved of the modes Zm,
# Lm and the proportions' draws of a fit with subclones, after the
# relabelling of its subclones that matches the truth's genotypes best.
against_truth <- function(Zm, Lm, draws, truth) {
  S <- nrow(truth$Z)
  K <- ncol(truth$Z) - 1L
  T <- nrow(truth$w)
  d <- genotype_distance(Zm, truth$Z)
  m <- attr(d, "matching")
  w <- posterior::as_draws_matrix(draws)
  wm <- matrix(colMeans(w[, weight_names(T, K), drop = FALSE]), T, K + 1L)
  wm <- wm[, c(1L, 1L + m), drop = FALSE]
  two <- truth$L[, -1L, drop = FALSE] == 2
  moved <- Lm[, 1L + m, drop = FALSE] != 2
  c(geno_err = as.numeric(d) / (S * K), w_mae = mean(abs(wm - truth$w)),
    cn_moved = if (any(two)) sum(moved & two) / sum(two) else 0)
}

# The names of the proportions' draws, sample fastest.
weight_names <- function(T, K) sprintf("w[%d,%d]", rep(seq_len(T), K + 1L), rep(0:K, each = T))

# The same figures for the fit a user of the choice ends with when it is
# right: the true C on all reads, as `refit = TRUE` fits the recommended C
# (select_refit(): the choice's chains, sweeps, locus search and seeds).
score_full_fit <- function(sel, data, truth, moves = NULL, od = fit_overdispersion(sel)) {
  k <- ncol(truth$Z)
  settings <- sel$settings
  if (!is.null(moves)) settings$refit_moves <- tarvex:::check_moves(moves, NULL)
  t0 <- proc.time()[["elapsed"]]
  fit <- tarvex:::select_refit(tarvex:::as_tarvex_data(data), k, settings,
                               tarvex:::lecuyer_seed(settings$seed),
                               progress = FALSE, checkpoint = NULL, checkpoint_every = 300,
                               call = NULL, od = od)
  secs <- proc.time()[["elapsed"]] - t0
  if (k == 1L) {
    return(c(full_geno_err = 0, full_w_mae = 0, full_cn_moved = 0, full_rhat = NA_real_,
             full_seconds = secs))
  }
  w <- posterior::subset_draws(fit$draws, variable = weight_names(nrow(truth$w), k - 1L))
  fig <- against_truth(fit$Z_mode, fit$L_mode, w, truth)
  rhat <- max(posterior::summarise_draws(w, posterior::rhat)$`posterior::rhat`)
  c(stats::setNames(fig, paste0("full_", names(fig))), full_rhat = rhat, full_seconds = secs)
}

# The over-dispersion that the choice's `refit = TRUE` takes (refit_od()),
# from that of its last chains: with overdispersion = "data" that of its
# last round.
fit_overdispersion <- function(sel) {
  od <- sel$settings$overdispersion
  if (identical(od, "data")) {
    last <- sel$rounds[nrow(sel$rounds), ]
    od <- if (last$rho == 0 && last$v == 0) NULL else list(rho = last$rho, v = last$v)
  }
  suppressMessages(tarvex:::refit_od(sel$settings, od, sel$by_C))
}

# The full log posterior of each chain's final state (tarvex:::log_target,
# every constant included).  Not the traced `log_post`: it leaves out
# N log(phi / 2), so it moves with phi times the total of M by thousands of
# units where the posterior hardly changes.
final_log_posteriors <- function(fits) {
  vapply(fits, function(f) tarvex:::log_target(f$state, f$data), 0)
}

# GRID_ORACLE=1: the true C's chains run again from the truth (the same
# training reads, chain seeds, sweeps, locus search and moves as the
# choice's), scored at the data set's over-dispersions as the choice scores
# them.  Returned: the C the choice would take with these chains in place
# of its own at the true C ("oracle_chosen"; what a search that found the
# truth's mode would choose, the other candidates as they are), the gain
# in the default score at the true C ("oracle_gain", held-out log
# density), and the mean full log posterior of the final states of the
# chains from the truth less that of the choice's own chains ("lp_gap":
# above 0 when the choice's chains sit in a mode below the truth's).
oracle_true_C <- function(sel, truth) {
  k <- ncol(truth$Z)
  s <- sel$settings
  train <- sel$split$train
  st <- do.call(tarvex_init, c(list(train, k, L = truth$L, Z = truth$Z, theta = truth$theta,
                                    p0 = truth$p0, pi = truth$pi, phi = truth$phi),
                               s$init_args))
  test <- sel$split$test
  test$train <- list(N = train$N, n = train$n, depth_scale = train$depth_scale)
  job <- tarvex:::make_job(train, test, n_iter = s$n_iter, burn = s$burn, thin = s$thin,
                           refine = s$refine, init_args = s$init_args, init = st,
                           start = s$start, moves = s$moves)
  base <- tarvex:::lecuyer_seed(s$seed)
  start <- lapply(seq_len(s$chains), function(j) {
    tarvex:::chain_record(j, k, tarvex:::select_chain_seed(base, k, j))
  })
  cps <- tarvex:::drive_chains(start, job, list(kind = "select"), NULL, FALSE, 300, NULL)
  fits <- lapply(cps, tarvex:::chain_fit, job = job)
  od <- sel$overdispersion
  lpd <- tarvex:::od_columns(tarvex:::lpd_pool(lapply(fits, `[[`, "lpd")), rho = od$rho, v = od$v)
  key <- as.character(k)
  # In the order of by_C, whose means go beside the scores.
  lpds <- sel$lpd[as.character(sel$by_C$C)]
  lpds[[key]] <- lpd
  tab <- tarvex:::lpd_table(lpds)
  tab$mean <- sel$by_C$mean
  chosen <- tarvex:::choose_C(tab, s$score, s$rule, od)
  col <- tarvex:::score_kind(s$score, od)
  if (!col %in% colnames(lpd)) col <- "all"
  lp_truth <- mean(final_log_posteriors(fits))
  lp_own <- mean(final_log_posteriors(sel$fits[[key]]))
  c(oracle_chosen = chosen, oracle_gain = sum(lpd[, col]) - sum(sel$lpd[[key]][, col]),
    lp_gap = lp_truth - lp_own)
}

grid_task <- function(set, opts) {
  # A data set whose row is already in GRID_PARTS (a run cut short and
  # started again with the same settings) is not run again.
  part <- if (nzchar(opts$parts %||% "")) file.path(opts$parts, sprintf("set-%05d.rds", set$seed))
  if (!is.null(part) && file.exists(part)) return(readRDS(part))
  suppressPackageStartupMessages(library(tarvex))
  x <- grid_data(set, opts$eff_sd, opts$rho, opts$normal, opts$scale %||% "data")
  args <- opts$select_args
  od <- opts$overdispersion %||% ""
  if (identical(od, "data")) {
    args$overdispersion <- "data"
  } else if (startsWith(od, "from:")) {
    # The over-dispersion that an earlier run's chains showed (its saved
    # scores), read as a round of "data" reads it.
    args$overdispersion <- saved_estimate(od, set$seed)
  } else if (identical(od, "truth")) {
    if (set$kind == "misspecified") args$overdispersion <- c(rho = opts$rho, v = 0.01)
  } else if (nzchar(od)) {
    args$overdispersion <- stats::setNames(as.numeric(strsplit(od, ",")[[1]]), c("rho", "v"))
  }
  t0 <- proc.time()[["elapsed"]]
  # GRID_CANDIDATES=true: the set's own C is its one candidate.
  candidates <- if (identical(opts$candidates, "true")) set$C else opts$candidates
  sel <- suppressWarnings(suppressMessages(
    do.call(tarvex_select, c(list(x$data, C = candidates, chains = opts$chains,
                                  n_iter = opts$iter, burn = opts$burn, seed = set$seed),
                             args))))
  secs <- proc.time()[["elapsed"]] - t0
  rules <- list(variant_within_se = c("variant", "within_se"), variant_best = c("variant", "best"),
                all_within_se = c("all", "within_se"), all_best = c("all", "best"),
                od_variant_within_se = c("od_variant", "within_se"),
                od_variant_best = c("od_variant", "best"),
                od_all_within_se = c("od_all", "within_se"), od_all_best = c("od_all", "best"),
                od_auto_within_se = c("od_auto", "within_se"),
                od_all_forward = c("od_all", "forward"), od_variant_forward = c("od_variant", "forward"),
                od_auto_forward = c("od_auto", "forward"),
                mean_loglik = c("mean_loglik", "best"))
  chosen <- vapply(rules, function(r) tarvex:::choose_C(sel$by_C, r[1], r[2], sel$overdispersion), 0L)
  # The kinds with over-dispersion at other values of rho than the data
  # set's: at the truth's (GRID_RHO, on the misspecified sets) and at each
  # draw's own.
  column_choice <- function(col, rule) {
    if (!col %in% colnames(sel$lpd[[1]])) return(NA_integer_)
    tab <- tarvex:::lpd_table(lapply(sel$lpd, function(z) cbind(variant = z[, col])))
    tarvex:::choose_C(tab, "variant", rule)
  }
  rt <- if (set$kind == "misspecified") opts$rho else 0
  # At rho = 0 the kind is the binomial one, "variant".
  truth_col <- if (rt == 0) "variant" else sprintf("od_variant_%s", rt)
  chosen <- c(chosen, od_variant_truth_within_se = column_choice(truth_col, "within_se"))
  sc <- if (set$C %in% candidates) score_true_C(sel, x$truth) else
    c(geno_err = NA, w_mae = NA, cn_moved = NA, rhat = NA, rho = NA)
  if (isTRUE(opts$full)) {
    # GRID_FULL_OD: the final fit on the effective counts at the
    # over-dispersion that the choice's chains show ("estimate"), or that
    # the chains of an earlier run show whose scores are saved in a folder
    # ("from:FOLDER"), or the counts as they are ("none"); by default what
    # `refit = TRUE` takes.
    fod <- opts$full_od %||% ""
    full_od <- if (identical(fod, "estimate")) {
      tarvex:::od_estimate(sel$by_C)
    } else if (identical(fod, "none")) {
      NULL
    } else if (startsWith(fod, "from:")) {
      saved_estimate(fod, set$seed)
    } else {
      fit_overdispersion(sel)
    }
    sc <- c(sc, score_full_fit(sel, x$data, x$truth, opts$full_moves, full_od),
            full_rho = full_od$rho %||% 0, full_v = full_od$v %||% 0)
  }
  if (isTRUE(opts$oracle) && set$C %in% candidates) {
    sc <- c(sc, oracle_true_C(sel, x$truth))
  }
  row <- cbind(set, as.data.frame(as.list(chosen)), as.data.frame(as.list(sc)), seconds = secs,
               allele_rho = sel$overdispersion$rho, depth_v = sel$overdispersion$v,
               depth_source = tarvex:::as_tarvex_data(x$data)$depth_source)
  # Every data set's row is also saved at once, so that a run cut short
  # keeps what it has done (GRID_PARTS, a folder).
  # Beside it, the scores of every candidate and their per-locus terms, so
  # that other readings of the same chains can be measured afterwards, and,
  # by candidate and chain, the mean p0 and log-likelihood of the kept draws
  # and the full log posterior of the final state (which mode each chain
  # settled in).
  if (!is.null(part)) {
    by_chain <- lapply(names(sel$draws), function(k) {
      d <- posterior::as_draws_df(sel$draws[[k]])
      m <- t(vapply(split(seq_len(nrow(d)), d$.chain), function(i) {
        c(p0 = mean(d$p0[i]), loglik = mean(d$loglik[i]))
      }, c(p0 = 0, loglik = 0)))
      cbind(m, log_post = final_log_posteriors(sel$fits[[k]]))
    })
    names(by_chain) <- names(sel$draws)
    saveRDS(list(by_C = sel$by_C, lpd = sel$lpd, overdispersion = sel$overdispersion,
                 by_chain = by_chain),
            sub("set-", "scores-", part, fixed = TRUE))
    saveRDS(row, part)
  }
  row
}

`%||%` <- function(x, y) if (is.null(x)) y else x

# The over-dispersion that the chains of an earlier run showed on data set
# `seed`, from the scores it saved in FOLDER ("from:FOLDER").
saved_estimate <- function(from, seed) {
  scores <- readRDS(file.path(sub("^from:", "", from), sprintf("scores-%05d.rds", seed)))
  tarvex:::od_estimate(scores$by_C)
}

# Moves from an environment variable: TRUE, FALSE or names, comma separated;
# NULL when it is not set.
env_moves <- function(name) {
  mv <- Sys.getenv(name, "")
  if (!nzchar(mv)) return(NULL)
  if (mv %in% c("TRUE", "FALSE")) as.logical(mv) else env_strs(name, "")
}

run_grid <- function(settings, opts, workers = 1L) {
  if (workers > 1L) {
    old <- future::plan(future::multisession, workers = workers)
    on.exit(future::plan(old), add = TRUE)
  }
  # The longest settings first, so that the workers finish together; or,
  # with GRID_ORDER=mixed, in an order drawn once (seed 1), so that a run cut
  # short has done a spread of every setting rather than the longest ones.
  o <- if (identical(Sys.getenv("GRID_ORDER", "longest"), "mixed")) {
    withr::with_seed(1L, sample.int(nrow(settings)))
  } else {
    order(-settings$S * settings$T, -settings$C)
  }
  # The workers get every function of this script (grid_task() calls
  # several), the settings and the options.
  here <- environment(run_grid)
  fns <- Filter(is.function, mget(ls(here, all.names = TRUE), envir = here))
  res <- future.apply::future_lapply(seq_along(o), function(i) grid_task(settings[o[i], ], opts),
                                     future.seed = NULL, future.chunk.size = 1L,
                                     future.globals = c(fns, list(settings = settings, o = o,
                                                                  opts = opts)))
  out <- do.call(rbind, res[match(seq_along(o), o)])
  rownames(out) <- NULL
  out
}

# Markdown tables of the results.
pct <- function(x) sprintf("%.0f", 100 * x)
md_table <- function(df) {
  out <- c(paste("|", paste(names(df), collapse = " | "), "|"),
           paste("|", paste(rep("---", ncol(df)), collapse = " | "), "|"))
  for (i in seq_len(nrow(df))) out <- c(out, paste("|", paste(df[i, ], collapse = " | "), "|"))
  paste(out, collapse = "\n")
}

# One row of f() for all sets, the deep ones, and each true C, T, depth and
# design.
breakdown <- function(x, deep, f) {
  rows <- rbind(f(x, "all"), f(x[deep, ], "depth >= 100, T >= 3"))
  for (k in sort(unique(x$C))) rows <- rbind(rows, f(x[x$C == k, ], sprintf("true C = %d", k)))
  for (tt in sort(unique(x$T))) rows <- rbind(rows, f(x[x$T == tt, ], sprintf("T = %d", tt)))
  for (d in sort(unique(x$depth))) rows <- rbind(rows, f(x[x$depth == d, ], sprintf("depth %g", d)))
  for (g in unique(x$design)) rows <- rbind(rows, f(x[x$design == g, ], g))
  rows
}

grid_report <- function(r, rule = "od_auto_forward") {
  # (the rows of a run from before rule "forward" and score "od_auto" have
  # their choice under the default of then)
  if (!rule %in% names(r)) rule <- intersect(c("od_auto_within_se", "od_all_within_se"), names(r))[1]
  r$chosen <- r[[rule]]
  lines <- character()
  add <- function(...) lines <<- c(lines, ...)
  for (kind in unique(r$kind)) {
    x <- r[r$kind == kind, ]
    add(sprintf("\n**%s** (%d data sets)\n", kind, nrow(x)))
    cands <- sort(unique(c(x$C, x$chosen)))
    conf <- table(factor(x$C, cands), factor(x$chosen, cands))
    conf <- conf[rownames(conf) %in% x$C, , drop = FALSE]
    df <- data.frame(`true C` = rownames(conf), check.names = FALSE)
    for (j in colnames(conf)) df[[paste("chose", j)]] <- as.integer(conf[, j])
    df$right <- sprintf("%s%%", pct(diag(conf) / rowSums(conf)))
    add("Chosen C (rows: true C):\n", md_table(df))
    deep <- x$depth >= 100 & x$T >= 3
    summ <- function(y, what) {
      data.frame(data = what, sets = nrow(y), `true C chosen %` = pct(mean(y$chosen == y$C)),
                 `too many %` = pct(mean(y$chosen > y$C)), `too few %` = pct(mean(y$chosen < y$C)),
                 `median Z wrong %` = sprintf("%.1f", 100 * stats::median(y$geno_err)),
                 `median w error` = sprintf("%.3f", stats::median(y$w_mae)),
                 `CN moved %` = sprintf("%.1f", 100 * mean(y$cn_moved)),
                 `median max R-hat` = sprintf("%.3f", stats::median(y$rhat, na.rm = TRUE)),
                 `median s` = sprintf("%.0f", stats::median(y$seconds)), check.names = FALSE)
    }
    add("", md_table(breakdown(x, deep, summ)))
    if ("full_geno_err" %in% names(x)) {
      full <- function(y, what) {
        data.frame(data = what, sets = nrow(y),
                   `median Z wrong %` = sprintf("%.1f", 100 * stats::median(y$full_geno_err)),
                   `median w error` = sprintf("%.3f", stats::median(y$full_w_mae)),
                   `CN moved %` = sprintf("%.1f", 100 * mean(y$full_cn_moved)),
                   `median max R-hat` = sprintf("%.3f", stats::median(y$full_rhat, na.rm = TRUE)),
                   `median s` = sprintf("%.0f", stats::median(y$full_seconds %||% NA)),
                   check.names = FALSE)
      }
      add("\nThe true C fitted on all reads (what `refit = TRUE` gives when the choice is right):\n",
          md_table(breakdown(x, deep, full)))
    }
  }
  rl <- intersect(c("variant_within_se", "variant_best", "all_within_se", "all_best", "mean_loglik",
                    "od_variant_within_se", "od_variant_best", "od_all_within_se", "od_all_best",
                    "od_auto_within_se", "od_variant_truth_within_se", "od_all_forward",
                    "od_variant_forward", "od_auto_forward"),
                  names(r))
  acc <- do.call(rbind, lapply(unique(r$kind), function(kind) {
    x <- r[r$kind == kind, ]
    deep <- x$depth >= 100 & x$T >= 3
    data.frame(data = kind, t(vapply(rl, function(q) {
      sprintf("%s / %s", pct(mean(x[[q]] == x$C)), pct(mean(x[deep, q] == x$C[deep])))
    }, "")), check.names = FALSE)
  }))
  add("\nTrue C chosen, % of all sets / of sets with depth >= 100 and T >= 3, by score and rule:\n",
      md_table(acc))
  if ("oracle_chosen" %in% names(r)) {
    orc <- do.call(rbind, lapply(unique(r$kind), function(kind) {
      x <- r[r$kind == kind, ]
      deep <- x$depth >= 100 & x$T >= 3
      both <- function(ok) sprintf("%s / %s", pct(mean(ok)), pct(mean(ok[deep])))
      data.frame(data = kind, `default chains` = both(x$chosen == x$C),
                 `true C from the truth` = both(x$oracle_chosen == x$C),
                 `too many / too few (from the truth)` = sprintf("%s / %s",
                   pct(mean(x$oracle_chosen > x$C)), pct(mean(x$oracle_chosen < x$C))),
                 `median score gain` = sprintf("%.1f", stats::median(x$oracle_gain)),
                 `lp gap > 5 %` = pct(mean(x$lp_gap > 5)),
                 `median lp gap` = sprintf("%.1f", stats::median(x$lp_gap)),
                 check.names = FALSE)
    }))
    add("\nThe true C's chains from the truth (GRID_ORACLE=1), true C chosen, % of all sets / of sets with depth >= 100 and T >= 3:\n",
        md_table(orc))
  }
  paste(lines, collapse = "\n")
}

if (sys.nframe() == 0L && identical(commandArgs(trailingOnly = TRUE)[1], "--report")) {
  # The report of the rows saved so far in a GRID_PARTS folder (a run cut
  # short, or one still running): Rscript validation/grid.R --report parts/
  parts <- list.files(commandArgs(trailingOnly = TRUE)[2], "^set-.*[.]rds$", full.names = TRUE)
  r <- do.call(rbind, lapply(parts, readRDS))
  cat(sprintf("%d data sets, median %.0f s each\n", nrow(r), stats::median(r$seconds)))
  cat(grid_report(r), "\n")
} else if (sys.nframe() == 0L) {
  args <- commandArgs(trailingOnly = TRUE)
  out_file <- if (length(args)) args[1] else "grid.rds"
  opts <- list(candidates = if (identical(Sys.getenv("GRID_CANDIDATES"), "true")) "true" else
                 env_ints("GRID_CANDIDATES", "1,2,3,4,5,6"),
               chains = as.integer(Sys.getenv("GRID_CHAINS", "3")),
               iter = as.integer(Sys.getenv("GRID_ITER", "1000")),
               burn = as.integer(Sys.getenv("GRID_BURN", "1000")),
               eff_sd = as.numeric(Sys.getenv("GRID_EFF_SD", "0.3")),
               rho = as.numeric(Sys.getenv("GRID_RHO", "0.01")),
               normal = Sys.getenv("GRID_NORMAL", "1") == "1",
               scale = Sys.getenv("GRID_SCALE", "data"),
               parts = Sys.getenv("GRID_PARTS", ""),
               oracle = Sys.getenv("GRID_ORACLE", "0") == "1",
               full = Sys.getenv("GRID_FULL", "1") == "1",
               full_od = Sys.getenv("GRID_FULL_OD", ""))
  # GRID_FULL_MOVES: the moves of the fit on all reads (TRUE, FALSE or names
  # of moves, comma separated), when they are to differ from `refit_moves`'s
  # default.
  opts$full_moves <- env_moves("GRID_FULL_MOVES")
  # Arguments of tarvex_select() away from its defaults, to measure what a
  # default buys: GRID_MOVES (TRUE, FALSE or names of moves, comma
  # separated) and GRID_INIT ("data" or "prior").
  opts$select_args <- list()
  opts$select_args$moves <- env_moves("GRID_MOVES")
  if (nzchar(Sys.getenv("GRID_INIT", ""))) opts$select_args$init <- Sys.getenv("GRID_INIT")
  if (nzchar(Sys.getenv("GRID_HOLDOUT", ""))) {
    opts$select_args$holdout <- as.numeric(Sys.getenv("GRID_HOLDOUT"))
  }
  opts$overdispersion <- Sys.getenv("GRID_OVERDISPERSION", "")
  if (nzchar(opts$parts)) dir.create(opts$parts, showWarnings = FALSE, recursive = TRUE)
  settings <- grid_settings()
  t0 <- proc.time()[["elapsed"]]
  r <- run_grid(settings, opts, as.integer(Sys.getenv("GRID_WORKERS", "4")))
  mins <- (proc.time()[["elapsed"]] - t0) / 60
  saveRDS(list(results = r, opts = opts, minutes = mins), out_file)
  cat(sprintf("%d data sets in %.1f minutes; %d chains of %d + %d sweeps per candidate, C = %s\n",
              nrow(r), mins, opts$chains, opts$burn, opts$iter,
              if (identical(opts$candidates, "true")) "the true C" else
                paste(range(opts$candidates), collapse = ":")))
  cat(grid_report(r), "\n")
}
