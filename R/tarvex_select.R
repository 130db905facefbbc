#' Choose the number of subclones by held-out likelihood
#'
#' Splits the reads into training and held-out counts ([tarvex_split()]),
#' runs `chains` chains of the sampler on the training counts for every
#' candidate number of columns `C`, scores the held-out counts under the
#' states that each chain visits, and recommends the `C` whose chains score
#' the held-out counts best on average.  The chains of each `C` are then
#' given common subclone labels ([tarvex_align()]) and checked for agreement
#' with R-hat.
#'
#' @section Starting states and the locus search:
#' Every chain starts as `init` says (by default from the counts, as in
#' [tarvex_sample()]; with `init = "prior"` from the default state of
#' [tarvex_init()], or the
#' starting values passed in `...`).  The sampler changes the copy number or
#' the variant copies of one column at a time, so from such a start a chain
#' can keep some loci in a wrong genotype for a long time: a change given to
#' the wrong subclone, or one that needs two subclones to move together.
#' A chain at the true number of columns that is stuck in such states
#' scores the held-out reads worse than it should, and a chain with one
#' column more makes up for it by splitting a subclone, so the choice would
#' lean towards too many columns.  So after the first `refine` sweeps of the
#' burn-in, which find the weights, every locus is reset to the best joint
#' value of its copy numbers and variant copies given the weights, `p0`,
#' `pi` and `phi` of the chain: for every pair of subclone columns all
#' admissible values of the pair are scored by the sampler's own target
#' (the copy-number prior, the uniform prior of the variant copies and the
#' likelihood of the locus's training counts), a locus moves when a value
#' scores strictly better, and the search goes round the pairs until no
#' locus moves.  The search draws no random numbers.  The chain then runs the
#' remaining `burn - refine` sweeps of the burn-in from the searched state
#' (the fit's `refined`; `init` is still the starting state).
#' `refine = 0` leaves the search out.
#'
#' @section The score:
#' After the burn-in, every kept draw (every `thin` sweeps) scores the
#' held-out counts by their log-likelihood under that draw's `M`, `p` and
#' `phi`, with the held-out depth multipliers `holdout * depth_scale`: the
#' log-probability of the held-out counts, every constant included (the
#' constants are the same for every candidate, so they change no
#' comparison).  A chain's `loglik_test` is the mean of these
#' scores; `loglik_test_final` is the score of its last state, which is what
#' one call of the held-out chain entry point with `burn + n_iter` sweeps
#' returns (from the searched state, with `burn - refine + n_iter` sweeps,
#' when there is a locus search).  All candidates and chains share one split, so their scores are
#' comparable and the comparison of candidates is paired.
#'
#' The choice itself is made by the held-out predictive density, taken
#' locus by locus: for every locus, the log of the mean, over the kept draws
#' of all chains of a candidate, of the likelihood of the locus's held-out
#' counts (computed by a running log-sum-exp, so it neither over- nor
#' underflows); a candidate's score (`by_C$lpd_variant`, `by_C$lpd_all`) is
#' the sum over loci, and its standard error, and that of the difference to
#' the best candidate, is the square root of the number of loci times the
#' standard deviation of the per-locus terms (`sel$lpd` holds them).
#' `score = "variant"` scores the variant reads given the held-out totals,
#' the binomial part of the model, through which the subclones are seen;
#' `score = "all"` scores all held-out counts, the totals too.  Both score
#' the held-out counts as fresh counts of the model.  They are not: the
#' held-out reads of a cell are a thinning of the same reads as its
#' training reads, so when a cell's allele fraction strays from the model's
#' `p` (extra-binomial allele noise) or a locus's depth from the model's
#' mean (amplicon or capture efficiency beyond the depth scale), both parts
#' share it, and a candidate whose extra subclones follow that noise in the
#' training reads predicts the held-out reads better.  `score = "od_all"`
#' scores the held-out counts by their law given the training
#' reads of the same cells: the variant reads with the cell's allele
#' fraction drawn from a Beta of mean `p` and intra-class correlation `rho`
#' and integrated out given the training reads (a beta-binomial), and the
#' totals with a depth factor of the locus, the same in all samples, of
#' mean 1 and variance `v` (Gamma) integrated out given the locus's training
#' totals (a negative binomial); `score = "od_variant"` is its variant part
#' alone.  Every kept draw scores them at a few values of `rho` and `v`; the
#' data set's own (`sel$overdispersion`) are the medians, over the
#' candidates with a subclone, of the over-dispersion that their chains'
#' final states show on the training reads (moment estimates; by_C's
#' `allele_rho` and `depth_v`), taken to the nearest value scored, with `v`
#' at least 0.001.  One value serves all candidates: with its own, a
#' candidate with too few subclones would take its misfit for noise and one
#' with too many would shrink the noise it follows.  With `rho = v = 0` the
#' kinds are the binomial and Poisson ones.  `score = "od_auto"` (the
#' default) is `"od_all"` unless the data set's `rho` is above 0.002; then
#' it is `"od_variant"`: where the allele fractions stray beyond the
#' binomial, the depth mostly strays beyond the depth scale too, the
#' candidates with extra subclones and copy numbers follow it in the
#' training totals, and the held-out totals, which share it, reward them.
#' On the validation grid (320 data sets, 40% of the reads held out) it
#' chose the true `C` in 54% of the sets with per-locus depth noise and
#' extra-binomial allele noise (52% where the depth is at least 100 and
#' there are at least 3 samples) against 49% (44%) with `"od_all"`, and in
#' 79% (92%) of the model's own against 80% (92%).
#'
#' `rule = "forward"` (the default) steps from the smallest candidate to the
#' next while the next one's score gains more than one standard error of
#' that gain (by_C's `lpd_<kind>_step` and `lpd_<kind>_step_se`, from the
#' per-locus differences of the two candidates), and recommends the last
#' `C` it reached: a subclone more must earn its place against the
#' candidate without it.  `rule = "within_se"` recommends the smallest `C`
#' whose score is within one standard error of the difference of the best
#' score; `rule = "best"` the best score.  On the same grid, read off the
#' same chains, `"forward"` chose the true `C` in 56% (59%) of the noisy
#' sets against 54% (52%) with `"within_se"` (too many subclones in 23%
#' against 29%), and in 81% (94%) of the model's own against 79% (92%).
#' `score = "mean_loglik"` is the earlier choice: the largest mean of `loglik_test`
#' over chains (the smaller `C` on a tie), whatever `rule`.  On an earlier
#' grid of simulated data sets with a known truth, with a
#' tenth of the reads held out, on data with per-locus depth noise and extra-binomial allele noise `"od_all"` chose the
#' true `C` in 42% of 48 sets (50% where the depth is at least 100 and there
#' are at least 3 samples) against 25% (6%) with `"all"`, and on the model's
#' own data in 62% (88%) against 60% (81%) (`validation/README.md`).
#'
#' @section Parallel runs:
#' Each (C, chain) pair is one task of the `future` plan, so
#' the chains run however the `future` plan says, with no change to the
#' call: one after another by default (`future::plan("sequential")`), in
#' parallel on one machine with `future::plan("multisession", workers = 4)`,
#' or as jobs on a Slurm or SGE cluster with
#' `future::plan(future.batchtools::batchtools_slurm, template = "slurm.tmpl")`
#' (or `batchtools_sge`).  The workers need the tarvex package installed.
#' The larger candidates are handed out first, so that the workers finish
#' at about the same time.
#'
#' @section Random numbers:
#' All random numbers come from L'Ecuyer-CMRG streams derived from `seed`:
#' stream 0 draws the split, and chain k at C columns runs on substream k
#' of stream C, with normal variates by inversion.  Each task takes its
#' stream (and with it the generator kinds) when it starts, so the result is
#' the same, to the last bit, whatever the plan, the number of workers and
#' the order in which the tasks run, and a chain does not depend on which
#' other candidates are run beside it.  The caller's own random-number state
#' is left as it was (when `seed` is `NULL`, one integer is drawn from it to
#' serve as the seed).  The final fit (`refit = TRUE`) is the fit that
#' [tarvex_sample()] makes of all reads at the recommended `C` with the same
#' seed, chains, sweeps and `refine`, the moves `refit_moves` and the
#' over-dispersion of `refit_overdispersion`: its chains run on substreams
#' 1, 2, ... of stream 0, which the choice does not use.
#'
#' @section Long runs:
#' The chains run in chunks of a fraction of a second (the burn-in too), so
#' that an interrupt takes effect within about a second.  With `checkpoint
#' = "dir/"` the run saves every chain (`dir/select.tvx`) every
#' `checkpoint_every` seconds, on an interrupt and at the end, and the
#' final fit (`dir/fit.tvx`) likewise; [tarvex_resume()] continues it, with
#' a result equal to that of an uninterrupted run bit for bit.
#'
#' @section Warnings:
#' The choice warns (class `"tarvex_convergence_warning"`) when the
#' recommended `C` is at an edge of the range tried (the smallest only
#' when it is above 1), when the chains of a candidate disagree (their mean
#' held-out scores differ by more than one unit and by more than four
#' standard errors of the difference), when the largest R-hat of the
#' proportions at the recommended `C` is above 1.01, and when the final fit
#' fails the checks of [tarvex_diagnostics()].
#'
#' @param data Counts from [tarvex_data()], or a list with matrices `N`, `n`
#'   and optionally `depth_scale` ([read_vcf_counts()], [simulate_tarvex()]).
#' @param C Candidate numbers of columns, the background included (`C - 1`
#'   subclones): distinct whole numbers of at least 1, none above the number
#'   of loci or 13 (12 subclones) unless `force = TRUE`.
#' @param chains Number of chains per candidate.
#' @param holdout Expected fraction of the reads held out.  The default,
#'   0.4, is what the validation grid supports: more held-out reads tell the
#'   candidates apart better than more training reads fit them (the true `C`
#'   in 75% of the model's data sets against 62% with 0.1;
#'   `validation/README.md`).  The chains of the choice (`sel$fits`) see the
#'   other 60% of the reads; `refit = TRUE` fits all reads at the
#'   recommended `C`.
#' @param n_iter Number of sweeps after the burn-in.
#' @param burn Number of burn-in sweeps.
#' @param thin Score and keep every `thin`-th sweep after the burn-in.
#' @param refine Number of burn-in sweeps before the locus search of every
#'   chain (see above), at most `burn`; 0 for no search.
#' @param seed Seed of the whole run, a whole number; `NULL` draws one.
#' @param ... Passed to [tarvex_init()]: `Q`, `hyper`, and starting values.
#' @param score What the choice scores (see above): `"od_auto"` (the
#'   default: `"od_all"`, or `"od_variant"` when the data set's allele
#'   over-dispersion is above 0.002), `"od_all"`, `"od_variant"`, `"all"`,
#'   `"variant"` or `"mean_loglik"`.
#' @param rule How the choice reads the scores (see above): `"forward"`
#'   (the default), `"within_se"` or `"best"`.
#' @param refit Fit the recommended `C` on all reads with `chains` chains
#'   (`sel$fit`).
#' @param checkpoint Folder to save the run to (see above), or `NULL`.
#' @param checkpoint_every Seconds between checkpoints.
#' @param progress Show progress (through the progressr package, across
#'   workers too).
#' @param init The start of every chain: `"data"` (read from the counts,
#'   see [tarvex_sample()]) or `"prior"` (the default state of
#'   [tarvex_init()]).
#' @param moves The moves on whole subclones between chunks of the sweep
#'   (see [tarvex_sample()]): `TRUE`, `FALSE` or names of moves.  Off by
#'   default here: on a grid of known truths they let the candidates with
#'   too many subclones score better, and the choice by the largest mean
#'   held-out log-likelihood picked the true C less often (50% of the data
#'   sets against 67% without them; `validation/README.md`).
#' @param refit_moves The moves of the final fit (`refit = TRUE`): `TRUE`
#'   (the default, those of [tarvex_sample()]), `FALSE` or names of moves.
#'   They do not enter the choice.  On the validation grid's fits of the
#'   true C on all reads, they brought the chains closer (median largest
#'   R-hat of the proportions 1.057 against 1.110 without them) and left
#'   fewer genotypes wrong where the data are deep (7.3% against 8.2%), at
#'   1.1 to 1.6 times the final fit's time (`validation/README.md`).
#' @param force Allow candidates with more columns than loci or more than
#'   12 subclones, and a largest copy number `Q` above 20.
#' @param threads Threads for the sweeps, moves and held-out scores of each
#'   chain, as in [tarvex_sample()]: the result is the same for every number,
#'   and chains running at once on local workers share the machine's
#'   processors.
#' @param overdispersion The noise of the assay beyond the model's: `NULL`
#'   (the default) fits the counts as they are; `c(rho = , v = )` gives it,
#'   when it is known (from replicates, or a panel's earlier runs): the
#'   intra-class correlation `rho` of a cell's allele fraction (a Beta around
#'   the model's `p`) and the variance `v` of a locus's depth factor.  The
#'   chains then fit the training reads' effective counts: every cell's reads
#'   scaled by `1 / (1 + max((N - 1) rho, v N))` and rounded, its depth scale
#'   with them, so that the binomial and Poisson likelihood hold the allele
#'   fraction and the depth only as precisely as such noisy reads do, and
#'   extra subclones and copy numbers do not follow the noise.  The held-out
#'   reads are scored as they are, with `rho` and `v` (to the nearest value
#'   scored) in place of the data set's estimates.  `"data"` estimates it in
#'   rounds: the choice on the counts as they are, then up to twice again on
#'   the effective counts at the over-dispersion that the round before's
#'   chains show (`sel$overdispersion`'s estimate, a depth variance at its
#'   floor taken for none), stopping when the estimate repeats; `sel$rounds`
#'   has one row per round, and the rounds share the split and the chains'
#'   streams.  On the validation grid's data with such noise (`rho = 0.01`),
#'   the true `C` was chosen in 55% of the sets with the noise given and 51%
#'   with `"data"`, against 47% with the default, and 2.4% and 4.6% of the
#'   copy numbers moved against 8.0%; on the model's own data a `rho` given
#'   that is not there costs a sixth of the choices, and `"data"` chose as
#'   the default did (76% against 75%).  The rounds took 1.1 times the
#'   default's median run time on the model's data and 2.4 times on the
#'   noisy data (`validation/README.md`).
#' @param refit_overdispersion The over-dispersion of the final fit (`refit = TRUE`):
#'   `"choice"` (the default) fits the effective counts (see `overdispersion`)
#'   at the over-dispersion of the choice: the one given, or the last
#'   round's, or, when `overdispersion` is `NULL`, the allele over-dispersion
#'   that the choice's chains show (`sel$overdispersion`'s estimate) when it
#'   is more than counting alone gives (`rho` above 0.002), with a message
#'   (class `"tarvex_overdispersion_message"`; their depth variance is not
#'   taken: a cell's effective counts have one factor for both parts, and a
#'   large depth variance would leave its allele fraction few of its
#'   reads); `"none"` fits the counts as they are.  On the
#'   validation grid's data with an assay's extra noise, the final fit at the
#'   true C moved 4.3% of the copy numbers where the truth has none against
#'   9.0% on the counts as they are, and got fewer genotypes wrong (median
#'   24.0% against 25.0%); on the model's own data it took the counts as
#'   they are in 144 of 160 sets, and its median genotype error stayed at
#'   14.5% (`validation/README.md`).
#' @return An object of class `tarvex_select`, a list with
#'   \describe{
#'     \item{`table`}{a data frame with one row per (C, chain): `C`,
#'       `subclones`, `chain`, `loglik_test`, `loglik_test_final`;}
#'     \item{`by_C`}{one row per candidate: `C`, `subclones`, the `mean`,
#'       `sd` and standard error `se` of `loglik_test` over chains, and the
#'       largest R-hat of its proportions over the aligned chains,
#'       `max_rhat_w` (split R-hat, so defined for one chain too; `NA` when
#'       the proportions are constant, as with no subclone); and for each
#'       the allele and depth over-dispersions its chains show,
#'       `allele_rho` and `depth_v`; and for each of `all`, `variant`,
#'       `od_all` and `od_variant` the predictive-density score
#'       `lpd_<kind>`, its standard error `lpd_<kind>_se`, its difference to
#'       the best candidate `lpd_<kind>_diff` and the standard error of that
#'       difference `lpd_<kind>_diff_se`;}
#'     \item{`recommended`}{the recommended `C`;}
#'     \item{`lpd`}{for every candidate, the per-locus log predictive
#'       densities of the held-out counts, a matrix with columns `all`,
#'       `variant`, `od_all` and `od_variant`, then the scored values:
#'       `od_variant_<rho>` and `od_all_<rho>_<v>`;}
#'     \item{`overdispersion`}{the data set's `rho` and `v`, at which
#'       `od_all` and `od_variant` score;}
#'     \item{`rounds`}{with `overdispersion = "data"`, one row per round:
#'       `round`, the `rho` and `v` its chains fitted at, and its
#'       `recommended` C (the last round's is the choice);}
#'     \item{`fits`}{for every candidate (named by `C`), the list of its
#'       chains' fits of the training counts, aligned to chain 1 (their
#'       held-out terms are pooled in `lpd`);}
#'     \item{`draws`}{for every candidate, the aligned draws of all its
#'       chains, one `posterior` draws array;}
#'     \item{`convergence`}{a data frame of `C`, `variable`, `mean`, `sd`,
#'       `rhat`, `ess_bulk` and `ess_tail` of every traced variable over the
#'       aligned chains;}
#'     \item{`split`}{the training and held-out counts;}
#'     \item{`fit`}{with `refit = TRUE`, the several-chain fit of the
#'       recommended `C` on all reads ([tarvex_sample()]); else `NULL`;}
#'     \item{`settings`}{the arguments of the run, with the seed used.}
#'   }
#' @seealso [plot.tarvex_select()], [tarvex_sample()], [tarvex_diagnostics()],
#'   [tarvex_resume()].
#' @examples
#' sim <- simulate_tarvex(S = 30, T = 2, C = 3, seed = 1)
#' sel <- tarvex_select(sim, C = 2:4, chains = 2, n_iter = 30, burn = 30,
#'                      seed = 1)
#' sel$by_C
#' \dontrun{
#' future::plan("multisession", workers = 4)
#' sel <- tarvex_select(sim, C = 2:6, chains = 4, n_iter = 1000, seed = 1)
#' future::plan("sequential")
#' }
#' @export
tarvex_select <- function(data, C = 2:6, chains = 4, holdout = 0.4,
                          n_iter = 1000, burn = n_iter, thin = 1,
                          seed = NULL, refine = min(100, burn), ...,
                          score = "od_auto", rule = "forward",
                          refit = FALSE, checkpoint = NULL, checkpoint_every = 300,
                          progress = interactive(), force = FALSE, init = "data",
                          moves = FALSE, refit_moves = TRUE, threads = 1,
                          overdispersion = NULL, refit_overdispersion = "choice") {
  call <- rlang::current_env()
  data <- as_tarvex_data(data, call)
  if (!is.character(init)) input_error("init", "must be \"data\" or \"prior\".", call)
  init <- check_init_kind(init, call)
  # The checked values take the places of the arguments.
  list2env(check_run_args(threads, moves, n_iter, burn, thin, refine, progress, force,
                          seed, checkpoint_every, call), environment())
  C <- check_candidates(C, call)
  chains <- check_whole(chains, "chains", min = 1, call = call)
  holdout <- check_open_unit(holdout, "holdout", call)
  score <- check_choice(score, select_scores, "score", call)
  rule <- check_choice(rule, select_rules, "rule", call)
  refit <- check_flag(refit, "refit", call)
  refit_moves <- check_moves(refit_moves, call, arg = "refit_moves")
  refit_overdispersion <- check_choice(refit_overdispersion, c("choice", "none"),
                                       "refit_overdispersion", call)
  overdispersion <- check_overdispersion(overdispersion, call, data_ok = TRUE)
  checkpoint <- check_checkpoint_path(checkpoint, call, folder = TRUE)
  if (is.null(seed)) seed <- sample.int(.Machine$integer.max, 1L)
  init_args <- check_init_args(list(...), call)
  check_counts_usable(data, call)
  inform_depth_scale(data)
  check_C_limits(C, data$S, force, call)
  Q <- if (is.null(init_args$Q)) 4L else check_whole(init_args$Q, "Q", min = 2, call = call)
  check_Q_limit(Q, force, call)
  check_run_memory(data$S, data$T, C, Q, chains, n_iter %/% thin, call)

  settings <- list(C = C, chains = chains, holdout = holdout, n_iter = n_iter,
                   burn = burn, thin = thin, refine = refine, seed = seed,
                   init_args = init_args, refit = refit, start = init, moves = moves,
                   refit_moves = refit_moves, refit_overdispersion = refit_overdispersion,
                   score = score, rule = rule)
  # A run of before had none, and its checkpoints resume as they were.
  if (!is.null(overdispersion)) settings$overdispersion <- overdispersion
  select_run(data, settings, progress = progress, checkpoint = checkpoint,
             checkpoint_every = checkpoint_every, call = call, threads = threads)
}

# The model choice of `settings` on `data`: the split, the chains of every
# candidate (resumed from the checkpoint folder when it holds some), the
# table, the choice and, with `settings$refit`, the final fit.  With
# `settings$overdispersion = "data"`, the rounds of select_rounds().
select_run <- function(data, settings, progress = FALSE, checkpoint = NULL,
                       checkpoint_every = 300, call = rlang::caller_env(), threads = 1L) {
  if (identical(settings$overdispersion, "data")) {
    return(select_rounds(data, settings, progress, checkpoint, checkpoint_every, call, threads))
  }
  select_round(data, settings, progress = progress, checkpoint = checkpoint,
               checkpoint_every = checkpoint_every, call = call, threads = threads)
}

# The over-dispersion of the data, read off the chains of a choice: the
# data set's (od_pick()), a depth variance at the score's floor taken for
# none.  NULL when both are none.
od_estimate <- function(by_C) {
  od <- od_pick(by_C)
  if (od$v <= od_v_floor) od$v <- 0
  if (od$rho == 0 && od$v == 0) NULL else od
}

# The rounds of `overdispersion = "data"`: the choice on the counts as they
# are, then again on the training reads' effective counts at the
# over-dispersion that the chains of the round before show, up to
# `od_rounds` rounds, stopping early when the estimate is that of the round
# before (the next round would be the same).  Every round has the same split
# and chain streams; only the last one's final fit is made.  Round r's chains
# are saved as select.tvx (r = 1, which holds the settings that a resume
# starts from) or select-r.tvx.
select_rounds <- function(data, settings, progress, checkpoint, checkpoint_every, call,
                          threads) {
  od <- NULL
  trail <- NULL
  for (r in seq_len(od_rounds)) {
    sel <- select_round(data, settings, od = od, round = r, refit = FALSE, warn = FALSE,
                        progress = progress,
                        checkpoint = checkpoint, checkpoint_every = checkpoint_every,
                        call = call, threads = threads)
    trail <- rbind(trail, data.frame(round = r, rho = od$rho %||% 0, v = od$v %||% 0,
                                     recommended = sel$recommended))
    est <- od_estimate(sel$by_C)
    if (r == od_rounds || identical(est, od)) break
    od <- est
  }
  sel$rounds <- trail
  if (isTRUE(settings$refit)) {
    base <- lecuyer_seed(settings$seed)
    sel$fit <- select_refit(data, sel$recommended, settings, base, progress = progress,
                            checkpoint = if (!is.null(checkpoint)) file.path(checkpoint, "fit.tvx"),
                            checkpoint_every = checkpoint_every, call = call, threads = threads,
                            od = refit_od(settings, od, sel$by_C))
  }
  warn_select(sel)
  sel
}

# Rounds of the choice with `overdispersion = "data"`, the first on the
# counts as they are.
od_rounds <- 3L

# One model choice: the chains of every candidate on the training reads
# (their effective counts at over-dispersion `od`, NULL for none).
select_round <- function(data, settings, od = settings$overdispersion, round = 1L,
                         refit = isTRUE(settings$refit), warn = TRUE, progress = FALSE,
                         checkpoint = NULL, checkpoint_every = 300, call = rlang::caller_env(),
                         threads = 1L) {
  C <- settings$C
  chains <- settings$chains
  init_args <- settings$init_args
  base <- lecuyer_seed(settings$seed)
  parts <- with_random_seed(base, tarvex_split(data, settings$holdout))
  # Fails here, in the caller's process, on starting values that do not fit.
  with_random_seed(base, for (k in C) do.call(tarvex_init, c(list(parts$train, k), init_args)))

  # The larger candidates first, so that the workers finish at about the
  # same time.
  start <- lapply(seq_len(length(C) * chains), function(i) {
    k <- rev(C)[(i - 1L) %/% chains + 1L]
    j <- (i - 1L) %% chains + 1L
    chain_record(j, k, select_chain_seed(base, k, j))
  })
  # The held-out counts carry the training counts of their cells, which the
  # scores with over-dispersion condition on (heldout_test()).
  test <- heldout_test(parts$test, parts$train)
  # The chains fit the training reads (their effective counts, with an
  # over-dispersion given); the held-out reads are scored as they are.
  job <- make_job(effective_counts(parts$train, od), test, n_iter = settings$n_iter, burn = settings$burn,
                  thin = settings$thin, refine = settings$refine, init_args = init_args,
                  start = settings$start %||% "prior", moves = settings$moves, threads = threads)
  head <- list(kind = "select", data = data, settings = settings, split = parts,
               start = start, every = checkpoint_every)
  # A later round of select_rounds() names its round and over-dispersion.
  if (round > 1L) head$settings <- c(settings, list(round = round, round_overdispersion = od))
  path <- if (!is.null(checkpoint)) {
    file.path(checkpoint, if (round == 1L) "select.tvx" else sprintf("select-%d.tvx", round))
  }
  cps <- drive_chains(start, job, head, path, progress, checkpoint_every, call)
  keyC <- vapply(cps, `[[`, 0L, "C")
  keyk <- vapply(cps, `[[`, 0L, "chain")
  # The chains' running sums of the held-out terms (two S x 43 matrices
  # each, much of a chain's record on many loci), pooled per candidate in
  # the order of its chains, and then let go.
  o <- order(keyC, keyk)
  lpd <- lapply(split(lapply(cps[o], `[[`, "lpd"), keyC[o]), lpd_pool)
  # Each chain's sums go as soon as its fit is made.
  fits <- vector("list", length(cps))
  for (i in seq_along(cps)) {
    cps[[i]]["lpd"] <- list(NULL)
    fits[[i]] <- chain_fit(cps[[i]], job = job)
    cps[[i]]["rec"] <- list(NULL)
  }
  rm(cps)

  table <- data.frame(C = keyC, subclones = keyC - 1L, chain = keyk,
                      loglik_test = vapply(fits, function(f) {
                        mean(posterior::extract_variable(f$draws, "loglik_test"))
                      }, 0),
                      loglik_test_final = vapply(fits, `[[`, 0, "loglik_test_final"))
  o <- order(table$C, table$chain)
  table <- table[o, , drop = FALSE]
  rownames(table) <- NULL
  fits <- fits[o]

  pooled <- lapply(split(fits, table$C), pool_chains)
  aligned <- lapply(pooled, `[[`, "fits")
  draws <- lapply(pooled, `[[`, "draws")
  convergence <- do.call(rbind, lapply(names(pooled), function(k) {
    data.frame(C = as.integer(k), pooled[[k]]$convergence)
  }))
  rownames(convergence) <- NULL

  by_C <- do.call(rbind, lapply(C, function(k) {
    v <- table$loglik_test[table$C == k]
    r <- convergence$rhat[convergence$C == k & startsWith(convergence$variable, "w[")]
    data.frame(C = k, subclones = k - 1L, mean = mean(v),
               sd = if (length(v) > 1L) stats::sd(v) else NA_real_,
               se = if (length(v) > 1L) stats::sd(v) / sqrt(length(v)) else NA_real_,
               max_rhat_w = if (any(!is.na(r))) max(r, na.rm = TRUE) else NA_real_)
  }))
  # The allele and depth over-dispersions that every candidate's chains
  # show on the training reads (the median over its chains of their final
  # states'), and the data set's, at which the kinds "od_variant" and
  # "od_all" score (od_pick()).
  by_C$allele_rho <- vapply(C, function(k) {
    stats::median(vapply(fits[table$C == k], function(f) {
      allele_rho(f$state$p, parts$train$N, parts$train$n)
    }, 0))
  }, 0)
  by_C$depth_v <- vapply(C, function(k) {
    stats::median(vapply(fits[table$C == k], function(f) {
      st <- f$state
      depth_v(0.5 * sweep(st$M, 2L, st$phi, `*`) * parts$train$depth_scale, parts$train$N)
    }, 0))
  }, 0)
  # The fits before their alignment go.
  rm(fits, pooled)
  score_od <- od_pick(by_C, od)
  lpd <- lapply(lpd, od_columns, rho = score_od$rho, v = score_od$v)
  by_C <- cbind(by_C, lpd_table(lpd[as.character(C)])[, -1L])
  recommended <- choose_C(by_C, settings$score %||% "mean_loglik",
                          settings$rule %||% "best", score_od)

  fit <- NULL
  if (refit) {
    fit <- select_refit(data, recommended, settings, base, progress = progress,
                        checkpoint = if (!is.null(checkpoint)) file.path(checkpoint, "fit.tvx"),
                        checkpoint_every = checkpoint_every, call = call, threads = threads,
                        od = refit_od(settings, od, by_C))
  }

  sel <- structure(list(
    table = table, by_C = by_C, recommended = recommended, lpd = lpd,
    overdispersion = score_od,
    fits = aligned, draws = draws, convergence = convergence, split = parts,
    settings = settings, fit = fit
  ), class = "tarvex_select")
  if (warn) warn_select(sel)
  sel
}

# The over-dispersion whose effective counts the final fit fits, given that
# of the choice's chains `od` and their scores `by_C`.  With
# `refit_overdispersion = "choice"`: the one given, or the last round's;
# with none given, the allele over-dispersion the chains show
# (od_estimate()) when it is more than counting alone gives (above
# od_refit_rho_floor), with a message.  Their depth variance is not taken:
# a cell's effective counts have one factor for both parts, and a depth
# variance such as real files show (0.1 on a tumour/normal file of 100
# reads a locus) would leave its allele fraction a tenth of its reads.
# "none": the counts as they are.  A run from before `refit_overdispersion`
# keeps its chains' own.
refit_od <- function(settings, od, by_C) {
  kind <- settings$refit_overdispersion
  if (is.null(kind) || !is.null(settings$overdispersion)) {
    return(if (identical(kind, "none")) NULL else od)
  }
  if (identical(kind, "none")) return(NULL)
  est <- od_estimate(by_C)
  if (is.null(est) || est$rho <= od_refit_rho_floor) return(NULL)
  cli::cli_inform(sprintf(paste(
    "The final fit takes the allele over-dispersion that the choice's chains show (rho %g)",
    "and fits effective counts; `refit_overdispersion = \"none\"` fits the counts as they",
    "are."), est$rho), class = "tarvex_overdispersion_message")
  list(rho = est$rho, v = 0)
}

# The largest allele over-dispersion that the final fit takes for none: on
# the validation grid the chains' estimate is at most this on 144 of the
# 160 data sets drawn from the model itself, from counting noise alone.
od_refit_rho_floor <- 0.002

# The final fit of a model choice: the recommended C on all reads, with the
# chains, sweeps and locus search of the choice and the moves of
# `refit_moves`, on the streams that tarvex_sample() gives the same seed.
# (The settings of a run from before `refit_moves` have none: its final fit
# takes the choice's moves, as it did then.)
select_refit <- function(data, C, settings, base, progress, checkpoint, checkpoint_every,
                         call, threads = 1L, od = settings$overdispersion) {
  moves <- settings$refit_moves %||% settings$moves
  job <- make_job(effective_counts(data, od),
                  n_iter = settings$n_iter, burn = settings$burn, thin = settings$thin,
                  refine = settings$refine, init_args = settings$init_args,
                  start = settings$start %||% "prior", moves = moves, threads = threads)
  probe <- with_random_seed(base, do.call(tarvex_init, c(list(data, C), settings$init_args)))
  start <- lapply(seq_len(settings$chains), function(k) {
    chain_record(k, C, sample_chain_seed(base, k))
  })
  fs <- list(C = C, Q = probe$Q, n_iter = settings$n_iter, burn = settings$burn,
             thin = settings$thin, seed = settings$seed, hyper = probe$hyper,
             chains = settings$chains, refine = settings$refine,
             start = settings$start %||% "prior", moves = moves)
  if (!is.null(od)) fs$overdispersion <- od
  sample_chains(job, start, fs, progress = progress, checkpoint = checkpoint,
                checkpoint_every = checkpoint_every, call = call)
}

# Candidate numbers of columns: distinct whole numbers of at least 1, sorted
# (check_C_limits() bounds them from above).
check_candidates <- function(C, call) {
  if (!is.numeric(C) || !length(C) || anyNA(C) || any(C != floor(C)) ||
      any(C < 1) || any(C > .Machine$integer.max) || anyDuplicated(C)) {
    input_error("C", "must be distinct whole numbers of at least 1.", call)
  }
  sort(as.integer(C))
}
