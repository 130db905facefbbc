# A posterior predictive check of the dispersion of the counts.
#
# Under the model, the total count of a cell is Poisson with mean
# lambda = 0.5 phi[t] depth_scale[s, t] M[s, t] and the variant count,
# given the total, binomial with probability p[s, t].  The Pearson terms
#   depth:  (N - lambda)^2 / lambda
#   allele: (n - N p)^2 / (N p (1 - p))
# then have mean 1 in every cell, and variances 2 + 1 / lambda and
# 2 + (1 - 6 p (1 - p)) / (N p (1 - p)) (the excess kurtosis of the Poisson
# and of the binomial).  The check takes the final state of every chain,
# sums the terms over the cells, and reports their mean (the dispersion: 1
# under the model, larger when the data vary more than the model allows)
# and its z-score against the model's own spread; a chain's state is fitted
# to the counts, so under the model the dispersion comes out near or just
# under 1.  The allele term uses the cells with a total count and with p
# between 0.01 and 0.99, where the binomial's spread is not dominated by a
# few reads.  The median over chains is reported.  Nothing is drawn.

# Dispersion above which, with a z-score above dispersion_z, the fit warns.
dispersion_limit <- 1.5
dispersion_z <- 4

dispersion_terms <- function(state, data) {
  lambda <- 0.5 * sweep(state$M, 2L, state$phi, `*`) * data$depth_scale
  N <- data$N
  n <- data$n
  p <- state$p
  ok_d <- lambda > 0
  d <- ((N - lambda)^2 / lambda)[ok_d]
  vd <- (2 + 1 / lambda)[ok_d]
  pq <- p * (1 - p)
  ok_a <- N > 0 & p > 0.01 & p < 0.99
  a <- ((n - N * p)^2 / (N * pq))[ok_a]
  va <- (2 + (1 - 6 * pq) / (N * pq))[ok_a]
  one <- function(x, v) {
    if (!length(x)) return(c(dispersion = NA_real_, z = NA_real_, cells = 0))
    c(dispersion = mean(x), z = (sum(x) - length(x)) / sqrt(sum(v)), cells = length(x))
  }
  rbind(depth = one(d, vd), allele = one(a, va))
}

# The check of a fit: a data frame with one row per kind (`depth`,
# `allele`): the median over chains of the dispersion and of its z-score,
# the cells used, and whether it fails.
dispersion_check <- function(fit) {
  states <- if (!is.null(fit$chains)) lapply(fit$chains, `[[`, "last") else list(fit$state)
  terms <- lapply(states, dispersion_terms, data = fit$data)
  med <- function(j) apply(simplify2array(lapply(terms, function(x) x[, j])), 1L, stats::median)
  out <- data.frame(check = c("depth", "allele"), dispersion = med("dispersion"), z = med("z"),
                    cells = med("cells"))
  out$fails <- !is.na(out$dispersion) & out$dispersion > dispersion_limit & out$z > dispersion_z
  rownames(out) <- NULL
  # What the depth warning can advise depends on whether a scale was in use.
  attr(out, "depth_source") <- fit$data$depth_source
  out
}

# The advice of the depth warning, by the rule that made the depth scale
# (the `depth_source` of tarvex_data(); a check of an older fit has none).
depth_advice <- function(source) {
  switch(source %||% "none",
         normal = "the depth scale from the matched normal does not take it up: check that the normal was sequenced with the same capture or panel as the samples, or give a scale of your own (a matrix).",
         samples = "the depth scale from the loci's depth across the samples does not take it up: give a matched normal's depths, or a scale of your own (a matrix).",
         given = "the depth scale given does not take it up: check it.",
         "give a depth scale (a matched normal, `depth_scale = \"data\"` or a matrix).")
}

# Warns (class "tarvex_dispersion_warning") when the counts are far more
# dispersed than the model allows.
warn_dispersion <- function(check, what = "fit") {
  bad <- check[check$fails, , drop = FALSE]
  if (!nrow(bad)) return(invisible(FALSE))
  msgs <- vapply(seq_len(nrow(bad)), function(i) {
    r <- bad[i, ]
    if (r$check == "depth") {
      sprintf("The total counts vary %.1f times as much as the model allows (Pearson dispersion over %d cells, z = %.0f): depth varies from locus to locus for reasons the model does not know and is read as copy number; %s",
              r$dispersion, as.integer(r$cells), r$z, depth_advice(attr(check, "depth_source")))
    } else {
      sprintf("The variant reads vary %.1f times as much around the fitted allele fractions as binomial counts would (%d cells, z = %.0f): the proportions' intervals are too narrow and extra subclones may stand for noise.",
              r$dispersion, as.integer(r$cells), r$z)
    }
  }, "")
  cli::cli_warn(c(sprintf("The counts are more dispersed than the model (%s):", what),
                  stats::setNames(msgs, rep("*", length(msgs)))),
                class = "tarvex_dispersion_warning")
  invisible(TRUE)
}
