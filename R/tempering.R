# A chain tempered by scaled counts: several copies of the chain ("rungs"),
# each on the counts scaled by its own factor b, which swap states.
#
# Rung k targets the model's posterior given the counts scaled by b_k
# (N_k = b_k N, n_k = b_k n, depth_scale kept), with the priors of the
# model except that of phi, whose rate is phi_b / b_k (scaled_hyper()): the
# depth of the scaled counts is b_k times the real one, and that prior is
# the prior of the real depth carried to the scaled phi.  Rung 1 has
# b_1 = 1, the real counts, and only its draws are kept.  The library uses
# the counts only through the cell log-likelihood, N log(lambda) - lambda
# + n log p + (N - n) log(1 - p), linear in them; with phi scaled by b_k
# too, lambda is b_k times the real one, so the rung's likelihood is the
# real likelihood to the power b_k times a constant: the tempered
# posterior, exactly.  Hotter rungs see a flatter target and move between
# explanations that the cold rung holds apart.  The counts may also be
# rounded to whole numbers (N_k = round(b_k N), n_k = round(b_k n), as
# start_anneal.R thins them); that target is the posterior of other counts,
# and the rounding, which differs from cell to cell, costs the swaps most
# of their acceptance (validation/README.md), so by default the rungs'
# counts are not rounded.
#
# Every rung is moved by the library's sweep (the held entry point) and by
# the subclone moves on its own counts and priors, each of which leaves its
# own target invariant.  After every `swap_every` sweeps the states of
# neighbouring rungs i < j (b_i > b_j) are proposed swapped: the state of j
# goes to i with phi multiplied by b_i / b_j, that of i to j with phi
# multiplied by b_j / b_i, every other part kept (the mean copy numbers M
# and allele fractions p do not depend on phi or on the counts).  The map
# (x_i, x_j) -> (x_j', x_i') is its own inverse; its Jacobian is
# (b_i / b_j)^T for the first state's phi and (b_j / b_i)^T for the second's,
# so the pair's is 1, and the swap is accepted with probability
#
#   min(1, pi_i(x_j') pi_j(x_i') / (pi_i(x_i) pi_j(x_j))),
#
# pi_k the full log posterior of rung k (rung_log_target(): log_target() on
# the rung's counts with the rung's priors; every term that depends on the
# state is the target of the sweep and of the moves -- the Gamma priors of
# theta and phi, the Beta prior of p0, the priors of pi, L and Z, the
# Poisson and binomial counts -- and the constants of each rung cancel in
# the ratio).  The priors of the two states cancel too (phi's prior with
# the scaled rate gives the factor b_j / b_i per sample to one state and
# b_i / b_j to the other), so the ratio is that of the rungs' likelihoods,
# which test-tempering.R checks against the formula written out.  Scales
# that are powers of two (2^(-k/8) is not, for k not a multiple of 8) make
# phi * (b_i / b_j) * (b_j / b_i) the same double, an involution to the
# last bit; otherwise it holds up to the rounding of one product.
#
# The target does not tell the subclone columns apart (their priors are
# the same), so a hotter rung lets them trade places, and a state that a
# swap brings down would carry its labels into the cold rung's draws.  With
# `relabel` an accepted swap gives each incoming state the subclone order
# that matches it best to the state it replaces (relabel_like()).  That
# changes no quantity that does not depend on the labels, so the chain of
# the states up to their labels is the tempered chain above, and the cold
# rung's draws keep one labelling, as the plain chain's do.
#
# The pairs proposed alternate: after an even round (counted from the
# chain's first sweep) the pairs (1, 2), (3, 4), ..., after an odd one
# (2, 3), (4, 5), ...; each proposal draws one uniform from the chain's
# stream, in that order, whether or not it could be accepted at once.  A
# tempered chain costs about as many sweeps per sweep of the cold rung as
# there are rungs.

# The scales of the rungs by default: eight, 2^(-1/8) apart, the closest
# ladder whose swaps validation/tempering.R found accepted about half the
# time on 100 loci and five columns.
default_tempering <- 2^(-(0:7) / 8)

# The rungs of `scales` (b_1 = 1 first, decreasing) on `data` with the
# priors `hyper`: per rung its scale, counts and priors.  With `exact` the
# counts are scaled and not rounded (scaled_counts()), otherwise rounded
# (thinned_counts()).
tempering_rungs <- function(data, hyper, scales, exact = FALSE) {
  lapply(scales, function(b) {
    d <- if (b == 1) data else if (exact) scaled_counts(data, b) else thinned_counts(data, b)
    list(b = b, data = d, whole = b == 1 || !exact,
         rounded = if (exact && b != 1) thinned_counts(data, b),
         hyper = if (b == 1) hyper else scaled_hyper(hyper, b))
  })
}

# `data` with its counts scaled by `b` and not rounded.  The library's
# sweep, moves and likelihood use the counts only through the cell
# log-likelihood, which is linear in them (N log lambda - lambda, n log p +
# (N - n) log(1 - p)), so with phi scaled by b too the rung's likelihood is
# the real one to the power b, times a constant: the rung targets the
# tempered posterior exactly, where rounding adds a state-dependent error.
scaled_counts <- function(data, b) {
  data$N <- b * data$N
  data$n <- b * data$n
  data$N_sum <- unname(colSums(data$N))
  data
}

# The full log posterior of `st` on the rung `rung`.  The constants of
# counts that are not whole numbers (log N!, the binomial coefficients)
# are not defined, so for such a rung it is the full log posterior on the
# rounded counts with their likelihood replaced by that of the rung's
# counts: the same terms of the state, another constant.
rung_log_target <- function(st, rung) {
  if (rung$whole) return(log_target(st, rung$data))
  log_target(st, rung$rounded) - native_loglik(st, rung$rounded) + native_loglik(st, rung$data)
}

# State `st` of a rung of scale `from` carried to rung `to`: phi scaled by
# the ratio of the scales, the priors of the rung.
rung_state <- function(st, from, to) {
  st$phi <- st$phi * (to$b / from$b)
  st$hyper <- to$hyper
  st
}

# The locus search (refine_start()) of a state on its rung's counts.  The
# state is rebuilt by tarvex_init(), which takes whole counts only; it uses
# them for nothing but their checks, so a rung of scaled counts hands it its
# rounded counts.
rung_refine <- function(st, rung, threads = 1L) {
  if (rung$whole) return(refine_start(st, rung$data, threads))
  d <- rung$data
  found <- .Call("tarvex_locus_search", st$L, st$Z, st$w, st$p0, st$pi, st$phi,
                 d$n, d$N, d$depth_scale, st$Q, refine_max_rounds, as.integer(threads),
                 PACKAGE = "tarvex")
  tarvex_init(rung$rounded, st$C, Q = st$Q, hyper = st$hyper, L = found$L, Z = found$Z,
              theta = st$theta, p0 = st$p0, pi = st$pi, phi = st$phi)
}

# Proposes swapping the states of rungs i and j (one uniform drawn); returns
# the states, their full log posteriors, the log acceptance ratio and
# whether the swap was accepted.
tempering_swap <- function(states, lps, rungs, i, j, relabel = FALSE) {
  yi <- rung_state(states[[j]], rungs[[j]], rungs[[i]])
  yj <- rung_state(states[[i]], rungs[[i]], rungs[[j]])
  lp_i <- rung_log_target(yi, rungs[[i]])
  lp_j <- rung_log_target(yj, rungs[[j]])
  log_ratio <- (lp_i + lp_j) - (lps[[i]] + lps[[j]])
  u <- stats::runif(1)
  ok <- is.finite(log_ratio) && log(u) < log_ratio
  if (ok) {
    if (relabel) {
      yi <- relabel_like(yi, states[[i]])
      yj <- relabel_like(yj, states[[j]])
      lp_i <- rung_log_target(yi, rungs[[i]])
      lp_j <- rung_log_target(yj, rungs[[j]])
    }
    states[[i]] <- yi
    states[[j]] <- yj
    lps[[i]] <- lp_i
    lps[[j]] <- lp_j
  }
  list(states = states, lps = lps, log_ratio = log_ratio, accepted = ok)
}

# State `y` with its subclones in the order that matches them best to those
# of `x` (the fewest variant copies that differ, as tarvex_align() matches
# fits).  The target does not tell the subclones apart, so the order is the
# rung's to choose: a state that comes down from a hotter rung, where the
# subclones trade places freely, takes the labels of the state it replaces,
# and the cold rung's draws keep one labelling.  It draws nothing.
relabel_like <- function(y, x) {
  if (y$C < 3L) return(y)
  d <- genotype_distance(y$Z, x$Z)
  ord <- c(1L, 1L + attr(d, "matching"))
  if (identical(ord, seq_len(y$C))) y else relabel_state(y, ord)
}

# The pairs proposed after chunk `r` (0, 1, ...) of `K` rungs.
tempering_pairs <- function(r, K) {
  from <- 1L + r %% 2L
  if (from > K - 1L) return(integer(0))
  seq.int(from, K - 1L, by = 2L)
}

# The tempering of a job: the scales of the rungs, whether their counts are
# scaled without rounding, and the sweeps between rounds of swaps.
tempering_spec <- function(scales, exact = TRUE, swap_every = 1L, relabel = TRUE) {
  list(scales = as.double(scales), exact = exact, swap_every = as.integer(swap_every),
       relabel = relabel)
}

# The tempered counterpart of chain_task(): advances the chain of record
# `cp` under `job` (whose `tempering` is a tempering_spec()) for about
# `budget` seconds or to its end, and returns the record.  Besides what
# chain_task() keeps, the record holds the states of the hotter rungs
# (`rungs`, each with its rung's scale of phi and priors) and the swaps
# proposed and accepted per pair of neighbours (`swaps`).  The chain starts
# as chain_task() starts it; the hotter rungs start from its starting state
# carried to their scales (and so does a chain continued from a fit, whose
# hotter rungs are not kept).  Every step between two rounds of swaps runs
# with interrupts suspended and ends with the record consistent, so the
# chain cut into rounds, saved and resumed is the same, bit for bit.
tempered_chain_task <- function(cp, job, budget = Inf, ctl = list()) {
  genv <- globalenv()
  had <- exists(".Random.seed", envir = genv, inherits = FALSE)
  old <- if (had) get(".Random.seed", envir = genv, inherits = FALSE)
  kinds <- if (!had) RNGkind()
  on.exit(put_back_generator(had, old, kinds), add = TRUE)
  register_worker(ctl)
  if (!cp$started && stop_requested(ctl)) {
    cp$interrupted <- TRUE
    return(cp)
  }
  deadline <- now_seconds() + budget
  tp <- job$tempering
  data <- job$data
  threads <- job$threads %||% 1L
  total <- job$burn + job$n_iter
  n_keep <- job$n_iter %/% job$thin
  assign(".Random.seed", cp$rng, envir = genv)
  if (!cp$started) {
    st <- job$init %||% if (identical(job$start, "data")) {
      data_start(data, cp$C, job$init_args, threads = threads)
    } else {
      do.call(tarvex_init, c(list(data, cp$C), job$init_args))
    }
    cp$state <- cp$init <- st
    cp$rng <- get(".Random.seed", envir = genv)
    cp$started <- TRUE
  }
  rungs <- tempering_rungs(data, cp$state$hyper, tp$scales, tp$exact)
  K <- length(rungs)
  if (is.null(cp$rungs)) {
    cp$rungs <- lapply(rungs[-1L], function(r) rung_state(cp$state, rungs[[1L]], r))
    cp$swaps <- matrix(0L, K - 1L, 2L, dimnames = list(NULL, c("proposed", "accepted")))
  }
  rec <- recorder(cp$state, n_keep, from = cp$rec, pairs = job$pairs)
  interrupted <- FALSE
  tryCatch({
    while (cp$sweeps < total) {
      if (stop_requested(ctl)) break
      s0 <- cp$sweeps
      cp <- suspendInterrupts({
        assign(".Random.seed", cp$rng, envir = genv)
        new <- tempered_step(cp, job, rungs, rec, threads)
        new$rng <- get(".Random.seed", envir = genv)
        new
      })
      .Call("tarvex_interrupt_point", PACKAGE = "tarvex")
      if (is.function(ctl$progress)) ctl$progress(amount = cp$sweeps - s0)
      if (now_seconds() > deadline) break
    }
  }, interrupt = function(e) interrupted <<- TRUE)
  cp$rec <- rec$sums()
  cp$interrupted <- interrupted
  cp
}

# One step of a tempered chain: from sweep s to the next round of swaps (or
# of moves, or the end), the moves that moves_due() gives at its start
# (counted with the record's offset), every rung's
# sweeps, the cold rung's kept draws and the locus search on the way, then
# the swaps when it ends on a multiple of the swap interval.
tempered_step <- function(cp, job, rungs, rec, threads) {
  tp <- job$tempering
  K <- length(rungs)
  total <- job$burn + job$n_iter
  n_keep <- job$n_iter %/% job$thin
  offset <- cp$offset %||% 0L
  s <- cp$sweeps
  a <- s + offset
  stride <- move_stride(job$moves)
  e <- min(total, s + stride - a %% stride, s + tp$swap_every - a %% tp$swap_every)
  due <- moves_due(job$moves, a)
  states <- c(list(cp$state), cp$rungs)
  lps <- vector("list", K)
  for (k in seq_len(K)) {
    x <- states[[k]]
    d <- rungs[[k]]$data
    if (length(due)) x <- run_moves(x, d, due, threads = threads)
    if (k == 1L) {
      # The cold rung stops where the plain chain stops (the locus search,
      # the end of the burn-in, every kept draw).
      u <- s
      while (u < e) {
        v <- min(e, next_stop_sweeps(u, job))
        x <- native_sweeps(x, d, v - u, threads = threads)
        if (job$refine > 0L && v == job$refine) x <- cp$refined <- refine_start(x, d, threads)
        done <- v - job$burn
        if (done > 0L && done %% job$thin == 0L && done %/% job$thin <= n_keep) {
          rec$keep(x, d, job$const, threads = threads)
        }
        u <- v
      }
    } else {
      x <- native_sweeps(x, d, e - s, threads = threads)
      if (job$refine > 0L && s < job$refine && e >= job$refine) x <- rung_refine(x, rungs[[k]], threads)
    }
    states[[k]] <- x
  }
  if ((e + offset) %% tp$swap_every == 0L) {
    pairs <- tempering_pairs((e + offset) %/% tp$swap_every - 1L, K)
    if (length(pairs)) lps <- lapply(seq_len(K), function(k) rung_log_target(states[[k]], rungs[[k]]))
    for (i in pairs) {
      r <- tempering_swap(states, lps, rungs, i, i + 1L, isTRUE(tp$relabel))
      states <- r$states
      lps <- r$lps
      cp$swaps[i, ] <- cp$swaps[i, ] + c(1L, r$accepted)
    }
  }
  cp$state <- states[[1L]]
  cp$rungs <- states[-1L]
  cp$sweeps <- e
  cp
}

# A fit of `chains` tempered chains, pooled as tarvex_sample() pools its
# chains (the same streams, starts and settings, run by the chain driver
# under the `future` plan), with the swaps of every chain in
# `fit$tempering`; `exact`, `swap_every` and `relabel` as in
# tempering_spec().  On the grid's sets of four and five columns it bought
# no more than as many sweeps of the plain chain (validation/README.md), so
# it is not an option of tarvex_sample(); validation/tempering.R runs it.
tempered_sample <- function(data, C, scales = default_tempering, n_iter = 1000L,
                            burn = 1000L, thin = 1L, seed, chains = 4L,
                            refine = min(100L, burn), moves = TRUE, init = "data",
                            exact = TRUE, swap_every = 1L, relabel = TRUE, ...) {
  data <- as_tarvex_data(data)
  moves <- check_moves(moves, rlang::current_env())
  base <- lecuyer_seed(seed)
  init_args <- list(...)
  probe <- with_random_seed(base, do.call(tarvex_init, c(list(data, C), init_args)))
  job <- make_job(data, n_iter = as.integer(n_iter), burn = as.integer(burn),
                  thin = as.integer(thin), refine = as.integer(refine), init_args = init_args,
                  start = init, moves = moves,
                  tempering = tempering_spec(scales, exact, swap_every, relabel))
  start <- lapply(seq_len(chains), function(k) chain_record(k, C, sample_chain_seed(base, k)))
  cps <- run_chains(start, job)
  settings <- list(C = C, Q = probe$Q, n_iter = n_iter, burn = burn, thin = thin,
                   seed = seed, hyper = probe$hyper, chains = chains, refine = refine,
                   start = init, moves = moves, tempering = job$tempering)
  fit <- fit_chains(cps, job, settings, seed = seed)
  fit$dispersion <- dispersion_check(fit)
  fit$tempering <- lapply(cps, `[[`, "swaps")
  fit
}
