# Fixtures for the tests of the model choice.

# Three samples with two well-separated subclones (C = 3).
select_sim <- function(S = 40, seed = 7) {
  simulate_tarvex(S = S, T = 3, C = 3, Q = 4, phi = 150, seed = seed,
                  w = rbind(c(0.2, 0.5, 0.3), c(0.3, 0.2, 0.5), c(0.25, 0.6, 0.15)))
}

# The held-out chain entry point called the way a host script calls it;
# returns the .C result list.
host_chain_held <- function(st, train, test, n_iter) {
  host_chain(st, train, n_iter, entry = "fn_CNV_MCMC_2", test = test)
}

# The arrays of a state that the chain entry points write.
select_state_arrays <- c("pi", "phi", "L", "Z", "L_count", "p0", "theta", "w", "M", "p")

# Runs `code` under a future plan, or skips the test when the plan's
# workers cannot be started here.
with_plan_or_skip <- function(plan_expr, code, what) {
  ok <- tryCatch({
    plan_expr
    isTRUE(future::value(future::future(TRUE, seed = NULL)))
  }, error = function(e) FALSE)
  on.exit(future::plan("sequential"), add = TRUE)
  if (!ok) skip(paste(what, "workers cannot be started here"))
  code
}
