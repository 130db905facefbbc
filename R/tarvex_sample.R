#' Run the tarvex sampler
#'
#' Runs the Markov chain over copy numbers, variant copies, weights and
#' hyperparameters for the given read counts, and keeps the draws of the
#' mixing proportions `w`, the background factor `p0`, the depth parameters
#' `phi`, the log posterior and the log-likelihood at every thinned step,
#' together with the posterior frequencies of every copy number and variant
#' copy number of every locus and column.
#'
#' The chain runs in chunks (the burn-in in about a hundred of them, then
#' `thin` sweeps per kept draw) so that a progress bar can show how far it
#' is.  Chunking does not change the chain: a run equals one uninterrupted
#' run of `burn + n_iter` sweeps from the same seed, draw for draw and bit
#' for bit, and a fit can be continued with `init = fit$state`.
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
#' `loglik` is the log-likelihood of the counts under each kept state with
#' `depth_scale` included (the constants `log N!` and the binomial
#' coefficients dropped): it does not depend on the labels of the
#' subclones and is comparable across fits of the same data.
#'
#' @param data Counts from [tarvex_data()], or a list with matrices `N`, `n`
#'   and optionally `depth_scale` ([read_vcf_counts()], [simulate_tarvex()]).
#' @param C Number of columns, the background included (`C - 1` subclones).
#'   Taken from `init` when that is given.
#' @param n_iter Number of sweeps after the burn-in.
#' @param burn Number of burn-in sweeps, not kept.
#' @param thin Keep every `thin`-th sweep after the burn-in; `n_iter %/% thin`
#'   draws are kept.
#' @param seed Seed for [set.seed()], set before the starting state is drawn;
#'   `NULL` continues from the current state of R's generator.
#' @param progress Show a progress bar (from the cli package).
#' @param ... Passed to [tarvex_init()]: `Q`, `hyper`, and starting values.
#' @param init A starting state from [tarvex_init()] or `fit$state` of an
#'   earlier fit; replaces `...`.
#' @return An object of class `tarvex_fit`: a list with `draws` (a
#'   `posterior` draws array with variables `w[t,c]` for sample `t` and
#'   column `c` = 0 (background), 1, ..., `C - 1`, `p0`, `phi[t]`, `log_post`
#'   and `loglik`), `L_mode` and `Z_mode` (the most frequent value of every
#'   entry, loci x columns), `L_prob` and `Z_prob` (posterior frequencies,
#'   loci x columns x values 0..Q), `state` (the final state), `init` (the
#'   starting state), `data`, `iterations` (the sweep numbers of the kept
#'   draws) and `settings`.
#' @seealso [summary.tarvex_fit()], [plot.tarvex_fit()],
#'   [posterior::summarise_draws()].
#' @examples
#' sim <- simulate_tarvex(S = 30, T = 2, C = 3, seed = 1)
#' fit <- tarvex_sample(sim, C = 3, n_iter = 40, burn = 20, seed = 2,
#'                      progress = FALSE)
#' fit
#' @export
tarvex_sample <- function(data, C, n_iter = 1000, burn = 1000, thin = 1,
                          seed = NULL, progress = TRUE, ..., init = NULL) {
  call <- rlang::current_env()
  data <- as_tarvex_data(data, call)
  n_iter <- check_whole(n_iter, "n_iter", min = 1, call = call)
  burn <- check_whole(burn, "burn", min = 0, call = call)
  thin <- check_whole(thin, "thin", min = 1, call = call)
  if (thin > n_iter) input_error("thin", "must not exceed `n_iter`.", call)
  progress <- check_flag(progress, "progress", call)
  if (!is.null(seed)) seed <- check_whole(seed, "seed", call = call)

  if (is.null(init)) {
    if (missing(C)) input_error("C", "must be given (the number of columns, background included).", call)
    if (!is.null(seed)) set.seed(seed)
    state <- tarvex_init(data, C, ...)
  } else {
    if (!inherits(init, "tarvex_state")) {
      input_error("init", "must be a state from `tarvex_init()` or `fit$state`.", call)
    }
    if (...length()) input_error("...", "must be empty when `init` is given.", call)
    if (!missing(C) && !identical(as.integer(C), init$C)) {
      input_error("C", sprintf("must match the %d columns of `init`.", init$C), call)
    }
    if (init$S != data$S || init$T != data$T) {
      input_error("init", sprintf("was made for %d loci and %d samples, not %d and %d.",
                                  init$S, init$T, data$S, data$T), call)
    }
    if (!is.null(seed)) set.seed(seed)
    state <- init
  }
  start <- state

  bar <- NULL
  if (progress) {
    bar <- cli::cli_progress_bar("Sampling", total = burn + n_iter,
                                 .envir = call)
  }
  # k sweeps; with score = TRUE through the held-out entry point with the
  # training counts as the held-out set, which scores the final state with
  # the library's own log-likelihood at no extra pass over the arrays.
  advance <- function(state, k, score = FALSE) {
    if (k <= 0L) return(state)
    state <- native_sweeps(state, data, k, test = if (score) data)
    if (!is.null(bar)) cli::cli_progress_update(inc = k, id = bar, .envir = call)
    state
  }

  chunk <- max(1L, ceiling(burn / 100))
  done <- 0L
  while (done < burn) {
    k <- min(chunk, burn - done)
    state <- advance(state, k)
    done <- done + k
  }

  n_keep <- n_iter %/% thin
  rec <- recorder(state, n_keep)
  for (i in seq_len(n_keep)) {
    state <- advance(state, thin, score = TRUE)
    rec$add(i, state, native_log_post(state, data), attr(state, "loglik_test"))
  }
  state <- advance(state, n_iter - n_keep * thin)
  attr(state, "loglik_test") <- NULL
  if (!is.null(bar)) cli::cli_progress_done(id = bar, .envir = call)

  out <- rec$result(colnames(data$N))
  structure(c(out, list(
    state = state, init = start, data = data,
    iterations = burn + thin * seq_len(n_keep),
    settings = list(C = state$C, Q = state$Q, n_iter = n_iter, burn = burn,
                    thin = thin, seed = seed, hyper = state$hyper)
  )), class = "tarvex_fit")
}

column_names <- function(C) c("background", if (C > 1L) paste0("subclone", seq_len(C - 1L)))
