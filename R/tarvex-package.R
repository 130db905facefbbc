#' tarvex: subclone inference from multi-sample read counts
#'
#' Infers subclones, cell populations that differ in copy number and in the
#' variants they carry, from the total and variant read counts of one or
#' more sequencing samples.
#'
#' The main path: [read_vcf_counts()] (or [simulate_tarvex()]) gives the
#' counts, [tarvex_sample()] runs the sampler from a starting state made by
#' [tarvex_init()] with the priors of [tarvex_hyper()], and [summary()],
#' [plot()] and the `posterior` conversions ([tarvex-draws]) show the result;
#' [genotype_distance()] compares genotype matrices whatever the order of
#' their subclones.  [tarvex_demo()] runs the whole path on simulated data.
#'
#' The model: for every locus s and column c (column 1 the background at
#' copy number 2, columns 2 to C the subclones) a copy number `L[s, c]` in
#' 0..Q and a number of variant copies `Z[s, c]` in 0..`L[s, c]`; for every
#' sample t proportions `w[t, ]`; the total count of locus s in sample t is
#' Poisson with mean `0.5 * phi[t] * depth_scale[s, t] * M[s, t]`, `M` the
#' mean copy number, and its variant count binomial with the expected
#' variant-read fraction `p[s, t]`.
#'
#' The native routines are registered with R and called through `.C`.
#'
#' @useDynLib tarvex, .registration = TRUE
#' @keywords internal
"_PACKAGE"
