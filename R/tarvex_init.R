#' A starting state of the sampler
#'
#' Builds a complete, valid state of the model for the given data: copy
#' numbers `L`, variant copies `Z`, weights `theta`, background factor `p0`,
#' copy-number probabilities `pi` and depth parameters `phi`, together with
#' the arrays that follow from them (`w`, `M`, `p`, `L_count`).  The sampler
#' never recomputes those derived arrays, so they are formed here exactly as
#' the library's own transforms form them, sum by sum in the same order.
#'
#' Column 1 of `L` and `Z` is the background population, fixed at copy
#' number 2 with both copies counted; columns 2 to `C` are the subclones.
#' Entries that are not given start as follows: every subclone copy number at
#' 2; each subclone's variant copies drawn from a binomial distribution on
#' 0..2 whose probability is twice the locus's pooled variant-read fraction
#' (kept within 0.05 and 0.95), so that the subclones start apart; equal
#' weights; `p0 = 0.05`; `pi` and `phi` at their conditional means given the
#' rest.  Only the draw of `Z` uses R's random-number generator.
#'
#' @param data Counts from [tarvex_data()], or a list with matrices `N`, `n`
#'   and optionally `depth_scale` (as [read_vcf_counts()] and
#'   [simulate_tarvex()] return).
#' @param C Number of columns, the background column included (so `C - 1`
#'   subclones); at least 1.
#' @param Q Largest copy number, at least 2.
#' @param hyper Hyperparameters from [tarvex_hyper()], or a list of arguments
#'   for it; `NULL` for the defaults.
#' @param L,Z Optional starting copy numbers and variant copies, `S x C`
#'   matrices of whole numbers with `0 <= Z <= L <= Q` and column 1 equal to 2.
#' @param theta Optional positive starting weights, a `T x C` matrix.
#' @param p0 Optional starting background factor in (0, 1).
#' @param pi Optional copy-number probabilities, a `C x (Q + 1)` matrix whose
#'   rows sum to 1 and whose first row is the point mass at copy number 2.
#' @param phi Optional positive depth parameters, one per sample.
#' @return A list of class `tarvex_state`: the state arrays as double
#'   matrices, the dimensions `S`, `T`, `C`, `Q` and the hyperparameters.
#' @examples
#' sim <- simulate_tarvex(S = 20, T = 2, C = 3, seed = 1)
#' st <- tarvex_init(sim, C = 3)
#' st$w
#' @export
tarvex_init <- function(data, C, Q = 4, hyper = NULL, L = NULL, Z = NULL,
                        theta = NULL, p0 = NULL, pi = NULL, phi = NULL) {
  call <- rlang::current_env()
  data <- as_tarvex_data(data, call)
  C <- check_whole(C, "C", min = 1, call = call)
  Q <- check_whole(Q, "Q", min = 2, call = call)
  hyper <- as_tarvex_hyper(hyper, Q, call)
  S <- data$S
  T <- data$T
  check_size(as.double(S) * C, "C", call)

  L <- if (is.null(L)) {
    matrix(2, S, C)
  } else {
    check_state_matrix(L, "L", S, C, 0, Q, call)
  }
  Z <- if (is.null(Z)) {
    start_Z(data, L)
  } else {
    check_state_matrix(Z, "Z", S, C, 0, Q, call)
  }
  if (any(Z > L)) input_error("Z", "must not exceed `L` in any entry.", call)

  theta <- if (is.null(theta)) {
    matrix(1, T, C)
  } else {
    if (!is.matrix(theta) || !identical(dim(theta), c(T, C))) {
      input_error("theta", sprintf("must be a %d x %d matrix (samples x columns).", T, C), call)
    }
    check_positive(as.vector(theta), "theta", len = T * C, call = call)
    storage.mode(theta) <- "double"
    check_weight_sums(theta, "theta", call)
  }
  dimnames(theta) <- NULL
  p0 <- if (is.null(p0)) 0.05 else check_open_unit(p0, "p0", call)

  Mp <- native_derived(theta, p0, L, Z, Q)
  w <- Mp$w
  L_count <- Mp$L_count

  pi <- if (is.null(pi)) start_pi(L_count, S, hyper) else check_pi(pi, C, Q, call)
  phi <- if (is.null(phi)) {
    start_phi(data, Mp$M, hyper)
  } else {
    check_positive(phi, "phi", len = T, call = call)
  }

  structure(list(L = L, Z = Z, theta = theta, w = w, M = Mp$M, p = Mp$p,
                 p0 = p0, pi = pi, phi = phi, L_count = L_count,
                 S = S, T = T, C = C, Q = Q, hyper = hyper),
            class = "tarvex_state")
}

check_pi <- function(pi, C, Q, call) {
  if (!is.matrix(pi) || !is.numeric(pi) || !identical(dim(pi), c(C, Q + 1L))) {
    input_error("pi", sprintf("must be a numeric %d x %d matrix.", C, Q + 1L), call)
  }
  if (anyNA(pi) || any(pi < 0) || any(abs(rowSums(pi) - 1) > 1e-8)) {
    input_error("pi", "must hold probabilities whose rows sum to 1.", call)
  }
  if (pi[1, 3] != 1) {
    input_error("pi", "must have the point mass at copy number 2 in row 1, the background.", call)
  }
  storage.mode(pi) <- "double"
  dimnames(pi) <- NULL
  pi
}

# Variant copies that start the subclones apart: binomial on 0..L with twice
# the locus's pooled variant-read fraction.
start_Z <- function(data, L) {
  S <- nrow(L)
  C <- ncol(L)
  tot <- rowSums(data$N)
  vaf <- ifelse(tot > 0, rowSums(data$n) / pmax(tot, 1), 0)
  prob <- pmin(pmax(2 * vaf, 0.05), 0.95)
  Z <- matrix(2, S, C)
  for (c in seq_len(C)[-1L]) Z[, c] <- stats::rbinom(S, L[, c], prob)
  storage.mode(Z) <- "double"
  Z
}

# pi at the mean of its conditional given the tallies: a Beta mean for copy
# number 2 and a Dirichlet mean for the rest of the mass.
start_pi <- function(L_count, S, hyper) {
  C <- nrow(L_count)
  Q <- ncol(L_count) - 1L
  pi <- matrix(0, C, Q + 1L)
  pi[1, 3] <- 1
  others <- setdiff(seq_len(Q + 1L), 3L)
  for (c in seq_len(C)[-1L]) {
    p2 <- (L_count[c, 3] + hyper$pi_b) / (S + hyper$pi_a + hyper$pi_b)
    g <- hyper$pi_dir + L_count[c, others]
    pi[c, 3] <- p2
    pi[c, others] <- g / sum(g) * (1 - p2)
  }
  pi
}

# phi at the mean of its Gamma conditional given M.
start_phi <- function(data, M, hyper) {
  D <- colSums(M * data$depth_scale)
  unname((data$N_sum + hyper$phi_a) / (0.5 * D + hyper$phi_b))
}
