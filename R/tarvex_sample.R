#' Run the tarvex sampler
#'
#' Runs several Markov chains over copy numbers, variant copies, weights and
#' hyperparameters for the given read counts, gives their subclones common
#' labels and pools them.  Every chain keeps the draws of the mixing
#' proportions `w`, the background factor `p0`, the depth parameters `phi`,
#' the log posterior and the log-likelihood at every thinned step, and the
#' posterior frequencies of every copy number and variant copy number of
#' every locus and column.
#'
#' @section Chains and random numbers:
#' Each chain is one task of the `future` plan: one after another by
#' default (`future::plan("sequential")`), in parallel with
#' `future::plan("multisession", workers = 4)`, or as cluster jobs through
#' `future.batchtools`.  Chain `k` runs on substream `k` of the
#' L'Ecuyer-CMRG stream that `set.seed(seed, kind = "L'Ecuyer-CMRG")`
#' gives (normal variates by inversion), and draws its starting state
#' ([tarvex_init()], unless `init` is given) on that stream.  So the fit is
#' the same, to the last bit, under every plan and number of workers, chain
#' `k` does not depend on how many chains run beside it, and the caller's
#' own generator is left as it was (when `seed` is `NULL`, one integer is
#' drawn from it to serve as the seed).
#'
#' The chains run in chunks of a fraction of a second, so that an interrupt
#' takes effect within about a second and progress can be shown.  Chunking
#' does not change a chain: it equals one uninterrupted run of `burn +
#' n_iter` sweeps (with the locus search after `refine` of them), draw for
#' draw and bit for bit.
#'
#' @section The locus search:
#' After the first `refine` sweeps of the burn-in every chain resets each
#' locus to the best joint copy numbers and variant copies of every pair of
#' subclones given the chain's weights, as [tarvex_select()] does (a search
#' that draws nothing); without it a chain can keep some loci in a wrong
#' genotype for thousands of sweeps.  `refine = 0` leaves it out.
#'
#' @section Starts and moves:
#' By default (`init = "data"`) every chain starts from the counts: copy
#' numbers from the loci's depth ratios, subclone profiles from k-means
#' clusters of the loci's VAF vectors across the samples, proportions that
#' fit those clusters (nested, each subclone carrying the clusters of those
#' before it, or side by side), then the locus search; four such starts per
#' chain (the first the default state of [tarvex_init()]) run 50 sweeps
#' each, and the chain goes on from the one with the highest full log
#' posterior.  On deep counts (a median count of a cell above 200) the same
#' four starts are also built on the counts thinned to a depth of about 50,
#' run 500 sweeps there, carried up to the real counts in stages of three
#' times the depth (100 sweeps each, phi scaled with the counts) and searched
#' again, and the best of all eight is kept: the thinned counts flatten the
#' target, so these starts find the mode that a start on deep counts misses.
#' They are built at `p0` = 0.05 (the default state's: a background with
#' almost no variant reads), and all of them again at the mean of `p0`'s
#' prior; the second set replaces the first where it is better and its
#' `p0` lies at least 0.1 from the first's: the sweep moves `p0` and the
#' background's proportion only by small steps, so a chain keeps for
#' thousands of sweeps the share of variant reads in the background it
#' started with, which matters when the background may carry many.
#' `options(tarvex.starts_at_prior_p0 = FALSE)` builds the first set alone.
#' A `p0` given in `...` is the only one.
#' `init = "prior"` starts from [tarvex_init()]'s default state as before.
#'
#' Every 10 sweeps of the chain (counted from its first sweep, also across
#' continued fits) Metropolis-Hastings moves on whole subclones run between
#' chunks of the sweep, and `"walk"` before every sweep: `"weights"`
#' proposes a subclone's proportions (or a pair's) together with the
#' genotypes they explain; `"contrast"` draws two
#' subclones' proportions together or apart, with the genotypes they
#' explain; `"copies"` draws the copy numbers and variant copies of a pair
#' of subclones at every locus from their joint conditional (one copy in
#' each against two copies in one of them, in one step); `"walk"` takes
#' one pass of small steps of every proportion and of `p0` at about the
#' posterior's own scale (a multiple of 1 / sqrt(reads) of the sample),
#' with the copy numbers and variant copies held.  The sweep's own steps are
#' far wider than the posterior of the proportions once there are many loci
#' or deep counts (at 20,000 loci of 100 reads they are taken a few times in
#' hundreds of sweeps), so without the walk the proportions stay about
#' where the start put them; run only every 10 sweeps, it would leave the
#' kept proportions in runs of 10 equal draws.  `moves = TRUE` (the
#' default) runs all four; names choose some of them.  Each leaves the posterior
#' invariant (their acceptance ratios are written out in `R/moves.R`, the
#' walk's in `src/updates/weight_walk.cpp`) and
#' draws from the chain's own stream, so fits stay reproducible under every
#' plan.
#' `moves = FALSE` runs the sweep alone; with `init = "prior"` too, the
#' chain is the one of earlier versions, bit for bit.
#'
#' @section Pooling and convergence:
#' The chains' subclones are given the labels of chain 1 ([tarvex_align()])
#' before they are pooled.  `draws` keep one chain per chain, so R-hat and
#' the effective sample sizes of [summary.tarvex_fit()] and
#' [posterior::summarise_draws()] are taken across chains.  The fit warns
#' (class `"tarvex_convergence_warning"`) when a proportion has R-hat above
#' 1.01 or a bulk or tail effective sample size below 100 per chain;
#' [tarvex_diagnostics()] lists every check.
#'
#' @section A burn-in that adapts:
#' With `burn = "adapt"` the chains run the first `refine` sweeps and the
#' locus search, then windows of `adapt$window` sweeps; after each window
#' the proportions' draws of that window, in the labels of chain 1, are
#' checked, and the burn-in ends when their largest R-hat across chains is
#' below `adapt$rhat` and their smallest bulk ESS at least `adapt$ess` per
#' chain, or after `adapt$max` sweeps (the first `refine` included; a fit
#' with no subclone stops after the first window).  The progress bar says where the
#' burn-in stands after each window.  `fit$burn_in` has one row per window
#' (sweeps so far, R-hat, ESS, whether the targets were reached) and
#' `fit$settings$burn` the sweeps of burn-in run.  The windows end at fixed
#' sweeps, so the fit is that of the fixed `burn` where the burn-in ended,
#' bit for bit, under every plan.  It cannot be checkpointed.
#'
#' @section The dispersion of the counts:
#' After the run, the final state of every chain is checked against the
#' spread the model allows: the mean Pearson term of the total counts
#' (Poisson) and of the variant counts given the totals (binomial) over the
#' cells, 1 under the model, with a z-score against the model's own spread
#' (`fit$dispersion`, the median over chains).  When either is above 1.5
#' with a z-score above 4 the fit warns (class
#' `"tarvex_dispersion_warning"`): depth that varies beyond Poisson from
#' locus to locus is read as copy number unless a depth scale takes it up,
#' and over-dispersed variant reads make the intervals too narrow.
#'
#' @section Checkpoints:
#' With `checkpoint = "run.tvx"` the run saves, every `checkpoint_every`
#' seconds, on an interrupt and at the end, everything needed to go on:
#' every chain's arrays, its generator state and the sums of its kept draws.
#' Each save writes a temporary file and renames it, so a kill at any moment
#' leaves the last good checkpoint.  [tarvex_resume()] (or the same call
#' again) continues it, and the fit equals that of an uninterrupted run bit
#' for bit.  A checkpoint of other data or other settings is refused.
#'
#' @section Memory:
#' Before anything is sampled, the memory the run will hold is computed from
#' its dimensions (chiefly the tallies of every copy number and variant copy
#' number, loci x columns x (`Q` + 1) per chain, which are made when the
#' first draw is kept) and compared with the memory the machine has free
#' (`MemAvailable` of `/proc/meminfo`, or the option
#' `tarvex.memory_available`, in bytes); a run that needs more is refused
#' with the figure and what to reduce.  Under a `multisession` or
#' `multicore` plan every busy worker holds its own copy of the data and
#' of a chain's arrays, so each counts too: fewer workers with more
#' `threads` each need less.
#'
#' @section What is traced:
#' `log_post` is the unnormalised log posterior of each kept state as the
#' library scores it: the priors of the copy-number probabilities and the
#' copy numbers, of the variant copies, of `phi` and of the subclone
#' proportions (a Dirichlet with shape `theta_a`), and the log-likelihood of
#' the counts with the expected total count taken as `0.5 * phi[t] *
#' M[s, t]`, that is *without* `depth_scale`; its terms for two scalar
#' parameters that this model does not use contribute the constant `log 2`.
#' Since it also leaves out the term `N * log(0.5 * phi[t])` of every cell,
#' it moves with `phi` by far more than the fit of the counts changes.
#' `loglik` is the log-probability of the counts under each kept state
#' (Poisson total counts with `depth_scale`, binomial variant counts, every
#' constant included): it does not depend on the labels of the subclones
#' and is comparable across fits of the same data.
#'
#' @param data Counts from [tarvex_data()], or a list with matrices `N`, `n`
#'   and optionally `depth_scale` ([read_vcf_counts()], [simulate_tarvex()]).
#' @param C Number of columns, the background included (`C - 1` subclones):
#'   at most the number of loci and at most 13 unless `force = TRUE`.  Taken
#'   from `init` when that is given.
#' @param n_iter Number of sweeps after the burn-in.
#' @param burn Number of burn-in sweeps, not kept; or `"adapt"`: run the
#'   burn-in until the proportions converge (see below).
#' @param adapt With `burn = "adapt"`, a list with some of `rhat` (1.01),
#'   `ess` (100, bulk ESS per chain), `window` (500 sweeps) and `max`
#'   (20000 sweeps of burn-in at most).
#' @param overdispersion The assay's noise beyond the model's, `c(rho = ,
#'   v = )`, as in [tarvex_select()]: the chains fit the effective counts
#'   (every cell's reads scaled by `1 / (1 + max((N - 1) rho, v N))` and
#'   rounded, its depth scale with them), which `fit$data` then holds.
#'   `NULL` (the default) fits the counts as they are; a fit given as
#'   `init` goes on with its own.
#' @param thin Keep every `thin`-th sweep after the burn-in; `n_iter %/% thin`
#'   draws are kept per chain.
#' @param seed Seed of the run, a whole number; `NULL` draws one.
#' @param progress Show progress (through the progressr package, across
#'   workers too).
#' @param ... Passed to [tarvex_init()]: `Q`, `hyper`, and starting values.
#' @param init `"data"` (start every chain from the counts, see above),
#'   `"prior"` (from the default state of [tarvex_init()]), a starting
#'   state from [tarvex_init()] or `fit$state` of an earlier fit, for every
#'   chain; or an earlier fit, whose chains then go on from their last
#'   states on their own streams (`seed` must be `NULL`), with the fit's
#'   moves and over-dispersion unless these are given.  A state or fit
#'   replaces `...`.
#' @param chains Number of chains.
#' @param checkpoint File to save the run to (see above), or `NULL`.
#' @param checkpoint_every Seconds between checkpoints.
#' @param force Allow a `C` above the limits, and a largest copy number `Q`
#'   above 20.
#' @param refine Number of burn-in sweeps before the locus search, at most
#'   `burn`; 0 for no search.  With `burn = "adapt"` the default is
#'   `min(100, adapt$max %/% 2)`.
#' @param moves The moves on whole subclones (see above): `TRUE` (all),
#'   `FALSE` (none) or some of `"copies"`, `"weights"`, `"contrast"`,
#'   `"walk"`.
#' @param pairs Variants whose pairs [tarvex_tree()] answers for: `TRUE`
#'   for all, or their keys or indices (at most 2000; the sums grow with the
#'   square of their number); `NULL` for none.
#' @param threads Threads for the sweeps and moves of each chain (default 1).  A chain
#'   is the same, bit for bit, on any number of threads.  With several
#'   chains running at once on local workers, each chain gets at most
#'   `future::availableCores() %/% min(workers, chains)` threads, so that
#'   threads times workers never oversubscribe the machine; the default of
#'   one thread per chain leaves the parallelism to the `future` plan.
#'   Threads pay off from about ten thousand loci.
#' @return An object of class `tarvex_fit`: a list with `draws` (a
#'   `posterior` draws array with one chain per chain and variables `w[t,c]`
#'   for sample `t` and column `c` = 0 (background), 1, ..., `C - 1`, `p0`,
#'   `phi[t]`, `log_post` and `loglik`), `L_mode` and `Z_mode` (the most
#'   frequent value of every entry over all chains, loci x columns), `L_prob`
#'   and `Z_prob` (posterior frequencies, loci x columns x values 0..Q; the
#'   rows of all four named as those of the counts),
#'   `variant_tally` (per-variant sums of the pooled chains), `tree_tally`
#'   (what the subclone tree is read from, see [tarvex_tree()]), `state` and
#'   `init` (the final and starting states of chain 1), `chains` (for every
#'   chain: `state`, `init` and `refined` in the common labels, its column
#'   order `relabel`, its stream `seed`, and its own last state `last` and
#'   generator state `rng`), `diagnostics` (see [tarvex_diagnostics()]),
#'   `data`, `iterations` (the sweep number of every kept draw, chain after
#'   chain), `settings`, and `dispersion`, the posterior predictive check
#'   of the counts' dispersion (see below).
#' @seealso [summary.tarvex_fit()], [plot.tarvex_fit()], [tarvex_resume()],
#'   [tarvex_diagnostics()], [posterior::summarise_draws()].
#' @examples
#' sim <- simulate_tarvex(S = 30, T = 2, C = 3, seed = 1)
#' fit <- tarvex_sample(sim, C = 3, n_iter = 40, burn = 20, seed = 2,
#'                      chains = 2, progress = FALSE)
#' fit
#' \dontrun{
#' future::plan("multisession", workers = 4)
#' fit <- tarvex_sample(sim, C = 3, n_iter = 2000, burn = 2000, seed = 2,
#'                      checkpoint = "run.tvx")
#' }
#' @export
tarvex_sample <- function(data, C, n_iter = 1000, burn = 1000, thin = 1,
                          seed = NULL, progress = interactive(), ..., init = "data",
                          chains = 4, checkpoint = NULL, checkpoint_every = 300,
                          force = FALSE, refine = min(100, burn), moves = TRUE, pairs = NULL,
                          threads = 1, adapt = list(), overdispersion = NULL) {
  call <- rlang::current_env()
  if (is.null(init)) init <- "data"
  init <- check_init_kind(init, call)
  start_kind <- if (is.character(init)) init else "prior"
  if (is.character(init)) init <- NULL
  data <- as_tarvex_data(data, call)
  # A fit goes on with the over-dispersion and the moves it was fitted with.
  if (missing(overdispersion) && inherits(init, "tarvex_fit")) {
    overdispersion <- init$settings$overdispersion
  }
  if (missing(moves) && inherits(init, "tarvex_fit") && is.list(init$settings) &&
      is.character(init$settings$moves)) {
    moves <- init$settings$moves
  }
  overdispersion <- check_overdispersion(overdispersion, call)
  data <- effective_counts(data, overdispersion)
  adaptive <- identical(burn, "adapt")
  if (!adaptive && !missing(adapt)) {
    input_error("adapt", "is used only with `burn = \"adapt\"`.", call)
  }
  if (adaptive) {
    adapt <- check_adapt(adapt, call)
    burn <- adapt$max
    # The refinement sweeps are part of the burn-in: by default they leave
    # at least half of the maximum to the windows.
    if (missing(refine)) refine <- min(100L, adapt$max %/% 2L)
    if (!is.null(checkpoint)) input_error("checkpoint", "cannot be used with `burn = \"adapt\"`; give a fixed `burn`.", call)
    if (inherits(init, "tarvex_fit")) input_error("burn", "must be a number when `init` is a fit: its chains are past their burn-in.", call)
  }
  # The checked values take the places of the arguments.
  list2env(check_run_args(threads, moves, n_iter, burn, thin, refine, progress, force,
                          seed, checkpoint_every, call), environment())
  checkpoint <- check_checkpoint_path(checkpoint, call)
  check_counts_usable(data, call)
  pairs <- check_pairs(pairs, data, call)
  inform_depth_scale(data)

  init_args <- list()
  start <- NULL
  if (is.null(init)) {
    if (missing(C)) input_error("C", "must be given (the number of columns, background included).", call)
    C <- check_whole(C, "C", min = 1, call = call)
    init_args <- check_init_args(list(...), call)
  } else if (inherits(init, "tarvex_fit")) {
    # Continues every chain of a fit from its last state on its own stream.
    if (!is.list(init) || !is.list(init$settings)) input_error("init", "must be a fit of `tarvex_sample()`.", call)
    if (...length()) input_error("...", "must be empty when `init` is given.", call)
    if (is.null(init$chains)) input_error("init", "must be a fit with its chains.", call)
    if (!missing(C) && !identical(as.integer(C), init$settings$C)) {
      input_error("C", sprintf("must match the %d columns of `init`.", init$settings$C), call)
    }
    C <- init$settings$C
    if (!missing(chains) && chains != length(init$chains)) {
      input_error("chains", sprintf("must match the %d chains of `init`.", length(init$chains)), call)
    }
    chains <- length(init$chains)
    if (!is.null(seed)) input_error("seed", "must be NULL when `init` is a fit: its chains go on on their own streams.", call)
    start <- lapply(init$chains, function(ch) {
      cp <- chain_record(ch$chain, C, ch$seed)
      cp$rng <- ch$rng
      cp$offset <- ch$sweeps %||% 0L
      cp$state <- cp$init <- ch$last
      cp$started <- TRUE
      cp
    })
    for (cp in start) check_state_object(cp$state, data, "init", call)
    seed <- init$settings$seed
  } else {
    if (!inherits(init, "tarvex_state")) {
      input_error("init", "must be a state from `tarvex_init()`, `fit$state` or a fit.", call)
    }
    check_state_object(init, data, "init", call)
    if (...length()) input_error("...", "must be empty when `init` is given.", call)
    if (!missing(C) && !identical(as.integer(C), init$C)) {
      input_error("C", sprintf("must match the %d columns of `init`.", init$C), call)
    }
    C <- init$C
  }
  if (!inherits(init, "tarvex_state") && !is.null(init) && !inherits(init, "tarvex_fit")) {
    input_error("init", "must be a state or a fit.", call)
  }
  if (inherits(init, "tarvex_state") || inherits(init, "tarvex_fit")) {
    st0 <- if (inherits(init, "tarvex_fit")) init$state else init
    if (st0$S != data$S || st0$T != data$T) {
      input_error("init", sprintf("was made for %d loci and %d samples, not %d and %d.",
                                  st0$S, st0$T, data$S, data$T), call)
    }
  }
  check_C_limits(C, data$S, force, call)
  chains <- check_whole(chains, "chains", min = 1, call = call)
  if (is.null(seed)) seed <- sample.int(.Machine$integer.max, 1L)
  base <- lecuyer_seed(seed)
  probe <- if (inherits(init, "tarvex_state")) init else if (inherits(init, "tarvex_fit")) {
    init$state
  } else {
    # Fails here, in the caller's process, on starting values that do not fit.
    with_random_seed(base, do.call(tarvex_init, c(list(data, C), init_args)))
  }
  check_Q_limit(probe$Q, force, call)
  check_run_memory(data$S, data$T, C, probe$Q, chains, n_iter %/% thin, call)
  if (is.null(start)) {
    start <- lapply(seq_len(chains), function(k) chain_record(k, C, sample_chain_seed(base, k)))
  }
  job <- make_job(data, n_iter = n_iter, burn = burn, thin = thin, refine = refine,
                  init_args = init_args, init = if (inherits(init, "tarvex_state")) init,
                  start = start_kind, moves = moves, pairs = pairs, threads = threads)
  settings <- list(C = C, Q = probe$Q, n_iter = n_iter, burn = burn, thin = thin,
                   seed = seed, hyper = probe$hyper, chains = chains, refine = refine,
                   start = start_kind, moves = moves)
  if (!is.null(overdispersion)) settings$overdispersion <- overdispersion
  fit <- if (adaptive) {
    settings$adapt <- adapt
    adaptive_chains(job, start, adapt, settings, progress)
  } else {
    sample_chains(job, start, settings, progress = progress, checkpoint = checkpoint,
                  checkpoint_every = checkpoint_every, call = call)
  }
  warn_convergence(fit$diagnostics, "fit")
  warn_dispersion(fit$dispersion, "fit")
  fit
}

# Runs the chains of a fit (fresh, continued or resumed from `checkpoint`)
# and pools them.
sample_chains <- function(job, start, settings, progress = FALSE, checkpoint = NULL,
                          checkpoint_every = 300, call = rlang::caller_env()) {
  head <- list(kind = "sample", data = job$data,
               job = job[c("n_iter", "burn", "thin", "refine", "init_args", "init",
                           "start", "moves", "pairs")],
               settings = settings, start = start, every = checkpoint_every)
  # The chains' records go to fit_chains() alone, in a box, so that it can
  # let each chain's sums go once its fit is made.
  fit <- fit_chains(chain_box(drive_chains(start, job, head, checkpoint, progress,
                                           checkpoint_every, call)),
                    job, settings)
  fit$dispersion <- dispersion_check(fit)
  fit
}

# Runs `f(p)` with `p` a progressor of `total` steps of which `done` are
# done, shown by the progress handlers of the session (progressr), or with
# `p = NULL` and nothing shown.
with_chain_progress <- function(progress, total, done, f) {
  if (!progress) return(f(NULL))
  progressr::with_progress({
    p <- progressr::progressor(steps = total)
    if (done > 0) p(amount = done)
    f(p)
  }, enable = TRUE)
}

# The seed of chain `chain` (1, 2, ...) of tarvex_sample(): substream
# `chain` of stream 0.  The model choice draws its split from substream 0
# of stream 0 and runs its chains on streams 1, 2, ..., so a final fit with
# the seed of the model choice shares no stream with it.
sample_chain_seed <- function(base, chain) {
  s <- base
  for (j in seq_len(chain)) s <- parallel::nextRNGSubStream(s)
  s
}

# Named arguments of tarvex_init() only.
check_init_args <- function(init_args, call) {
  known <- setdiff(names(formals(tarvex_init)), c("data", "C"))
  if (length(init_args) &&
      (is.null(names(init_args)) || !all(names(init_args) %in% known))) {
    input_error("...", paste("must be named arguments of `tarvex_init()`:",
                             paste(known, collapse = ", ")), call)
  }
  init_args
}

# Limits that catch a mistyped number of columns before it costs hours: no
# more columns than loci, at most 12 subclones; `force = TRUE` lifts them.
check_C_limits <- function(C, S, force, call) {
  if (force) return(invisible(C))
  if (any(C > S)) {
    input_error("C", sprintf("must not exceed the number of loci (%d); `force = TRUE` allows it.", S), call)
  }
  if (any(C > 13L)) {
    input_error("C", "must be at most 13 (12 subclones); `force = TRUE` allows more.", call)
  }
  invisible(C)
}

# Copy numbers above 20 are almost always a mistyped Q, and they make every
# copy-number update and the tallies grow with Q; `force = TRUE` allows them.
check_Q_limit <- function(Q, force, call) {
  if (!force && Q > 20L) {
    input_error("Q", sprintf("is %d; copy numbers above 20 need `force = TRUE`.", Q), call)
  }
  invisible(Q)
}

# Counts from which no subclone can be inferred.
check_counts_usable <- function(data, call) {
  if (sum(data$n) == 0) {
    input_error("data", "has no variant reads at all (every `n` is 0): nothing to infer subclones from.", call)
  }
}
