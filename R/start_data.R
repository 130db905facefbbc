# Starting states read from the counts.
#
# A chain that starts from a draw of the prior, or from every subclone at
# copy number 2 with random variant copies, has to find the subclones'
# proportions and the genotypes that go with them by small steps, and on
# deep data it settles in whatever local mode is nearest.  The start here
# builds the state from what the counts show:
#
#   - copy numbers from the depth ratios: a locus whose depth (over its
#     depth_scale) across the samples is far from the loci's median takes
#     the whole copy number that ratio gives, in every subclone;
#   - subclone profiles from clustering the loci's VAF vectors across the
#     samples (k-means, C - 1 clusters): a cluster's centre, doubled, is the
#     share of cells that carry its variants in each sample;
#   - proportions that fit those shares, under one of two explanations
#     taken in turn by the starts of a chain: nested (the clusters sorted by
#     their shares, the subclone of cluster k carrying the variants of
#     clusters 1..k, its proportion the difference of successive shares) or
#     side by side (every cluster its own subclone, with its share as
#     proportion);
#   - then the model's own deterministic locus search (refine_start()) for
#     every locus given those proportions.
#
# Every chain builds `starts` such states on its own stream (the k-means
# draws its centres there, so the starts differ from chain to chain), runs
# each for `start_sweeps` sweeps, and keeps the one whose full log posterior
# (log_target()) is highest at the end.  The starts' sweeps and searches
# run on the chain's `threads`, which change nothing but the time.
#
# The background factor p0 is not read from the counts: a background that
# carries a share p0 of variant reads at every locus, and subclones that
# carry those variant copies instead, are two explanations of the same VAFs
# between which the sweep moves p0 and the weights only by small steps, so a
# chain can stay near the p0 it started from for thousands of sweeps (on 20
# loci at depth 100, 4 of 104 chains whose true p0 was above 0.5 had a mean
# p0 below 0.3 after 5,000 sweeps; see validation/README.md,
# simulation-based calibration).  So the whole set of starts is built twice,
# at the default state's p0 (0.05, a background with almost no variant
# reads, as in real data) and again at the mean of p0's prior, and the
# second set replaces the first only where it is better by the full log
# posterior and its p0 lies at least `second_p0_apart` from the first's
# (data_start()).  The option `tarvex.starts_at_prior_p0 = FALSE` builds
# the first set alone.  A p0 given by the caller is the only one.  The
# second set draws from a stream of its own, so a chain whose first set
# wins is the chain of the first set alone.  Data drawn from p0's uniform
# prior need the second set (simulation-based calibration passes with it
# and fails without); on tumour-like data, whose background carries almost
# no variant reads, it seldom replaces the first and the model choice is
# what it was without it (validation/README.md).

# Number of starts per chain and the sweeps each is run before they are
# compared.
default_starts <- 4L
default_start_sweeps <- 50L

# The state of one start: `kind` "nested" or "side".
data_start_state <- function(data, C, init_args, kind, threads = 1L) {
  Q <- init_args$Q %||% 4
  S <- data$S
  T <- data$T
  N <- data$N
  n <- data$n
  K <- C - 1L
  vaf <- ifelse(N > 0, n / pmax(N, 1), 0)
  # Copy numbers from the depth ratios.
  dep <- N / data$depth_scale
  med <- apply(dep, 2, stats::median)
  ratio <- rowMeans(sweep(dep, 2, pmax(med, 1e-12), `/`))
  cn <- 2 * ratio
  Lrow <- ifelse(abs(cn - 2) > 0.6, pmin(pmax(round(cn), 0), Q), 2)
  L <- matrix(2, S, C)
  L[, -1L] <- Lrow
  # Subclone profiles from the VAF vectors.
  cl <- vaf_clusters(vaf, K)
  cf <- pmin(2 * cl$centers, 1)
  ord <- order(-rowMeans(cf))
  cf <- cf[ord, , drop = FALSE]
  member <- match(cl$cluster, ord)
  floor_w <- 0.02
  Z <- matrix(2, S, C)
  Z[, -1L] <- 0
  w <- matrix(0, T, C)
  if (kind == "nested") {
    for (k in seq_len(K)) {
      nxt <- if (k < K) cf[k + 1L, ] else 0
      w[, k + 1L] <- pmax(cf[k, ] - nxt, floor_w)
      Z[member <= k, k + 1L] <- 1
    }
    w[, 1L] <- pmax(1 - cf[1L, ], floor_w)
  } else {
    for (k in seq_len(K)) {
      w[, k + 1L] <- pmax(cf[k, ], floor_w)
      Z[member == k, k + 1L] <- 1
    }
    w[, 1L] <- pmax(1 - colSums(cf), floor_w)
  }
  # Variants at a gained locus can carry more than one copy.
  Z[, -1L] <- pmin(Z[, -1L], L[, -1L])
  theta <- w / rowSums(w)
  args <- init_args[setdiff(names(init_args), c("L", "Z", "theta"))]
  if (!is.null(init_args$L)) L <- init_args$L
  if (!is.null(init_args$Z)) Z <- init_args$Z
  if (!is.null(init_args$theta)) theta <- init_args$theta
  Z <- pmin(Z, L)
  Z[, 1L] <- 2
  st <- do.call(tarvex_init, c(list(data, C, L = L, Z = Z, theta = theta), args))
  if (is.null(init_args$L) && is.null(init_args$Z)) st <- refine_start(st, data, threads)
  st
}

# K clusters of the rows of `vaf` (k-means on the chain's stream; with
# fewer distinct rows than K, the distinct rows themselves).
vaf_clusters <- function(vaf, K) {
  u <- unique(vaf)
  if (nrow(u) <= K) {
    centers <- u[rep(seq_len(nrow(u)), length.out = K), , drop = FALSE]
    cluster <- match(do.call(paste, as.data.frame(vaf)), do.call(paste, as.data.frame(u)))
    return(list(centers = centers, cluster = cluster))
  }
  km <- stats::kmeans(vaf, centers = K, nstart = 3L, iter.max = 50L)
  list(centers = km$centers, cluster = km$cluster)
}

# The start of one chain from the data: `starts` states -- the default
# state of tarvex_init() (random variant copies, equal weights), then the
# nested and side-by-side explanations of the VAF clusters in turn -- each
# run for `start_sweeps` sweeps and put through the locus search, and the
# best of them by the full log posterior.  On deep counts the annealed start
# (start_anneal.R: the same starts, run on thinned counts and carried up)
# competes with them.
data_start <- function(data, C, init_args, starts = default_starts,
                       start_sweeps = default_start_sweeps, threads = 1L) {
  if (C < 2L) return(do.call(tarvex_init, c(list(data, C), init_args)))
  p0s <- start_p0_values(init_args)
  best <- starts_at_p0(data, C, init_args, starts, start_sweeps, threads)
  if (length(p0s) < 2L) return(best)
  # The starts at the prior's mean run on a stream of their own, seeded from
  # the chain's generator state, which is then put back: the chain goes on
  # with the draws it had, and where the first starts win it is the chain
  # of those starts alone, bit for bit.
  genv <- globalenv()
  rng <- get(".Random.seed", envir = genv)
  kinds <- RNGkind()
  on.exit(assign(".Random.seed", rng, envir = genv), add = TRUE)
  set.seed(side_seed(rng), kind = kinds[1], normal.kind = kinds[2], sample.kind = kinds[3])
  args <- init_args
  args$p0 <- p0s[[2L]]
  other <- starts_at_p0(data, C, args, starts, start_sweeps, threads)
  lp <- log_target(other, data)
  # The second set replaces the first only where it reads the background
  # otherwise: a p0 at least `second_p0_apart` from the first set's.  Where
  # both sets end near one p0 they found the same kind of explanation, and
  # which of them is higher after the starts' sweeps says little about
  # where a chain ends; the first set is then kept.
  if (is.finite(lp) && lp > log_target(best, data) &&
      abs(other$p0 - best$p0) >= second_p0_apart) best <- other
  best
}

# How far the second set's p0 must lie from the first's to replace it.
second_p0_apart <- 0.1

# The background factors the starts are built at: the caller's p0 alone,
# or tarvex_init()'s default (NULL) and then, unless the option
# `tarvex.starts_at_prior_p0` is FALSE, the mean of p0's Beta prior.
start_p0_values <- function(init_args) {
  if (!is.null(init_args$p0)) return(list(init_args$p0))
  if (isFALSE(getOption("tarvex.starts_at_prior_p0", TRUE))) return(list(NULL))
  h <- as_tarvex_hyper(init_args$hyper, init_args$Q %||% 4)
  list(NULL, h$p0_a / (h$p0_a + h$p0_b))
}

# The seed of the second starts' stream: a whole number from a generator
# state `rng` (.Random.seed), the sum of its entries modulo 2^31 - 1.
side_seed <- function(rng) {
  as.integer(sum(as.double(rng[-1L])) %% 2147483647)
}

# The starts of data_start() at the p0 of `init_args` (tarvex_init()'s
# default when it has none).
starts_at_p0 <- function(data, C, init_args, starts, start_sweeps, threads) {
  scales <- anneal_scales(data)
  best <- if (length(scales)) annealed_start(data, C, init_args, scales, starts, threads)
  best_lp <- if (is.null(best)) -Inf else log_target(best, data)
  for (j in seq_len(starts)) {
    st <- if (j == 1L) {
      do.call(tarvex_init, c(list(data, C), init_args))
    } else {
      data_start_state(data, C, init_args, if (j %% 2L == 0L) "nested" else "side", threads)
    }
    if (start_sweeps > 0L) {
      st <- refine_start(native_sweeps(st, data, start_sweeps, threads = threads), data, threads)
    }
    lp <- log_target(st, data)
    if (is.null(best) || (is.finite(lp) && lp > best_lp)) {
      best <- st
      best_lp <- lp
    }
  }
  best
}

# The full log posterior of a state, every normalising constant of the
# priors and of the counts included: the Gamma priors of theta (shape
# theta_a0 for the background, theta_a for the subclones, rate 1), the Beta
# prior of p0, the Gamma priors of phi, the prior of pi (a Beta for copy
# number 2, a Dirichlet for the rest of the mass), the copy numbers given pi
# and the variant copies uniform given the copy numbers, and the
# log-likelihood of the counts with depth_scale.
# (src/eval/full_log_posterior.cpp computes it with the library's
# likelihood of the counts.)
log_target <- function(st, data) {
  h <- st$hyper
  priors <- c(h$theta_a0, h$theta_a, h$p0_a, h$p0_b, h$phi_a, h$phi_b, h$pi_a, h$pi_b)
  .Call("tarvex_full_log_posterior", st$theta, as.double(st$p0), st$pi, st$phi,
        st$L, st$M, st$p, data$n, data$N, data$depth_scale, as.double(priors),
        as.double(h$pi_dir), as.integer(st$Q), PACKAGE = "tarvex")
}

# The `init` argument as a kind of start: "data", "prior", or a state or fit.
check_init_kind <- function(init, call) {
  if (is.character(init)) {
    if (length(init) != 1L || !init %in% c("data", "prior")) {
      input_error("init", "must be \"data\", \"prior\", a state from `tarvex_init()` or a fit.", call)
    }
  }
  init
}
