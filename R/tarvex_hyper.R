#' Prior hyperparameters of the tarvex model
#'
#' Collects and checks the hyperparameters that the sampler and the log
#' posterior read.  The defaults are weak priors.
#'
#' @section Why `theta_a` equals `theta_a0` by default:
#' The weights `theta` are moved by two updates in every sweep.  The
#' element-wise update gives the background weight a Gamma prior of shape
#' `theta_a0` and each subclone weight a Gamma prior of shape `theta_a`; the
#' per-sample block update gives every weight, the background's included, a
#' Gamma prior of shape `theta_a0`.  Each update leaves its own posterior
#' invariant, so only when the two shapes agree do both updates target the
#' same distribution and the chain converge to it.  With different shapes the
#' chain mixes two targets and its draws belong to neither; `tarvex_hyper()`
#' warns when the shapes differ.
#'
#' @param Q Largest copy number (at least 2); sets the length of `pi_dir`.
#' @param pi_a,pi_b Shapes of the Beta prior of the probability of copy
#'   number 2 in a subclone column: `pi_b` pairs with the loci at copy number
#'   2, `pi_a` with all other loci.  `pi_a` is at least 1 and `pi_b` at least
#'   0.1: smaller shapes make the draws round to 0 or 1.
#' @param pi_dir Dirichlet prior of the other copy numbers (0, 1, 3, ..., Q),
#'   `Q` numbers of at least 0.1; a single number is repeated.
#' @param phi_a,phi_b Shape and rate of the Gamma prior of each sample's depth
#'   parameter `phi`.
#' @param theta_a0 Gamma prior shape (rate 1) of the background weight in the
#'   element-wise update and of every weight in the block update.
#' @param theta_a Gamma prior shape of the subclone weights in the
#'   element-wise update; defaults to `theta_a0` (see below).
#' @param p0_a,p0_b Shapes of the Beta prior of the background factor `p0`.
#' @return A list of class `tarvex_hyper`.
#' @examples
#' h <- tarvex_hyper(Q = 4)
#' h$theta_a == h$theta_a0
#' @export
tarvex_hyper <- function(Q = 4, pi_a = 1, pi_b = 1, pi_dir = 1,
                         phi_a = 1, phi_b = 0.001, theta_a0 = 1,
                         theta_a = theta_a0, p0_a = 1, p0_b = 1) {
  Q <- check_whole(Q, "Q", min = 2)
  if (is.numeric(pi_dir) && length(pi_dir) == 1L) pi_dir <- rep(pi_dir, Q)
  h <- list(
    Q = Q,
    pi_a = check_positive(pi_a, "pi_a"),
    pi_b = check_positive(pi_b, "pi_b"),
    pi_dir = check_positive(pi_dir, "pi_dir", len = Q),
    phi_a = check_positive(phi_a, "phi_a"),
    phi_b = check_positive(phi_b, "phi_b"),
    theta_a0 = check_positive(theta_a0, "theta_a0"),
    theta_a = check_positive(theta_a, "theta_a"),
    p0_a = check_positive(p0_a, "p0_a"),
    p0_b = check_positive(p0_b, "p0_b")
  )
  # The draws of pi must stay inside (0, 1), where the log posterior is
  # finite.  Below these shapes they reach its edges in double precision: a
  # Beta variate with second shape pi_a < 1 rounds to 1 often (one draw in
  # four at 0.05), and Gamma variates of shape near 0 underflow to 0.
  floors <- c(pi_a = 1, pi_b = 0.1, pi_dir = 0.1)
  for (k in names(floors)) {
    if (any(h[[k]] < floors[[k]])) {
      input_error(k, sprintf("must be at least %s: smaller shapes make the draws of `pi` round to 0 or 1, where the log posterior is not finite.",
                             format(floors[[k]])))
    }
  }
  if (h$theta_a != h$theta_a0) {
    cli::cli_warn(c(
      "{.arg theta_a} ({h$theta_a}) differs from {.arg theta_a0} ({h$theta_a0}).",
      "i" = "The element-wise and the block weight updates then target different posteriors; see {.help tarvex::tarvex_hyper}."
    ), class = "tarvex_theta_shape_warning")
  }
  structure(h, class = "tarvex_hyper")
}

# Accepts a tarvex_hyper object or a list of overrides for tarvex_hyper(),
# and makes sure its Q is the one asked for.
as_tarvex_hyper <- function(hyper, Q, call = rlang::caller_env()) {
  if (is.null(hyper)) return(tarvex_hyper(Q = Q))
  if (!is.list(hyper)) input_error("hyper", "must be a list from `tarvex_hyper()`.", call)
  if (!inherits(hyper, "tarvex_hyper")) {
    known <- names(formals(tarvex_hyper))
    bad <- setdiff(names(hyper), known)
    if (length(bad) || is.null(names(hyper)) && length(hyper)) {
      input_error("hyper", paste("has unknown entries:", paste(bad, collapse = ", ")), call)
    }
    if (is.null(hyper$Q)) hyper$Q <- Q
    hyper <- do.call(tarvex_hyper, hyper)
  }
  if (hyper$Q != Q) {
    input_error("hyper", sprintf("was made for Q = %d, not Q = %d.", hyper$Q, Q), call)
  }
  hyper
}
