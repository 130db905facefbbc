#' Give the subclones of several fits the same labels
#'
#' The subclone columns of the model carry no fixed labels: two chains of
#' the same data may find the same subclones in a different order.  This
#' relabels every fit to match a reference fit, so that summaries pooled
#' over chains (means of the proportions, R-hat) compare like with like.
#'
#' For each fit, the ordering of its subclones is the one that minimises the
#' number of (locus, subclone) cells in which its most frequent variant
#' copies (`Z_mode`) differ from those of the reference, over all orderings
#' ([genotype_distance()]); when several orderings are equally good, the
#' first in lexicographic order is taken, so a fit that already matches
#' keeps its labels.  The background column is never moved.  Everything in
#' a fit that has a subclone axis is reordered: the draws of `w`, `L_mode`,
#' `Z_mode`, `L_prob`, `Z_prob`, and the final and starting states and the
#' searched state of a [tarvex_select()] chain (whose
#' `w`, `M` and `p` are formed anew from the reordered `theta`, `L`, `Z`,
#' in the new column order).
#'
#' @param fits A list of `tarvex_fit` objects with the same number of
#'   columns and loci.
#' @param reference Index of the fit whose labels the others take.
#' @return The list of fits, relabelled.  Each fit gains `relabel`: its
#'   column order relative to the fit as it was given, so that column `j` of
#'   the result is column `relabel[j]` of the input (column 1 is the
#'   background).
#' @examples
#' sim <- simulate_tarvex(S = 30, T = 2, C = 3, seed = 1)
#' fits <- lapply(1:2, function(k) tarvex_sample(sim, C = 3, n_iter = 30,
#'                burn = 30, seed = k, progress = FALSE))
#' aligned <- tarvex_align(fits)
#' aligned[[2]]$relabel
#' @export
tarvex_align <- function(fits, reference = 1) {
  call <- rlang::current_env()
  if (!is.list(fits) || !length(fits) ||
      !all(vapply(fits, inherits, TRUE, what = "tarvex_fit"))) {
    input_error("fits", "must be a non-empty list of fits from `tarvex_sample()`.", call)
  }
  reference <- check_whole(reference, "reference", min = 1, call = call)
  if (reference > length(fits)) {
    input_error("reference", sprintf("must be at most %d, the number of fits.", length(fits)), call)
  }
  ref <- fits[[reference]]$Z_mode
  same <- vapply(fits, function(f) identical(dim(f$Z_mode), dim(ref)), TRUE)
  if (!all(same)) {
    input_error("fits", sprintf("must all have %d loci and %d columns.", nrow(ref), ncol(ref)), call)
  }
  lapply(fits, function(f) {
    d <- genotype_distance(f$Z_mode, ref)
    relabel_fit(f, c(1L, 1L + attr(d, "matching")))
  })
}

# The fit with its columns in the order `ord` (a permutation of 1..C that
# keeps 1 first): column j of the result is column ord[j] of `fit`.
relabel_fit <- function(fit, ord) {
  C <- length(ord)
  prev <- fit$relabel %||% seq_len(C)
  if (identical(ord, seq_len(C))) {
    fit$relabel <- prev
    return(fit)
  }
  a <- unclass(fit$draws)
  vars <- dimnames(a)[[3]]
  src <- vars
  for (c in seq_len(C)) {
    hit <- grepl(sprintf("^w\\[[0-9]+,%d\\]$", c - 1L), vars)
    src[hit] <- sub(",[0-9]+\\]$", sprintf(",%d]", ord[c] - 1L), vars[hit])
  }
  a <- a[, , match(src, vars), drop = FALSE]
  dimnames(a)[[3]] <- vars
  fit$draws <- posterior::as_draws_array(a)

  for (nm in c("L_mode", "Z_mode")) {
    dn <- dimnames(fit[[nm]])
    fit[[nm]] <- fit[[nm]][, ord, drop = FALSE]
    dimnames(fit[[nm]]) <- dn
  }
  for (nm in c("L_prob", "Z_prob")) {
    dn <- dimnames(fit[[nm]])
    fit[[nm]] <- fit[[nm]][, ord, , drop = FALSE]
    dimnames(fit[[nm]]) <- dn
  }
  fit$variant_tally <- relabel_variant_tally(fit$variant_tally, ord)
  fit$tree_tally <- relabel_tree_tally(fit$tree_tally, ord)
  fit$state <- relabel_state(fit$state, ord)
  fit$init <- relabel_state(fit$init, ord)
  if (!is.null(fit$refined)) fit$refined <- relabel_state(fit$refined, ord)
  # the chains of a pooled fit: their states in the new labels too
  fit$chains <- lapply(fit$chains, function(ch) {
    for (nm in intersect(c("state", "init", "refined"), names(ch))) {
      if (!is.null(ch[[nm]])) ch[[nm]] <- relabel_state(ch[[nm]], ord)
    }
    ch$relabel <- ch$relabel[ord]
    ch
  })
  fit$relabel <- prev[ord]
  fit
}

# A state with its columns reordered; the derived arrays are formed anew so
# that they are exactly those of the reordered state.
relabel_state <- function(st, ord) {
  st$L <- st$L[, ord, drop = FALSE]
  st$Z <- st$Z[, ord, drop = FALSE]
  st$theta <- st$theta[, ord, drop = FALSE]
  st$pi <- st$pi[ord, , drop = FALSE]
  st$L_count <- st$L_count[ord, , drop = FALSE]
  st$w <- derive_w(st$theta)
  Mp <- derive_M_p(st$p0, st$L, st$Z, st$w)
  st$M <- Mp$M
  st$p <- Mp$p
  st
}
