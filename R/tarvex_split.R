#' Split read counts into training and held-out counts
#'
#' Divides every read of every cell at random between a training set and a
#' held-out set, so that a model fitted to the training counts can be scored
#' on counts it has not seen.
#'
#' @section The split:
#' The split is binomial thinning.  For every cell (locus s, sample t) with
#' total count `N` and variant count `n`:
#' \itemize{
#'   \item the held-out total is `N_test ~ Binomial(N, holdout)`;
#'   \item the held-out variant count is the number of variant reads among
#'     `N_test` reads drawn without replacement from the cell's `N` reads,
#'     `n_test ~ Hypergeometric(n variant, N - n other, N_test drawn)`;
#'   \item the training counts are the rest, `N - N_test` and `n - n_test`.
#' }
#' If the total count is Poisson with mean `lambda` and the variant count,
#' given the total, binomial with probability `p` (the tarvex model), then
#' the two totals are independent Poisson counts with means
#' `holdout * lambda` and `(1 - holdout) * lambda`, and each variant count,
#' given its total, is binomial with the same `p`.  So both parts follow the
#' model with the same `M`, `p` and `phi`, their depth multipliers scaled to
#' `holdout * depth_scale` and `(1 - holdout) * depth_scale`, and the
#' held-out part is independent of the training part given the parameters.
#'
#' All held-out totals are drawn first (one [stats::rbinom()] call over the
#' cells in column-major order), then all held-out variant counts (one
#' [stats::rhyper()] call in the same order).
#'
#' @param data Counts from [tarvex_data()], or a list with matrices `N`, `n`
#'   and optionally `depth_scale`.
#' @param holdout Expected fraction of the reads that is held out, strictly
#'   between 0 and 1.
#' @param seed Optional seed for [set.seed()]; `NULL` draws from the current
#'   state of R's generator.
#' @return A list with `train` and `test`, two [tarvex_data()] objects on the
#'   same loci and samples (row names and `variants` kept), and `holdout`.
#' @seealso [tarvex_select()], which uses this split.
#' @examples
#' sim <- simulate_tarvex(S = 20, T = 2, C = 3, seed = 1)
#' parts <- tarvex_split(sim, holdout = 0.2, seed = 2)
#' all(parts$train$N + parts$test$N == sim$N)
#' @export
tarvex_split <- function(data, holdout = 0.4, seed = NULL) {
  call <- rlang::current_env()
  data <- as_tarvex_data(data, call)
  holdout <- check_open_unit(holdout, "holdout", call)
  if (!is.null(seed)) set.seed(check_whole(seed, "seed", call = call))
  N <- data$N
  n <- data$n
  N_test <- stats::rbinom(length(N), N, holdout)
  n_test <- stats::rhyper(length(N), n, N - n, N_test)
  N_test <- matrix(as.double(N_test), nrow(N), ncol(N), dimnames = dimnames(N))
  n_test <- matrix(as.double(n_test), nrow(N), ncol(N), dimnames = dimnames(N))
  list(train = tarvex_data(N - N_test, n - n_test, (1 - holdout) * data$depth_scale,
                           variants = data$variants),
       test = tarvex_data(N_test, n_test, holdout * data$depth_scale, variants = data$variants),
       holdout = holdout)
}
