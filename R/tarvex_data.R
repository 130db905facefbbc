#' Read-count data for the sampler
#'
#' Checks a pair of count matrices and bundles them, with the per-cell depth
#' multipliers, into the form that [tarvex_init()] and [tarvex_sample()]
#' read.
#'
#' @param N Total read counts, a matrix with one row per locus and one column
#'   per sample: whole, non-negative numbers.
#' @param n Variant read counts, the same shape as `N`, with `n <= N`.
#' @param depth_scale Positive multipliers of the expected total count of each
#'   cell: a matrix of the shape of `N`, or one number for every cell.  The
#'   expected total count of cell (s, t) is `0.5 * phi[t] * depth_scale[s, t] *
#'   M[s, t]`.
#' @return A list of class `tarvex_data` with `N`, `n`, `depth_scale` (all
#'   double matrices), `N_sum` (the column sums of `N`, which the depth update
#'   reads) and the dimensions `S` and `T`.
#' @examples
#' d <- tarvex_data(N = matrix(c(30, 41, 25, 38), 2), n = matrix(c(12, 0, 9, 3), 2))
#' d$N_sum
#' @export
tarvex_data <- function(N, n, depth_scale = 1) {
  call <- rlang::current_env()
  N <- check_count_matrix(N, "N", call)
  n <- check_count_matrix(n, "n", call)
  check_same_dim(n, N, "n", "N", call)
  if (nrow(N) < 1L) input_error("N", "must have at least one locus (row).", call)
  if (ncol(N) < 1L) input_error("N", "must have at least one sample (column).", call)
  check_size(length(N), "N", call)
  if (any(n > N)) {
    bad <- which(n > N, arr.ind = TRUE)[1, ]
    input_error("n", sprintf("must not exceed `N` (locus %d, sample %d: n = %s > N = %s).",
                             bad[1], bad[2], format(n[bad[1], bad[2]]),
                             format(N[bad[1], bad[2]])), call)
  }
  if (is.numeric(depth_scale) && is.null(dim(depth_scale)) && length(depth_scale) == 1L) {
    depth_scale <- matrix(depth_scale, nrow(N), ncol(N))
  }
  if (is.data.frame(depth_scale)) depth_scale <- as.matrix(depth_scale)
  if (!is.matrix(depth_scale) || !is.numeric(depth_scale)) {
    input_error("depth_scale", "must be one positive number or a numeric matrix.", call)
  }
  check_same_dim(depth_scale, N, "depth_scale", "N", call)
  if (anyNA(depth_scale) || !all(is.finite(depth_scale)) || any(depth_scale <= 0)) {
    input_error("depth_scale", "must be positive and finite, with no NA.", call)
  }
  storage.mode(depth_scale) <- "double"
  samples <- colnames(N) %||% colnames(n) %||% paste0("sample", seq_len(ncol(N)))
  dimnames(N) <- dimnames(n) <- dimnames(depth_scale) <- list(rownames(N), samples)
  structure(list(N = N, n = n, depth_scale = depth_scale,
                 N_sum = unname(colSums(N)), S = nrow(N), T = ncol(N)),
            class = "tarvex_data")
}

# Turns what a user hands to tarvex_init() or tarvex_sample() into checked
# data: a tarvex_data object as it is, or any list with N, n and optionally
# depth_scale (read_vcf_counts() and simulate_tarvex() return such lists).
as_tarvex_data <- function(data, call = rlang::caller_env()) {
  if (inherits(data, "tarvex_data")) return(data)
  if (!is.list(data) || is.null(data$N) || is.null(data$n)) {
    input_error("data", "must be a list with count matrices `N` and `n`.", call)
  }
  tarvex_data(data$N, data$n, data$depth_scale %||% 1)
}
