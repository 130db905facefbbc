#' Draws of a fit in the formats of the posterior package
#'
#' The kept draws of a [tarvex_sample()] fit, for use with
#' [posterior::summarise_draws()], [posterior::rhat()],
#' [posterior::ess_bulk()] and the packages that read `posterior` draws.
#' For the `coda` package, `coda::mcmc(posterior::as_draws_matrix(fit))`
#' converts them.
#'
#' @param x A `tarvex_fit`.
#' @param ... Passed to the `posterior` conversion.
#' @return A `posterior` draws object with every chain of the fit.
#' @examples
#' sim <- simulate_tarvex(S = 20, T = 2, C = 2, seed = 1)
#' fit <- tarvex_sample(sim, C = 2, n_iter = 20, burn = 10, seed = 1,
#'                      progress = FALSE)
#' posterior::summarise_draws(posterior::as_draws_df(fit))
#' @name tarvex-draws
NULL

#' @rdname tarvex-draws
#' @exportS3Method posterior::as_draws
as_draws.tarvex_fit <- function(x, ...) x$draws

#' @rdname tarvex-draws
#' @exportS3Method posterior::as_draws_array
as_draws_array.tarvex_fit <- function(x, ...) posterior::as_draws_array(x$draws, ...)

#' @rdname tarvex-draws
#' @exportS3Method posterior::as_draws_df
as_draws_df.tarvex_fit <- function(x, ...) posterior::as_draws_df(x$draws, ...)

#' @rdname tarvex-draws
#' @exportS3Method posterior::as_draws_matrix
as_draws_matrix.tarvex_fit <- function(x, ...) posterior::as_draws_matrix(x$draws, ...)
