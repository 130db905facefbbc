# Counts weighted down to the information that over-dispersed counts carry.
#
# The model's counts are binomial given the allele fraction and Poisson
# given the depth.  Real assays add noise of their own: a cell's allele
# fraction strays from the model's p by a Beta of intra-class correlation
# rho (variance p (1 - p) (1 + (N - 1) rho) / N of the VAF instead of
# p (1 - p) / N), and a locus's depth from the model's mean by a factor of
# variance v (variance lambda (1 + v lambda) instead of lambda).  The
# binomial and Poisson likelihoods then take every read for independent
# evidence: at depth 1000 and rho = 0.01 they hold the VAF eleven times
# more precisely than the reads do, and the chains make up for it with
# extra subclones and copy numbers that follow the noise.
#
# The effective counts of a cell scale its reads by b = 1 / d, with the
# cell's dispersion factor d = 1 + max((N - 1) rho, v N, 0): N -> round(b N),
# n -> round(b n), depth_scale -> b depth_scale.  The binomial log-likelihood
# n log p + (N - n) log(1 - p) is linear in the counts and the Poisson one
# N log lambda - lambda takes lambda b-fold with the depth scale, so before
# the rounding the cell's likelihood is its binomial and Poisson one to
# the power b (the quasi-likelihood of counts with variance d times the
# model's): the VAF's variance, and the depth's, come out as d times the
# model's.  The proportions, the depths phi and the genotypes keep their
# meaning, so the priors are the model's.  One factor serves both parts (a
# cell has one N), the larger of the two dispersions, so neither part is
# held more precisely than its reads allow.  The counts are rounded to
# whole numbers (n stays at most N: rounding keeps their order), so every
# routine of the package takes them as counts; the rounding moves a VAF by
# at most 1 / (2 round(b N)), well within its noise.  With rho = v = 0 the
# counts are the data's own, unchanged.
effective_counts <- function(data, overdispersion) {
  if (is.null(overdispersion)) return(data)
  rho <- overdispersion[["rho"]]
  v <- overdispersion[["v"]]
  if (rho == 0 && v == 0) return(data)
  N <- data$N
  d <- 1 + pmax((N - 1) * rho, v * N, 0)
  b <- 1 / d
  out <- tarvex_data(round(b * N), round(b * data$n), b * data$depth_scale,
                     variants = data$variants)
  # The rule that made the depth scale still names it.
  if (!is.null(data$depth_source)) out$depth_source <- data$depth_source
  # The reads as read, which the variants' observed allele fractions and
  # depths report.
  out$reads <- data$reads %||% list(N = data$N, n = data$n)
  out$reading <- data$reading
  out
}

# `overdispersion`: NULL (the counts as they are) or the allele
# over-dispersion rho (an intra-class correlation, from 0 below 1) and the
# depth variance v (at least 0) of the assay, as a list or a named vector
# c(rho = , v = ); either may be left out and is then 0.  With `data_ok`
# (the model choice), also "data": estimated in rounds of the choice.
check_overdispersion <- function(x, call = rlang::caller_env(), data_ok = FALSE) {
  if (is.null(x)) return(NULL)
  if (data_ok && identical(x, "data")) return(x)
  msg <- sprintf("must be NULL%s or values `rho` (from 0 below 1) and `v` (at least 0), as in `c(rho = 0.01, v = 0.01)`.",
                 if (data_ok) ", \"data\"" else "")
  if (!(is.numeric(x) || is.list(x)) || !length(x) || is.null(names(x)) ||
      !all(names(x) %in% c("rho", "v")) || anyDuplicated(names(x))) {
    input_error("overdispersion", msg, call)
  }
  x <- as.list(x)
  ok <- vapply(x, function(e) is.numeric(e) && length(e) == 1L && !is.na(e) && is.finite(e), TRUE)
  if (!all(ok)) input_error("overdispersion", msg, call)
  rho <- as.double(x$rho %||% 0)
  v <- as.double(x$v %||% 0)
  if (rho < 0 || rho >= 1 || v < 0) input_error("overdispersion", msg, call)
  list(rho = rho, v = v)
}
