#' The variant table of a fit
#'
#' One row per variant, in the order of the data (the reader's order for
#' counts from a VCF file), with what the posterior says about it: which
#' subclones carry it, its copy numbers and variant copies, the share of
#' tumour cells that carry it in every sample, and how well the model
#' predicts its reads.
#'
#' The cancer cell fraction of a variant in sample `t` is, in each kept
#' draw, `sum(w[t, c])` over the subclones `c >= 1` that carry it (`Z > 0`)
#' divided by `sum(w[t, c])` over all subclones `c >= 1`: the share of the
#' tumour cells, the background left out, that carry the variant.  Its
#' posterior mean is exact (summed draw by draw as the chain runs).  Its
#' interval is formed from how often the variant was carried by each set of
#' subclones and from the kept draws of `w`, as the mixture over the sets of
#' the fraction each set has under the draws of `w`; that takes the set of
#' one variant and the weights as independent given the data, which holds
#' closely when the weights rest on many variants, and it keeps the memory
#' of a fit proportional to variants x samples, whatever the number of
#' draws.  Where the carrying set changes between draws the mixture has
#' parts far apart (a share of one subclone, and 1 where every subclone
#' carries it), and the mean can lie outside the central interval: with
#' 5% of draws at 1 and the rest near 0.35, the mean is about 0.38 and the
#' 90% interval ends below it.  `carry_prob_*` says how often each
#' subclone carries the variant.
#'
#' @param fit A `tarvex_fit` from [tarvex_sample()].
#' @param level Probability of the central intervals.
#' @param x A `tarvex_fit`.
#' @param row.names,optional Unused (the rows are the variants, named by key
#'   in the `key` column).
#' @param ... Passed from `as.data.frame()` to `tarvex_variants()`
#'   (`level`).
#' @return A data frame, one row per variant:
#'   \describe{
#'     \item{`key`}{the variant's key (`CHROM:POS:REF:ALT` for counts read
#'       from a VCF file, else the row names of the counts or `locus1`, ...);}
#'     \item{`chrom`, `pos`, `ref`, `alt`}{where the variant is, when known;}
#'     \item{`carrying_set`}{the subclones that carry the variant with
#'       posterior probability above one half, as `S1+S3` (subclones 1 and 3),
#'       or `none`;}
#'     \item{`carry_prob_subclone<c>`}{the posterior probability that
#'       subclone `c` carries the variant (`Z > 0`);}
#'     \item{`L_subclone<c>`, `L_prob_subclone<c>`}{the most probable copy
#'       number of the locus in subclone `c`, and its posterior probability;}
#'     \item{`Z_subclone<c>`, `Z_prob_subclone<c>`}{the same for the number of
#'       variant copies;}
#'     \item{`ccf_mean_<sample>`, `ccf_lower<L>_<sample>`,
#'       `ccf_upper<L>_<sample>`}{the cancer cell fraction in each sample:
#'       posterior mean and the ends of the `L`% interval;}
#'     \item{`vaf_<sample>`, `vaf_pred_<sample>`, `depth_<sample>`}{the
#'       observed variant allele fraction `n / N` (`NA` without reads), its
#'       posterior predictive mean, and the total count `N` (the reads as
#'       read, also when the chains fitted effective counts);}
#'     \item{`loglik`}{the posterior mean log-likelihood of the variant's
#'       counts in all samples, a true log-probability (every constant
#'       included), of the counts the fit was made on: the effective counts
#'       of a fit with `overdispersion`, where the depth and VAF columns
#'       are the reads as read.}
#'   }
#'   The background (normal) cells have two copies and no variant copy; they
#'   appear here only through the denominators.  The level is kept as the
#'   attribute `"level"`.
#' @examples
#' sim <- simulate_tarvex(S = 30, T = 2, C = 3, seed = 1)
#' fit <- tarvex_sample(sim, C = 3, n_iter = 100, burn = 100, seed = 2,
#'                      progress = FALSE)
#' v <- tarvex_variants(fit)
#' head(v[, c("key", "carrying_set", "ccf_mean_sample1", "ccf_lower90_sample1",
#'            "ccf_upper90_sample1")])
#' @export
tarvex_variants <- function(fit, level = 0.9) {
  call <- rlang::current_env()
  check_fit(fit, call)
  level <- check_level(level, call)
  tally <- fit$variant_tally
  if (is.null(tally)) {
    input_error("fit", "holds no per-variant sums (it kept no draw).", call)
  }
  S <- nrow(fit$Z_mode)
  C <- fit$settings$C
  K <- C - 1L
  samples <- fit$samples
  sub <- column_names(C)[-1L]
  out <- variant_columns(fit)

  carry <- 1 - fit$Z_prob[, -1L, 1L, drop = FALSE]
  dim(carry) <- c(S, K)
  in_set <- carry > 0.5
  code <- if (K > 0L) drop(in_set %*% 2^(seq_len(K) - 1L)) else numeric(S)
  out$carrying_set <- set_labels(code, K)
  cols <- list()
  for (c in seq_len(K)) cols[[paste0("carry_prob_", sub[c])]] <- carry[, c]
  mode_prob <- function(mode, prob, c) prob[cbind(seq_len(S), c + 1L, mode[, c + 1L] + 1L)]
  for (c in seq_len(K)) {
    cols[[paste0("L_", sub[c])]] <- as.integer(fit$L_mode[, c + 1L])
    cols[[paste0("L_prob_", sub[c])]] <- mode_prob(fit$L_mode, fit$L_prob, c)
    cols[[paste0("Z_", sub[c])]] <- as.integer(fit$Z_mode[, c + 1L])
    cols[[paste0("Z_prob_", sub[c])]] <- mode_prob(fit$Z_mode, fit$Z_prob, c)
  }

  nd <- tally$n
  lv <- level_label(level)
  ends <- ccf_intervals(tally, weight_draws(fit), c((1 - level) / 2, (1 + level) / 2))
  # The reads as read (fitted as effective counts or not).
  reads <- fit$data$reads %||% fit$data
  N <- unname(reads$N)
  n <- unname(reads$n)
  for (t in seq_along(samples)) {
    nm <- samples[t]
    cols[[paste0("ccf_mean_", nm)]] <- if (K > 0L) tally$ccf[, t] / nd else rep(NA_real_, S)
    cols[[paste0("ccf_lower", lv, "_", nm)]] <- ends[[1]][, t]
    cols[[paste0("ccf_upper", lv, "_", nm)]] <- ends[[2]][, t]
    cols[[paste0("vaf_", nm)]] <- ifelse(N[, t] > 0, n[, t] / N[, t], NA_real_)
    cols[[paste0("vaf_pred_", nm)]] <- tally$p[, t] / nd
    cols[[paste0("depth_", nm)]] <- N[, t]
  }
  cols$loglik <- locus_loglik(tally, fit$data)
  out <- cbind(out, as.data.frame(cols, optional = TRUE, stringsAsFactors = FALSE))
  rownames(out) <- NULL
  attr(out, "level") <- level
  out
}

#' @rdname tarvex_variants
#' @export
as.data.frame.tarvex_fit <- function(x, row.names = NULL, optional = FALSE, ...) {
  tarvex_variants(x, ...)
}

# The posterior mean log-likelihood of every locus's counts, constants
# included: per cell N log lambda - lambda + n log p + (N - n) log(1 - p)
# with lambda = phi[t] M[s, t] depth_scale[s, t] 0.5, averaged over the
# draws through the tally's sums, plus lchoose(N, n) - log N!.
locus_loglik <- function(tally, data) {
  nd <- tally$n
  half <- data$depth_scale * 0.5
  cell <- data$N * (tally$log_lam / nd + log(half)) - half * tally$lam / nd +
    data$n * tally$log_p / nd + (data$N - data$n) * tally$log_q / nd
  unname(rowSums(cell) + count_log_constants(data))
}

# The keys of the variants of a fit or data set.
variant_keys <- function(fit) {
  data <- if (inherits(fit, "tarvex_fit")) fit$data else fit
  rownames(data$N) %||% paste0("locus", seq_len(nrow(data$N)))
}

check_fit <- function(fit, call) {
  if (!inherits(fit, "tarvex_fit")) {
    input_error("fit", "must be a fit from `tarvex_sample()`.", call)
  }
}
