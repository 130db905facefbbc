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
#' "data"` and a matched normal's depths, the scale of a locus is its
#' efficiency estimated from the normal and the samples together.  The
#' normal has two copies everywhere, so its depth is efficiency and counting
#' noise (a coefficient of variation of 0.1 at 100 reads); the samples'
#' depths carry the same efficiency, with far less counting noise when they
#' are deep, but also every copy-number change.  Each locus gets a
#' probability that its depth in the samples agrees with the normal's (no
#' copy-number change), from a mixture of the two kinds fitted over the
#' loci: from the difference of its log depth in the samples and in the
#' normal, and, with several samples, from how its depth differs between
#' the samples (a subclone's copy-number change moves the depth of each
#' sample by that subclone's share in it, the efficiency moves all alike).
#' A locus where the normal has no read keeps the scale 1, and the others
#' are estimated without it.
#' Where the samples agree with the normal, the scale combines the two log
#' depths by their precision; where they do not, it is the normal's alone,
#' so that the copy-number change stays for the sampler to see.  Both are
#' shrunk towards 1 by the loci's spread of efficiency (the variance of the
#' normal's log depths less their counting noise), and the scale is 1
#' everywhere when the normal's depths vary no more than counting gives.
#' Without a normal, the raw ratio of locus s is the locus's depth relative
#' to each sample's mean depth, averaged over the samples, `r[s] =
#' mean_t((N[s, t] + 0.5) / mean_s(N[, t] + 0.5))`.  The counting noise of
#' the ratios is not efficiency, so the ratios are shrunk towards 1 by the
#' share of their variance over the loci that the counting noise leaves
#' unexplained: `scale[s] = 1 + k (r[s] - 1)` with `k = max(0, 1 - mean(v)
#' / var(r))`, `v[s]` the Poisson variance of `r[s]`.  Either scale is
#' divided by its mean and serves every sample.  Without a normal, the
#' scale also takes up the part of a copy-number change that all samples
#' share, so the copy numbers are then read from the allele fractions and
#' from the differences between samples.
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
    s <- depth_scale_normal_samples(N, d)
    return(matrix(s / mean(s), nrow(N), ncol(N)))
  }
  x <- N + 0.5
  m <- colMeans(x)
  r <- rowMeans(sweep(x, 2L, m, `/`))
  v <- rowSums(sweep(x, 2L, m^2, `/`)) / ncol(x)^2
  k <- if (length(r) > 1L && stats::var(r) > 0) max(0, 1 - mean(v) / stats::var(r)) else 0
  s <- 1 + k * (r - 1)
  matrix(s / mean(s), nrow(N), ncol(N))
}

# The scale from a matched normal's depths d and the samples' depths N
# together, one value per locus (not yet divided by its mean).
#
# On the log scale, let e[s] be the efficiency of locus s (centred over the
# loci, spread tau2 across them) and write, with the half read,
#   a[s]     = log(d[s] + 0.5), centred:         a[s] ~ N(e[s], vn[s]),
#   b[s, t]  = log((N[s, t] + 0.5) / m[t]),      m[t] the sample's mean,
#   b[s]     = log(sum_t (N[s, t] + 0.5) / m[t]), centred: the pooled
#              samples, counting variance vt[s] (the delta method:
#              sum_t x / m[t]^2 over (sum_t x / m[t])^2, x = N + 0.5),
# vn[s] = 1 / (d[s] + 0.5) the normal's counting variance.  The normal has
# two copies everywhere, so a[s] is efficiency plus counting noise; the
# samples' b[s] is efficiency plus counting noise plus g[s] = log(M / 2),
# the copy-number change, which the sampler must see.  A normal of depth
# 100 has vn = 0.01 (a coefficient of variation of 0.1), thirty times the
# counting variance of a tumour pooled over 3 samples of depth 1000 (vt =
# 0.0003): a scale from the normal alone hands that noise to the sampler as
# copy number, one from the samples alone hides every copy-number change.
#
# Two kinds of loci: "flat" ones (g = 0 in every sample), with probability
# 1 - q, and "moved" ones.  On a flat locus the difference y[s] = b[s] -
# a[s] is N(mu, vn + vt) (mu an offset of the samples' centring), and the
# deviations between samples dev[s, t] = b[s, t] - mean_t b[s, t] - c[t]
# are N(0, f v[s, t]), v[s, t] = 1 / (N[s, t] + 0.5), f = (T - 1) / T, free
# of the efficiency and of the normal's noise; on a moved locus y is
# N(mu1, vn + vt + s2) (gains and losses need not balance) and the
# deviations have the extra variance h (a subclone's copy number moves the
# depth of each sample by its own share).  Expectation-maximisation over
# the loci fits q, mu, mu1, s2, c and h and gives every locus
# its probability w[s] of being flat.  Given the kind, with the prior e ~
# N(0, tau2), the posterior mean of e[s] is
#   flat:  (a / vn + (b - mu) / vt) / (1 / tau2 + 1 / vn + 1 / vt),
#   moved: (a / vn) / (1 / tau2 + 1 / vn),
# the normal and the samples combined by their precision on a flat locus,
# the normal alone on a moved one (there the samples' depth is copy number,
# which the sampler reads; the scale must not take it up).  The scale is
# exp(w m_flat + (1 - w) m_moved).  tau2 is the normal's variance over the
# loci less its counting noise and less twice the standard error of that
# variance under counting noise alone, var(a) - mean(vn) (1 + 2 sqrt(2 /
# (S - 1))), at least 0: a spread that counting noise could give is not
# taken for efficiency (else, at tau2 near vt, the flat loci would take the
# samples' own counting noise and part of their copy-number changes).  With
# tau2 = 0 every locus gets the scale 1, as with fewer than two loci.  An
# efficiency with a coefficient of variation of 0.3 (tau2 = 0.09) loses
# 0.003 of it with 100 loci.  With one sample the deviations between samples are
# not there and y alone tells the kinds apart.
#
# A locus where the normal has no read says nothing of its efficiency (the
# normal was not sequenced there); its log depth of the half read would
# read as an efficiency far below every other and widen tau2 for all of
# them.  Such loci keep the scale 1 and the others are estimated without
# them.
depth_scale_normal_samples <- function(N, d) {
  S <- nrow(N)
  T <- ncol(N)
  seen <- d > 0
  if (!all(seen)) {
    s <- rep(1, S)
    if (any(seen)) s[seen] <- depth_scale_normal_samples(N[seen, , drop = FALSE], d[seen])
    return(s)
  }
  a <- log(d + 0.5)
  a <- a - mean(a)
  vn <- 1 / (d + 0.5)
  tau2 <- if (S > 1L) max(0, stats::var(a) - mean(vn) * (1 + 2 * sqrt(2 / (S - 1)))) else 0
  if (!(tau2 > 0)) return(rep(1, S))
  x <- N + 0.5
  m <- colMeans(x)
  rel <- sweep(x, 2L, m, `/`)
  b <- log(rowSums(rel))
  b <- b - mean(b)
  vt <- rowSums(sweep(x, 2L, m^2, `/`)) / rowSums(rel)^2
  y <- b - a
  v0 <- vn + vt
  mu <- mu1 <- stats::median(y)
  q <- 0.5
  s2 <- max(stats::var(y) - mean(v0), mean(v0))
  if (T > 1L) {
    bt <- log(rel)
    dev0 <- bt - rowMeans(bt)
    fv <- (T - 1) / T / x
    ct <- rep(0, T)
    h <- mean(fv)
  }
  # The log-densities of the two kinds, their common constants dropped.
  lnorm <- function(x, v) -0.5 * (log(v) + x^2 / v)
  w <- rep(1 - q, S)
  for (it in seq_len(100L)) {
    l01 <- log(1 - q) - log(q) + lnorm(y - mu, v0) - lnorm(y - mu1, v0 + s2)
    if (T > 1L) {
      dev <- sweep(dev0, 2L, ct)
      l01 <- l01 + rowSums(lnorm(dev, fv) - lnorm(dev, fv + h))
    }
    w_old <- w
    w <- stats::plogis(l01)
    if (sum(w) < 1e-6) break
    q <- min(max(1 - mean(w), 1e-3), 1 - 1e-3)
    mu <- sum(w * y / v0) / sum(w / v0)
    if (sum(1 - w) > 1e-6) mu1 <- sum((1 - w) * y / (v0 + s2)) / sum((1 - w) / (v0 + s2))
    s2 <- max(sum((1 - w) * ((y - mu1)^2 - v0)) / max(sum(1 - w), 1e-9), 1e-6)
    if (T > 1L) {
      ct <- colSums(w * dev0 / fv) / colSums(w / fv)
      dd <- sweep(dev0, 2L, ct)
      h <- max(sum((1 - w) * (dd^2 - fv)) / max(T * sum(1 - w), 1e-9), 1e-6)
    }
    if (max(abs(w - w_old)) < 1e-6) break
  }
  m_flat <- (a / vn + (b - mu) / vt) / (1 / tau2 + 1 / vn + 1 / vt)
  m_moved <- (a / vn) / (1 / tau2 + 1 / vn)
  exp(w * m_flat + (1 - w) * m_moved)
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
  if (src %in% c("normal", "samples") && all(d == 1)) {
    # The depths vary no more than counting noise would make them: the scale
    # takes none of that for efficiency, and says so rather than "1 to 1".
    txt <- sprintf("%s: %s no more than counting noise allows, so every locus keeps scale 1.",
                   txt, if (src == "normal") "the normal's depth varies" else "their depths vary")
  } else if (src %in% c("normal", "samples")) {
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
  out <- tarvex_data(data[["N"]], data[["n"]], data[["depth_scale"]] %||% "data",
                     variants = data[["variants"]], normal_depth = data[["normal_depth"]])
  out$reading <- reading_of(data)
  out
}

# What read_vcf_counts() read and left out, kept with the data so that the
# fit and its report can say it: the records read, the form of the counts
# and the drops by reason.  NULL for counts from anywhere else.
reading_of <- function(data) {
  dropped <- data[["dropped"]]
  records <- data[["records"]]
  ok <- is.data.frame(dropped) && all(c("reason", "count") %in% names(dropped)) &&
    is.numeric(records) && length(records) == 1L && !is.na(records)
  if (!ok) return(NULL)
  list(records = records, alleles = data[["alleles"]], source = data[["source"]],
       dropped = dropped[dropped$count > 0, c("reason", "count"), drop = FALSE])
}
