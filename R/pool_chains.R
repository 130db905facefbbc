# The chains of one number of columns pooled: their fits aligned to the
# first ([tarvex_align()]), their draws bound into one draws array with one
# chain per fit, and the posterior summary of every traced variable over
# the aligned chains (mean, sd, R-hat, bulk and tail ESS).  Pooling before
# aligning would mix different subclones under one label and make R-hat
# report a disagreement that is only one of labels.  `aligned = TRUE`: the
# fits are aligned already.
pool_chains <- function(fits, aligned = FALSE) {
  aligned <- if (aligned) fits else tarvex_align(fits)
  draws <- posterior::bind_draws(lapply(aligned, `[[`, "draws"), along = "chain")
  s <- summarise_draws_quietly(draws, "mean", "sd", "rhat", "ess_bulk", "ess_tail")
  list(fits = aligned, draws = draws,
       convergence = data.frame(variable = s$variable, mean = as.numeric(s$mean),
                                sd = as.numeric(s$sd), rhat = as.numeric(s$rhat),
                                ess_bulk = as.numeric(s$ess_bulk),
                                ess_tail = as.numeric(s$ess_tail)))
}
