# Simulation-based calibration of tarvex_sample() as a user runs it.
#
#   R_LIBS=$PWD/.lib Rscript validation/sbc.R [out.rds]
#
# For every setting, SBC_REPS times: a state is drawn from the prior
# (the model's own joint distribution, written out below in plain R), counts
# are drawn from it (simulate_tarvex() given the whole truth), and the
# counts are fitted by tarvex_sample() with the same priors, its default
# start and locus search, one chain of SBC_BURN sweeps of burn-in and
# SBC_DRAWS kept draws every SBC_THIN sweeps.  For every quantity the rank
# of the true value among the kept draws is recorded; when the sampler draws
# from the posterior the ranks are uniform on 0..SBC_DRAWS.  The quantities:
# p0, phi of every sample, the background proportion of every sample and its
# subclones' proportions sorted (so that the labels of the subclones do not
# matter), the log-likelihood of the counts and the library's log posterior
# (both label-invariant).
#
# Settings: the default priors of tarvex_hyper() (whose depth prior,
# Gamma(1, rate 0.001), mostly gives deep data), and the same priors with
# the depth prior concentrated at a depth of 30, 100 and 1000 (Gamma with
# shape 20 and mean the depth).  S = SBC_S loci (20), T = SBC_T samples
# (2), C = SBC_C columns (3), Q = 4.
#
# SBC_INIT chooses the start of the fits: "data" (the default start from
# the counts, as a user gets it), "prior" (init = "prior"), "truth" (the
# true state itself, burn-in and all, which shows what the chains do once
# they are where they should be) or "data_true_p0" (the start from the
# counts with the true p0 given as its p0); SBC_P0_STARTS=1 builds the
# start's starts at p0 = 0.05 alone (the option
# `tarvex.starts_at_prior_p0 = FALSE`; 2, the default, builds them at the
# mean of p0's prior too, as the package does); SBC_MOVES=0 runs the sweep
# without the moves on whole subclones.  Only the default start and moves
# calibrate what a user runs; the others are there to find out where a
# failure comes from.
#
# Each quantity's ranks are put in SBC_BINS (10) bins and tested for
# uniformity by a chi-square test; a test fails when its p-value is below
# 0.01 divided by the number of tests (Bonferroni).  The results are printed
# as a Markdown table and saved to out.rds.

suppressPackageStartupMessages(library(tarvex))

sbc_settings <- function() {
  list(default = list(), depth30 = list(phi_a = 20, phi_b = 20 / 30),
       depth100 = list(phi_a = 20, phi_b = 20 / 100),
       depth1000 = list(phi_a = 20, phi_b = 20 / 1000))
}

# A state drawn from the prior of `h` (tarvex_hyper()):
#   theta[t,c] ~ Gamma(theta_a0, 1); p0 ~ Beta(p0_a, p0_b);
#   phi[t] ~ Gamma(phi_a, rate phi_b);
#   pi[c, 2] ~ Beta(pi_b, pi_a), the rest of row c over 1 - pi[c, 2] ~
#   Dirichlet(pi_dir); L[s,c] ~ Categorical(pi[c, ]); Z[s,c] ~ U(0..L[s,c]).
sbc_prior <- function(S, T, C, h) {
  Q <- h$Q
  theta <- matrix(stats::rgamma(T * C, h$theta_a0, 1), T, C)
  p0 <- stats::rbeta(1, h$p0_a, h$p0_b)
  phi <- stats::rgamma(T, h$phi_a, h$phi_b)
  pi <- matrix(0, C, Q + 1)
  pi[1, 3] <- 1
  L <- Z <- matrix(2, S, C)
  others <- setdiff(0:Q, 2)
  for (c in seq_len(C)[-1L]) {
    p2 <- stats::rbeta(1, h$pi_b, h$pi_a)
    g <- stats::rgamma(Q, h$pi_dir, 1)
    pi[c, others + 1] <- g / sum(g) * (1 - p2)
    pi[c, 3] <- p2
    L[, c] <- sample.int(Q + 1, S, replace = TRUE, prob = pi[c, ]) - 1
    Z[, c] <- floor(stats::runif(S) * (L[, c] + 1))
  }
  list(theta = theta, p0 = p0, phi = phi, pi = pi, L = L, Z = Z)
}

# The label-invariant quantities of a state or of the draws of a fit.
sbc_quantities <- function(w, p0, phi, loglik, log_post) {
  T <- nrow(w)
  sub <- w[, -1L, drop = FALSE]
  sorted <- t(apply(sub, 1L, sort, decreasing = TRUE))
  if (ncol(sub) == 1L) sorted <- t(sorted)
  dim(sorted) <- c(T, ncol(sub))
  v <- c(p0 = p0, stats::setNames(phi, sprintf("phi[%d]", seq_len(T))),
         stats::setNames(w[, 1L], sprintf("w[%d,0]", seq_len(T))))
  for (j in seq_len(ncol(sorted))) {
    v <- c(v, stats::setNames(sorted[, j], sprintf("w_sorted[%d,%d]", seq_len(T), j)))
  }
  c(v, loglik = loglik, log_post = log_post)
}

sbc_rep <- function(setting, rep, opts) {
  suppressPackageStartupMessages(library(tarvex))
  h <- do.call(tarvex_hyper, c(list(Q = 4), sbc_settings()[[setting]]))
  set.seed(opts$seed + rep)
  tr <- sbc_prior(opts$S, opts$T, opts$C, h)
  sim <- simulate_tarvex(S = opts$S, T = opts$T, C = opts$C, Q = 4, theta = tr$theta,
                         p0 = tr$p0, phi = tr$phi, pi = tr$pi, L = tr$L, Z = tr$Z)
  data <- tarvex_data(sim$N, sim$n, depth_scale = "none")
  if (sum(data$n) == 0) return(NULL)
  truth <- tarvex_init(data, opts$C, Q = 4, hyper = h, L = tr$L, Z = tr$Z, theta = tr$theta,
                       p0 = tr$p0, pi = tr$pi, phi = tr$phi)
  const <- sum(tarvex:::count_log_constants(data))
  q_true <- sbc_quantities(truth$w, truth$p0, truth$phi,
                           tarvex:::native_loglik(truth, data) + const,
                           tarvex:::native_log_post(truth, data))
  init <- if (is.null(opts$init)) "data" else opts$init
  old_opt <- options(tarvex.starts_at_prior_p0 = identical(opts$p0_starts, 2L))
  on.exit(options(old_opt), add = TRUE)
  args <- list(data, C = opts$C, chains = 1, burn = opts$burn, n_iter = opts$draws * opts$thin,
               thin = opts$thin, seed = opts$seed + rep, progress = FALSE,
               moves = if (is.null(opts$moves)) TRUE else opts$moves)
  if (init == "truth") {
    args$init <- truth
  } else {
    args <- c(args, list(Q = 4, hyper = h, init = if (init == "prior") "prior" else "data"))
    if (init == "data_true_p0") args$p0 <- tr$p0
  }
  fit <- suppressWarnings(suppressMessages(do.call(tarvex_sample, args)))
  d <- posterior::as_draws_matrix(fit$draws)
  T <- opts$T
  C <- opts$C
  q_draws <- t(vapply(seq_len(nrow(d)), function(i) {
    w <- matrix(d[i, sprintf("w[%d,%d]", rep(seq_len(T), C), rep(seq_len(C) - 1L, each = T))], T, C)
    sbc_quantities(w, d[i, "p0"], d[i, sprintf("phi[%d]", seq_len(T))], d[i, "loglik"],
                   d[i, "log_post"])
  }, q_true))
  # Ties (a quantity that stays put) are broken at random.
  less <- colSums(sweep(q_draws, 2L, q_true, `<`))
  ties <- colSums(sweep(q_draws, 2L, q_true, `==`))
  rank <- less + vapply(ties, function(k) sample.int(k + 1L, 1L) - 1L, 0L)
  data.frame(setting = setting, rep = rep, quantity = names(q_true), rank = unname(rank))
}

sbc_run <- function(opts, workers = 1L) {
  if (workers > 1L) {
    old <- future::plan(future::multisession, workers = workers)
    on.exit(future::plan(old), add = TRUE)
  }
  jobs <- expand.grid(setting = opts$settings, rep = seq_len(opts$reps), stringsAsFactors = FALSE)
  res <- future.apply::future_lapply(seq_len(nrow(jobs)), function(i) {
    sbc_rep(jobs$setting[i], jobs$rep[i], opts)
  }, future.seed = NULL, future.chunk.size = 1L, future.globals = list(jobs = jobs, opts = opts, sbc_rep = sbc_rep,
                                                sbc_prior = sbc_prior, sbc_settings = sbc_settings,
                                                sbc_quantities = sbc_quantities))
  do.call(rbind, res)
}

# Chi-square tests of uniformity of the ranks, one per setting and quantity.
sbc_tests <- function(r, draws, bins = 10L, alpha = 0.01) {
  out <- do.call(rbind, lapply(split(r, list(r$setting, r$quantity), drop = TRUE), function(x) {
    b <- cut(x$rank, breaks = seq(-0.5, draws + 0.5, length.out = bins + 1L))
    k <- as.vector(table(b))
    e <- nrow(x) / bins
    stat <- sum((k - e)^2 / e)
    data.frame(setting = x$setting[1], quantity = x$quantity[1], reps = nrow(x),
               mean_rank = mean(x$rank) / draws,
               p = stats::pchisq(stat, bins - 1L, lower.tail = FALSE))
  }))
  out$fails <- out$p < alpha / nrow(out)
  rownames(out) <- NULL
  out
}

if (sys.nframe() == 0L) {
  args <- commandArgs(trailingOnly = TRUE)
  out_file <- if (length(args)) args[1] else "sbc.rds"
  opts <- list(settings = strsplit(Sys.getenv("SBC_SETTINGS", "default,depth30,depth100,depth1000"), ",")[[1]],
               reps = as.integer(Sys.getenv("SBC_REPS", "200")),
               S = as.integer(Sys.getenv("SBC_S", "20")), T = as.integer(Sys.getenv("SBC_T", "2")),
               C = as.integer(Sys.getenv("SBC_C", "3")),
               burn = as.integer(Sys.getenv("SBC_BURN", "1000")),
               draws = as.integer(Sys.getenv("SBC_DRAWS", "99")),
               thin = as.integer(Sys.getenv("SBC_THIN", "10")), seed = 5000L,
               init = Sys.getenv("SBC_INIT", "data"), moves = Sys.getenv("SBC_MOVES", "1") != "0",
               p0_starts = as.integer(Sys.getenv("SBC_P0_STARTS", "2")))
  stopifnot(opts$init %in% c("data", "prior", "truth", "data_true_p0"))
  t0 <- proc.time()[["elapsed"]]
  r <- sbc_run(opts, as.integer(Sys.getenv("SBC_WORKERS", "4")))
  mins <- (proc.time()[["elapsed"]] - t0) / 60
  tests <- sbc_tests(r, opts$draws, as.integer(Sys.getenv("SBC_BINS", "10")))
  saveRDS(list(ranks = r, tests = tests, opts = opts, minutes = mins), out_file)
  cat(sprintf("%d fits in %.1f minutes; S = %d, T = %d, C = %d, %d burn-in + %d draws every %d sweeps; start %s, moves %s\n",
              length(unique(paste(r$setting, r$rep))), mins, opts$S, opts$T, opts$C, opts$burn,
              opts$draws, opts$thin, opts$init, if (opts$moves) "on" else "off"))
  # p-values and, in brackets, the mean rank of the truth among the draws
  # (0.5 when calibrated).
  tests$cell <- sprintf("%.2g (%.2f)", tests$p, tests$mean_rank)
  tab <- reshape(tests[c("setting", "quantity", "cell")], idvar = "quantity", timevar = "setting",
                 direction = "wide")
  cat("| quantity |", paste(sub("^cell\\.", "", names(tab)[-1]), collapse = " | "), "|\n")
  cat("|", paste(rep("---", ncol(tab)), collapse = " | "), "|\n")
  for (i in seq_len(nrow(tab))) {
    cat("|", tab$quantity[i], "|", paste(unlist(tab[i, -1]), collapse = " | "), "|\n")
  }
  cat(sprintf("Failing after Bonferroni (p < %.2g): %d of %d\n", 0.01 / nrow(tests),
              sum(tests$fails), nrow(tests)))
  if (any(tests$fails)) print(tests[tests$fails, c("setting", "quantity", "reps", "mean_rank", "p")], row.names = FALSE)
}
