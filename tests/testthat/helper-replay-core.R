# Plain-R transcriptions of the pieces that every update shares: the cell
# log-likelihood, the acceptance test, the categorical draw and the bounds
# rules (the rows of M and p are in helper-replay-derived.R).  Indices are 1-based here: column c of
# the model is column c + 1 of an R matrix, copy number q is column q + 1 of
# pi and L_count.  Every sum is an explicit loop in the library's order,
# never sum() or cumsum(), which accumulate in extended precision.

# C's a > b: false when either side is not a number.
gt <- function(a, b) isTRUE(a > b)
r_mymax <- function(a, b) if (isTRUE(a > b)) a else b
r_mymin <- function(a, b) if (isTRUE(a < b)) a else b

# acc plus the binomial part of cell (s, t) at fraction q.
r_binom <- function(acc, N, n, q) {
  acc <- acc + n * log(q)
  acc + (N - n) * log(1 - q)
}

# acc plus the full cell log-likelihood at mean m and fraction q.
r_cell <- function(acc, N, n, m, q, phi, ds) {
  acc <- acc + N * log(m)
  acc <- acc - ((phi * m) * ds) * 0.5
  r_binom(acc, N, n, q)
}

# The Metropolis test: one uniform, strict comparison, NaN rejects.
r_accept <- function(prop, cur) gt(prop - cur, log(runif(1)))

# Categorical draw over log-weights x with running maximum m, one uniform.
# Returns a 1-based candidate index.  When no cumulative value exceeds u:
# a last cumulative value that is not a number keeps the current value
# (index 1); otherwise the last candidate whose cumulative value grew.
r_categorical <- function(x, m) {
  K <- length(x)
  e <- double(K)
  E <- 0
  for (i in seq_len(K)) {
    e[i] <- exp(x[i] - m)
    E <- E + e[i]
  }
  cum <- double(K)
  cum[1] <- e[1] / E
  if (K > 1) for (i in 2:K) cum[i] <- cum[i - 1] + e[i] / E
  u <- runif(1)
  for (i in seq_len(K)) if (isTRUE(u < cum[i])) return(i)
  if (is.nan(cum[K])) return(1L)
  prev <- 0
  pick <- 1L
  for (i in seq_len(K)) {
    if (isTRUE(cum[i] > prev)) pick <- i
    prev <- cum[i]
  }
  pick
}

# Copies the named results of a .C call back into a state; unnamed
# arguments (dimensions, by-value scalars) are left out.
absorb <- function(st, r) {
  for (nm in names(r)) if (nzchar(nm) && !is.null(st[[nm]])) st[[nm]] <- r[[nm]]
  st
}

# Runs f twice from the same seed and returns both results with the
# generator state after each.
from_seed <- function(seed, f) {
  set.seed(seed)
  out <- f()
  list(out = out, rng = get(".Random.seed", envir = globalenv()))
}

# identical() with the signs of zeros compared too (identical(0, -0) is
# TRUE): the reciprocals of every number must agree as well.
expect_bits <- function(a, b) {
  expect_identical(a, b)
  recip <- function(x) rapply(list(x), function(v) 1 / v, classes = c("numeric", "integer"),
                              how = "replace")
  expect_identical(recip(a), recip(b))
}

# Native and replay from the same seed: identical results and generator;
# with `uniforms`, the generator exactly that many uniform draws on, and with
# `consistent`, the native result's derived arrays and tallies its own
# (expect_consistent()).  Returns the native run (from_seed()) invisibly.
expect_same_chain <- function(seed, native, replay, uniforms = NULL, consistent = FALSE) {
  a <- from_seed(seed, native)
  b <- from_seed(seed, replay)
  expect_bits(a$out, b$out)
  expect_identical(a$rng, b$rng)
  if (!is.null(uniforms)) expect_identical(a$rng, rng_after_uniforms(seed, uniforms))
  if (consistent) expect_consistent(a$out)
  invisible(a)
}

# The generator state after `k` uniform draws from `seed`.
rng_after_uniforms <- function(seed, k) {
  set.seed(seed)
  if (k > 0) runif(k)
  get(".Random.seed", envir = globalenv())
}
