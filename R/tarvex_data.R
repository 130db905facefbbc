#' Read-count data for the sampler
#'
#' Checks a pair of count matrices and bundles them, with the per-cell depth
#' multipliers, into the form that [tarvex_init()] and [tarvex_sample()]
#' read.
#'
#' The counts may also come as one long table, the tidy form that many
#' pipelines write: one row per variant and sample, with the columns
#' `mutation_id`, `sample_id`, `ref_counts` and `alt_counts` (see
#' [read_counts_table()]).  Every variant must have one row for every
#' sample.  The variants and samples keep the order in which they first
#' appear, the mutation ids become the row names (the variant keys), and
#' `N = ref_counts + alt_counts`, `n = alt_counts`.
#'
#' @param N Total read counts, a matrix with one row per locus and one column
#'   per sample: whole, non-negative numbers.  Or a long table of counts
#'   (a data frame, see above), with `n` left out.
#' @param n Variant read counts, the same shape as `N`, with `n <= N`.  When
#'   both `N` and `n` name their rows (loci) or columns (samples), they are
#'   paired by name and `n` is put in the order of `N`; names that only one
#'   of them has, and a name given twice, are an error.
#' @param depth_scale Positive multipliers of the expected total count of each
#'   cell: a matrix of the shape of `N`, or one number for every cell; or
#'   `"data"` (the default), a per-locus scale taken from the data (see
#'   below); or `"none"`, 1 for every cell.  The expected total count of
#'   cell (s, t) is `0.5 * phi[t] * depth_scale[s, t] * M[s, t]`.  A matrix
#'   with dimnames is paired with `N` by name as `n` is.
#' @param normal_depth Optional total read counts of a matched normal, one
#'   per locus (the `normal_depth` of [read_vcf_counts()]), from which
#'   `depth_scale = "data"` takes the scale.
#'
#' @section The depth scale from the data:
#' Real depth varies from locus to locus far beyond what the counting noise
#' gives (amplicon or capture efficiency), and a model without a per-locus
#' scale explains that variation by copy numbers.  With `depth_scale =
#' "data"` the raw ratio of locus s is, when a matched normal's depths are
#' given, `r[s] = (normal_depth[s] + 0.5) / mean(normal_depth + 0.5)` (the
#' normal has two copies everywhere, so its depth is the efficiency and
#' counting noise); otherwise the locus's depth relative to each sample's
#' mean depth, averaged over the samples, `r[s] = mean_t((N[s, t] + 0.5) /
#' mean_s(N[, t] + 0.5))`.  The counting noise of the ratios is not
#' efficiency, so the ratios are shrunk towards 1 by the share of their
#' variance over the loci that the counting noise leaves unexplained:
#' `scale[s] = 1 + k (r[s] - 1)` with `k = max(0, 1 - mean(v) / var(r))`,
#' `v[s]` the Poisson variance of `r[s]`; the scale is then divided by its
#' mean.  A normal of 100 reads at loci of equal efficiency thus gives a
#' scale near 1 rather than a 10% noise on every locus, while an efficiency
#' with a coefficient of variation of 0.3 is kept almost whole.  The same
#' scale serves every sample.  Without a normal, the scale also takes up
#' the part of a copy-number change that all samples share, so the copy
#' numbers are then read from the allele fractions and from the differences
#' between samples.
#' `x$depth_source` says which rule made the scale: `"normal"`,
#' `"samples"`, `"none"` or `"given"`; [tarvex_sample()] and
#' [tarvex_select()] say which in a message (class `"tarvex_depth_message"`)
#' unless it was given.
#' @param variants Optional data frame describing the loci, one row per row
#'   of `N` (as [read_vcf_counts()] returns it); kept as it is.
#' @return A list of class `tarvex_data` with `N`, `n`, `depth_scale` (all
#'   double matrices, the rows named by the variant keys when `N` has row
#'   names), `N_sum` (the column sums of `N`, which the depth update reads),
#'   the dimensions `S` and `T`, and `variants` (`NULL` when not given).
#' @examples
#' d <- tarvex_data(N = matrix(c(30, 41, 25, 38), 2), n = matrix(c(12, 0, 9, 3), 2))
#' d$N_sum
#' long <- data.frame(mutation_id = c("m1", "m1", "m2", "m2"),
#'                    sample_id = c("s1", "s2", "s1", "s2"),
#'                    ref_counts = c(18, 16, 41, 35), alt_counts = c(12, 9, 0, 3))
#' tarvex_data(long)$N
#' @export
tarvex_data <- function(N, n, depth_scale = "data", variants = NULL, normal_depth = NULL) {
  call <- rlang::current_env()
  if (missing(n) && is.data.frame(N) && all(long_count_columns %in% names(N))) {
    wide <- long_counts_to_matrices(N, call)
    N <- wide$N
    n <- wide$n
  } else if (missing(n)) {
    input_error("n", "is missing; give `N` and `n` as matrices, or one long table with columns mutation_id, sample_id, ref_counts, alt_counts as `N`.", call)
  }
  N <- check_count_matrix(N, "N", call)
  n <- check_count_matrix(n, "n", call)
  check_same_dim(n, N, "n", "N", call)
  # Rows and columns are paired by name when both matrices name them, by
  # position otherwise.
  check_unique_names(rownames(N), "N", "locus", call)
  check_unique_names(colnames(N), "N", "sample", call)
  n <- align_dimnames(n, N, "n", "N", call)
  if (nrow(N) < 1L) input_error("N", "must have at least one locus (row).", call)
  if (ncol(N) < 1L) input_error("N", "must have at least one sample (column).", call)
  check_size(length(N), "N", call)
  if (any(n > N)) {
    bad <- which(n > N, arr.ind = TRUE)[1, ]
    input_error("n", sprintf("must not exceed `N` (locus %d, sample %d: n = %s > N = %s).",
                             bad[1], bad[2], format(n[bad[1], bad[2]]),
                             format(N[bad[1], bad[2]])), call)
  }
  depth_source <- "given"
  if (is.character(depth_scale)) {
    depth_source <- check_choice(depth_scale, c("data", "none"), "depth_scale", call)
    if (depth_source == "data") {
      depth_source <- if (is.null(normal_depth)) "samples" else "normal"
      depth_scale <- depth_scale_from_data(N, normal_depth, call)
    } else {
      depth_scale <- 1
    }
  }
  if (is.numeric(depth_scale) && is.null(dim(depth_scale)) && length(depth_scale) == 1L) {
    depth_scale <- matrix(depth_scale, nrow(N), ncol(N))
  }
  if (is.data.frame(depth_scale)) depth_scale <- as.matrix(depth_scale)
  if (!is.matrix(depth_scale) || !is.numeric(depth_scale)) {
    input_error("depth_scale", "must be one positive number or a numeric matrix.", call)
  }
  check_same_dim(depth_scale, N, "depth_scale", "N", call)
  depth_scale <- align_dimnames(depth_scale, N, "depth_scale", "N", call)
  if (anyNA(depth_scale) || !all(is.finite(depth_scale)) || any(depth_scale <= 0)) {
    input_error("depth_scale", "must be positive and finite, with no NA.", call)
  }
  storage.mode(depth_scale) <- "double"
  if (!is.null(variants) && (!is.data.frame(variants) || nrow(variants) != nrow(N))) {
    input_error("variants", sprintf("must be NULL or a data frame with one row per locus (%d).",
                                    nrow(N)), call)
  }
  samples <- colnames(N) %||% colnames(n) %||% paste0("sample", seq_len(ncol(N)))
  dimnames(N) <- dimnames(n) <- dimnames(depth_scale) <-
    list(rownames(N) %||% rownames(n), samples)
  structure(list(N = N, n = n, depth_scale = depth_scale,
                 N_sum = unname(colSums(N)), S = nrow(N), T = ncol(N),
                 variants = variants, depth_source = depth_source),
            class = "tarvex_data")
}

# The per-locus depth scale of `depth_scale = "data"` (see ?tarvex_data), an
# S x T matrix with the same value in every sample and mean 1 over loci.
# The half read keeps loci with no reads at a small positive scale.
depth_scale_from_data <- function(N, normal_depth, call) {
  N <- as.matrix(N)
  if (!is.null(normal_depth)) {
    d <- as.double(normal_depth)
    if (length(d) != nrow(N) || anyNA(d) || any(!is.finite(d)) || any(d < 0)) {
      input_error("normal_depth", sprintf("must be %d non-negative counts, one per locus.", nrow(N)), call)
    }
    m <- mean(d + 0.5)
    r <- (d + 0.5) / m
    v <- (d + 0.5) / m^2
  } else {
    x <- N + 0.5
    m <- colMeans(x)
    r <- rowMeans(sweep(x, 2L, m, `/`))
    v <- rowSums(sweep(x, 2L, m^2, `/`)) / ncol(x)^2
  }
  k <- if (length(r) > 1L && stats::var(r) > 0) max(0, 1 - mean(v) / stats::var(r)) else 0
  s <- 1 + k * (r - 1)
  matrix(s / mean(s), nrow(N), ncol(N))
}

# One line that says which depth scale a fit uses, when it was not given.
inform_depth_scale <- function(data) {
  src <- data$depth_source %||% "given"
  if (src == "given") return(invisible())
  d <- data$depth_scale[, 1L]
  txt <- switch(src,
    normal = "Depth scale: from the matched normal's depth at each locus",
    samples = sprintf("Depth scale: from each locus's depth across the %d sample%s", data$T,
                      if (data$T == 1L) "" else "s"),
    none = "Depth scale: none (`depth_scale = \"none\"`)",
    given = "Depth scale: as given")
  if (src %in% c("normal", "samples")) {
    txt <- sprintf("%s (%.2f to %.2f, coefficient of variation %.2f; `depth_scale = \"none\"` switches it off).",
                   txt, min(d), max(d), stats::sd(d) / mean(d))
  } else {
    txt <- paste0(txt, ".")
  }
  cli::cli_inform(txt, class = "tarvex_depth_message")
}

long_count_columns <- c("mutation_id", "sample_id", "ref_counts", "alt_counts")

# The matrices of a long table of counts: one row per (mutation, sample).
long_counts_to_matrices <- function(x, call) {
  for (col in long_count_columns[3:4]) {
    v <- x[[col]]
    if (!is.numeric(v) || anyNA(v) || any(!is.finite(v)) || any(v < 0) || any(v != floor(v))) {
      input_error("N", sprintf("column `%s` must hold whole, non-negative numbers with no NA.", col), call)
    }
  }
  ids <- x$mutation_id
  smp <- x$sample_id
  if (anyNA(ids) || anyNA(smp)) input_error("N", "columns `mutation_id` and `sample_id` must not hold NA.", call)
  ids <- as.character(ids)
  smp <- as.character(smp)
  loci <- unique(ids)
  samples <- unique(smp)
  if (!length(loci)) input_error("N", "is a long table with no rows.", call)
  i <- match(ids, loci)
  j <- match(smp, samples)
  cell <- i + length(loci) * (j - 1L)
  if (anyDuplicated(cell)) {
    k <- which(duplicated(cell))[1]
    input_error("N", sprintf("has more than one row for mutation '%s' in sample '%s'.", ids[k], smp[k]), call)
  }
  if (length(cell) != length(loci) * length(samples)) {
    have <- matrix(FALSE, length(loci), length(samples))
    have[cell] <- TRUE
    k <- which(!have, arr.ind = TRUE)[1, ]
    input_error("N", sprintf("has no row for mutation '%s' in sample '%s'; every mutation needs a row in every sample.",
                             loci[k[1]], samples[k[2]]), call)
  }
  N <- n <- matrix(0, length(loci), length(samples), dimnames = list(loci, samples))
  N[cell] <- as.double(x$ref_counts) + as.double(x$alt_counts)
  n[cell] <- as.double(x$alt_counts)
  list(N = N, n = n)
}

# Turns what a user hands to tarvex_init() or tarvex_sample() into checked
# data: a tarvex_data object as it is, a long table of counts, or any list
# with N, n and optionally depth_scale and variants (read_vcf_counts() and
# simulate_tarvex() return such lists).
as_tarvex_data <- function(data, call = rlang::caller_env()) {
  if (inherits(data, "tarvex_data")) return(check_data_object(data, call))
  if (is.data.frame(data) && all(long_count_columns %in% names(data))) {
    return(tarvex_data(data))
  }
  if (!is.list(data) || is.null(data[["N"]]) || is.null(data[["n"]])) {
    input_error("data", "must be a list with count matrices `N` and `n`.", call)
  }
  tarvex_data(data[["N"]], data[["n"]], data[["depth_scale"]] %||% "data",
              variants = data[["variants"]], normal_depth = data[["normal_depth"]])
}
