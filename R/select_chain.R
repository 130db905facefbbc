# One chain of a model-choice run: a starting state at `C` columns for the
# training counts, `refine` sweeps and the locus search (refine_start(),
# skipped when `refine` is 0), the rest of the `burn` sweeps, then `n_iter`
# sweeps through the held-out chain entry point in chunks of `thin`,
# scoring the held-out counts after every chunk.  It runs on whatever
# generator state it finds (a worker's L'Ecuyer-CMRG stream, set by the
# caller), and draws nothing else; the search draws nothing.
#
# Chunking leaves the chain as it is, and the held-out score draws nothing,
# so the chain and its last held-out score `loglik_test_final` are those of
# one call of the held-out entry point with `burn - refine + n_iter` sweeps
# from the searched state `refined` (with `burn + n_iter` sweeps from the
# starting state when `refine` is 0) and the generator state at that point.
#
# Returns a tarvex_fit of the training counts, as tarvex_sample() makes it,
# with the held-out score of every kept draw added to its draws as
# `loglik_test`, and the fields `C`, `chain`, `loglik_test_final` and
# `refined` (NULL when `refine` is 0).
select_chain <- function(task, train, test, n_iter, burn, thin, init_args,
                         refine = 0L) {
  state <- do.call(tarvex_init, c(list(train, task$C), init_args))
  start <- state
  refined <- NULL
  if (refine > 0L) {
    state <- native_sweeps(state, train, refine)
    state <- refined <- refine_start(state, train)
  }
  if (burn > refine) state <- native_sweeps(state, train, burn - refine)

  n_keep <- n_iter %/% thin
  rec <- recorder(state, n_keep)
  held <- numeric(n_keep)
  for (i in seq_len(n_keep)) {
    state <- native_sweeps(state, train, thin, test = test)
    held[i] <- attr(state, "loglik_test")
    rec$add(i, state, native_log_post(state, train), native_loglik(state, train))
  }
  rest <- n_iter - n_keep * thin
  if (rest > 0L) state <- native_sweeps(state, train, rest, test = test)
  final <- attr(state, "loglik_test")
  attr(state, "loglik_test") <- NULL

  out <- rec$result(colnames(train$N))
  lt <- posterior::as_draws_array(posterior::as_draws_matrix(cbind(loglik_test = held)))
  out$draws <- posterior::bind_draws(out$draws, lt, along = "variable")
  structure(c(out, list(
    state = state, init = start, data = train,
    iterations = burn + thin * seq_len(n_keep),
    settings = list(C = state$C, Q = state$Q, n_iter = n_iter, burn = burn,
                    thin = thin, seed = NULL, hyper = state$hyper),
    C = task$C, chain = task$chain, loglik_test_final = final, refined = refined
  )), class = "tarvex_fit")
}

# What each task of future_lapply() runs.  It calls the chain runner by
# name, so that a worker runs the copy in its own loaded namespace; sending
# select_chain() itself with every task measured about a tenth slower.
select_task <- function(task, ...) select_chain(task, ...)
