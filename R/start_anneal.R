# The start from the data on deep counts: annealed from thinned counts.
#
# On deep data the posterior of the proportions and genotypes is narrow and
# its modes are far apart in log density, so a chain settles in the mode
# nearest its start and stays there.  Counts scaled by b < 1 (N -> round(b N),
# n -> round(b n), depth_scale kept) have a likelihood close to the
# likelihood of the real counts to the power b once phi is scaled by b too:
# the Poisson term of a cell becomes b N log(b lambda) - b lambda, b times
# the real one plus a constant, and the binomial term b times the real one.
# That is a flattened target, on which chains move between explanations as
# they do on shallow data.
#
# So when the counts are deep (the median total count of a cell above
# anneal_depth_above), every one of the chain's `starts` states of
# data_start() (the default state of tarvex_init(), then the nested and
# side-by-side explanations of the VAF clusters in turn) is built on the
# counts thinned to a depth of about anneal_target_depth, run there for
# anneal_low_sweeps sweeps and put through the locus search, then carried
# up through counts scaled by anneal_step at each stage, anneal_stage_sweeps
# sweeps a stage, to the real counts, where it is put through the locus
# search once more.  At every step phi (and the rate of its prior, so that
# the prior of the scaled depth is the prior of the real depth) is scaled by
# the ratio of the stages; everything else is kept.  The best of these by
# the full log posterior on the real counts then competes with data_start()'s
# own starts on the real counts, which find some explanations (a nested tree
# the VAF clusters show) that the thinned counts lose.  The rounding
# is deterministic, so the thinning draws nothing; the sweeps and the
# clustering draw from the chain's own stream as in every other start.
# Only the start changes: the chain itself then runs on the real counts, a
# valid chain of the model's posterior.  Shallow data never comes here.

# The rule for deep data, the depth the start is built at, the sweeps there,
# the ratio of successive stages and the sweeps of each stage above the first.
anneal_depth_above <- 200
anneal_target_depth <- 50
anneal_low_sweeps <- 500L
anneal_step <- 3
anneal_stage_sweeps <- 100L

# The scales of the stages below 1 for `data` (increasing), or NULL when the
# counts are not deep.
anneal_scales <- function(data) {
  depth <- stats::median(data$N)
  if (!is.finite(depth) || depth <= anneal_depth_above) return(NULL)
  b <- anneal_target_depth / depth
  scales <- b
  while (b * anneal_step < 1) {
    b <- b * anneal_step
    scales <- c(scales, b)
  }
  scales
}

# `data` with its counts scaled by `b` and rounded to the nearest whole
# count (n stays at most N, since rounding keeps the order).
thinned_counts <- function(data, b) {
  N <- round(b * data$N)
  n <- round(b * data$n)
  storage.mode(N) <- storage.mode(data$N)
  storage.mode(n) <- storage.mode(data$n)
  attributes(N) <- attributes(data$N)
  attributes(n) <- attributes(data$n)
  data$N <- N
  data$n <- n
  data$N_sum <- unname(colSums(N))
  data
}

# The priors `hyper` for counts scaled by `b`: the depth prior's rate over b.
scaled_hyper <- function(hyper, b) {
  hyper$phi_b <- hyper$phi_b / b
  hyper
}

# State `st` carried to counts `data` at scale `b` from scale `from`.
rescaled_state <- function(st, data, hyper, from, b) {
  tarvex_init(data, st$C, Q = st$Q, hyper = scaled_hyper(hyper, b), L = st$L, Z = st$Z,
              theta = st$theta, p0 = st$p0, pi = st$pi, phi = st$phi * (b / from))
}

# The annealed start of one chain on deep `data` through the stages
# `scales` (from anneal_scales()).
annealed_start <- function(data, C, init_args, scales, starts, threads = 1L) {
  Q <- init_args$Q %||% 4
  hyper <- as_tarvex_hyper(init_args$hyper, Q)
  b0 <- scales[1L]
  args <- init_args
  args$hyper <- scaled_hyper(hyper, b0)
  if (!is.null(args$phi)) args$phi <- args$phi * b0
  low <- thinned_counts(data, b0)
  search <- is.null(init_args$L) && is.null(init_args$Z)
  best <- NULL
  best_lp <- -Inf
  for (j in seq_len(starts)) {
    st <- if (j == 1L) {
      do.call(tarvex_init, c(list(low, C), args))
    } else {
      data_start_state(low, C, args, if (j %% 2L == 0L) "nested" else "side", threads)
    }
    st <- native_sweeps(st, low, anneal_low_sweeps, threads = threads)
    if (search) st <- refine_start(st, low, threads)
    b <- b0
    for (nxt in scales[-1L]) {
      d <- thinned_counts(data, nxt)
      st <- native_sweeps(rescaled_state(st, d, hyper, b, nxt), d, anneal_stage_sweeps,
                          threads = threads)
      b <- nxt
    }
    st <- rescaled_state(st, data, hyper, b, 1)
    if (search) st <- refine_start(st, data, threads)
    lp <- log_target(st, data)
    if (is.null(best) || (is.finite(lp) && lp > best_lp)) {
      best <- st
      best_lp <- lp
    }
  }
  best
}
