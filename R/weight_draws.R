# The kept draws of w as an array draws x samples x columns, all chains.
weight_draws <- function(fit) {
  dm <- posterior::as_draws_matrix(fit$draws)
  T <- length(fit$samples)
  C <- fit$settings$C
  vars <- sprintf("w[%d,%d]", rep(seq_len(T), C), rep(seq_len(C) - 1L, each = T))
  array(unclass(dm)[, vars, drop = FALSE], c(nrow(dm), T, C))
}
