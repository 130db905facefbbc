# sweep_model.R: model states, chain calls and the draw and logarithm
# counts of a sweep, for the speed report (bench/sweep.R) and its memory
# child (bench/sweep_heap.R), and the building of their small C helpers.
# Whoever sources it has set `bench_dir`, the folder of this file.

# The tests' builder of the chain call's arguments, sampler_args().
sys.source(file.path(dirname(bench_dir), "tests", "testthat", "helper-sampler.R"),
           envir = globalenv())

# ---- states ----------------------------------------------------------------

# Hyperparameters used throughout the report.
bench_hyper <- function(Q) {
  list(pi_a = 1, pi_b = 1, pi_dir = rep(1, Q), phi_a = 1, phi_b = 0.1,
       theta_a0 = 1, theta_a = 1, p0_a = 1, p0_b = 1)
}

# A random state that satisfies the model's invariants (L[,0] = Z[,0] = 2,
# 0 <= Z <= L <= Q, w, M, p and L_count consistent), with counts drawn near
# the model's expectation.  w, M, p and L_count are the library's own
# (tarvex:::native_derived()).
bench_state <- function(S, T, C, Q, depth = 60) {
  L <- matrix(as.double(sample.int(Q + 1L, S * C, replace = TRUE) - 1L), S, C)
  L[, 1] <- 2
  Z <- floor(runif(S * C) * (L + 1))
  dim(Z) <- c(S, C)
  Z[, 1] <- 2
  theta <- matrix(rgamma(T * C, 2), T, C)
  p0 <- runif(1, 0.05, 0.6)
  d <- tarvex:::native_derived(theta, p0, L, Z, Q)
  phi <- rgamma(T, 20, 1)
  depth_scale <- matrix(runif(S * T, 0.5, 1.5), S, T)
  N <- matrix(as.double(rpois(S * T, depth)), S, T)
  n <- matrix(as.double(rbinom(S * T, N, pmin(pmax(d$p, 0.01), 0.99))), S, T)
  pi <- matrix(0, C, Q + 1)
  pi[1, 3] <- 1
  if (C > 1) for (c in 2:C) { g <- rgamma(Q + 1, 1); pi[c, ] <- g / sum(g) }
  list(S = S, T = T, C = C, Q = Q, L = L, Z = Z, theta = theta, p0 = p0,
       w = d$w, M = d$M, p = d$p, phi = phi, depth_scale = depth_scale, N = N,
       n = n, L_count = d$L_count, pi = pi, N_sum = colSums(N))
}

# The arrays that a sweep moves.
moving_arrays <- c("pi", "phi", "L", "Z", "L_count", "p0", "theta", "w", "M",
                   "p")

with_arrays <- function(st, r) {
  for (nm in intersect(moving_arrays, names(r))) st[[nm]] <- r[[nm]]
  st
}

same_state <- function(a, b) {
  all(vapply(moving_arrays, function(nm) identical(a[[nm]], b[[nm]]), TRUE))
}

# ---- chain calls -------------------------------------------------------------

# The 27 common arguments of the chain entry points, in order; a bench
# state carries its own counts.
chain_args <- function(st, hp) sampler_args(st, st, hp)

# n_iter sweeps through a registered chain entry point; returns the state.
run_chain <- function(fn, st, hp, n_iter) {
  r <- do.call(.C, c(list(fn), chain_args(st, hp),
                     list(as.integer(n_iter), PACKAGE = "tarvex")))
  with_arrays(st, r)
}

# ---- counts ------------------------------------------------------------------

# Valid whole-number state: the counts below rest on it.
check_state <- function(st) {
  Lc <- st$L[, -1, drop = FALSE]
  Zc <- st$Z[, -1, drop = FALSE]
  ok <- all(st$L[, 1] == 2) && all(st$Z[, 1] == 2) &&
    all(Lc == floor(Lc)) && all(Zc == floor(Zc)) &&
    all(Zc >= 0) && all(Zc <= Lc) && all(Lc <= st$Q)
  if (!ok) stop("state left the model's invariants; counts would not hold")
}

# Random draws and logarithms of each of the eleven steps of a sweep, given
# the state just before that step.  Logarithms are counted as the update
# formulas write them: every log in a log-target, a proposal, a prior term
# or an acceptance test, once per evaluation (a value used twice counts
# twice); the draws' own internal arithmetic is part of the draw.
#
#  1 genotype Gibbs   per entry (s,c>=1): 1 uniform; L+1 candidates, each
#                     2T logs (binomial part of the row)
#  2 copy-number Gibbs per entry: 1 uniform; Q-Z+1 candidates, each
#                     2 (log pi, log(k+1)) + 3T logs
#  3, 8 depth         T gammas, no log
#  4 element weights  per (t,c): normal + uniform; log x (proposal),
#                     log x, log x' (priors), 6S (cells), log U;
#                     background: normal + uniform; log p0, 4 prior logs,
#                     4ST (binomial parts), log U
#  5, 10 prior of pi  (C-1) betas + (C-1)Q gammas, no log
#  6 genotype walk    per locus: 1 uniform per column with L > 0, + 1;
#                     2(C-1) proposal logs, 4T binomial logs, log U
#  7 copy-number walk per locus: 1 uniform per column not at Z = L = Q, + 1;
#                     2(C-1) proposal logs, 4C prior logs, 6T cell logs,
#                     log U
#  9 block weights    per sample: C normals + uniform; 3C prior/proposal
#                     logs, 6S cell logs, log U; background as in step 4
# 11 joint move       per entry: 3 uniforms; 2 log pi + 6T cell logs
step_counts <- function(step, st) {
  S <- st$S; T <- st$T; C <- st$C; Q <- st$Q
  Lc <- st$L[, -1, drop = FALSE]
  Zc <- st$Z[, -1, drop = FALSE]
  background_logs <- 6 + 4 * S * T
  switch(step,
    c(S * (C - 1), 2 * T * sum(Lc + 1)),
    c(S * (C - 1), (3 * T + 2) * sum(Q - Zc + 1)),
    c(T, 0),
    c(2 * T * C + 2, T * C * (6 * S + 4) + background_logs),
    c((C - 1) * (Q + 1), 0),
    c(S + sum(Lc > 0), S * (4 * T + 2 * (C - 1) + 1)),
    c(S + sum(!(Zc == Lc & Lc == Q)), S * (6 * T + 4 * C + 2 * (C - 1) + 1)),
    c(T, 0),
    c(T * (C + 1) + 2, T * (3 * C + 6 * S + 1) + background_logs),
    c((C - 1) * (Q + 1), 0),
    c(3 * S * (C - 1), S * (C - 1) * (6 * T + 2)))
}

# One step of the sweep through the library's by-value routine (via the
# .C forwarders of the tests' shim); returns the state after it.
run_step <- function(step, st, hp) {
  i <- as.integer
  P <- "tarvex_shim"
  r <- switch(step,
    .C("shim_fn_update_Z", i(st$C), i(st$S), i(st$T), i(st$Q), st$n, st$N,
       st$w, Z = st$Z, st$p0, st$M, p = st$p, st$L, PACKAGE = P),
    .C("shim_fn_update_L", i(st$C), i(st$S), i(st$T), i(st$Q), st$n, st$N,
       st$depth_scale, st$pi, st$phi, st$w, st$Z, L_count = st$L_count,
       st$p0, M = st$M, p = st$p, L = st$L, PACKAGE = P),
    .C("shim_fn_update_phi", i(st$S), i(st$T), hp$phi_a, hp$phi_b, st$M,
       st$N_sum, st$depth_scale, phi = st$phi, PACKAGE = P),
    .C("shim_fn_update_theta_p0", hp$theta_a0, hp$theta_a, hp$p0_a, hp$p0_b,
       st$Z, st$L, st$phi, i(st$T), i(st$S), i(st$C), st$n, st$N,
       st$depth_scale, p0 = st$p0, theta = st$theta, w = st$w, p = st$p,
       M = st$M, PACKAGE = P),
    .C("shim_fn_update_pi", hp$pi_a, hp$pi_b, hp$pi_dir, i(st$Q), i(st$C),
       i(st$S), st$L_count, pi = st$pi, PACKAGE = P),
    .C("shim_fn_update_multi_Z", i(st$C), i(st$S), i(st$T), st$n, st$N, st$w,
       Z = st$Z, st$p0, st$M, p = st$p, st$L, PACKAGE = P),
    .C("shim_fn_update_multi_L", i(st$C), i(st$S), i(st$T), i(st$Q), st$n,
       st$N, st$depth_scale, st$pi, st$phi, st$w, st$Z,
       L_count = st$L_count, st$p0, M = st$M, p = st$p, L = st$L,
       PACKAGE = P),
    .C("shim_fn_update_phi", i(st$S), i(st$T), hp$phi_a, hp$phi_b, st$M,
       st$N_sum, st$depth_scale, phi = st$phi, PACKAGE = P),
    .C("shim_fn_update_multi_theta_p0", hp$theta_a0, hp$theta_a, hp$p0_a,
       hp$p0_b, st$Z, st$L, st$phi, i(st$T), i(st$S), i(st$C), st$n, st$N,
       st$depth_scale, p0 = st$p0, theta = st$theta, w = st$w, p = st$p,
       M = st$M, PACKAGE = P),
    .C("shim_fn_update_pi", hp$pi_a, hp$pi_b, hp$pi_dir, i(st$Q), i(st$C),
       i(st$S), st$L_count, pi = st$pi, PACKAGE = P),
    .C("shim_fn_update_L_Z", i(st$C), i(st$S), i(st$T), i(st$Q), st$n, st$N,
       st$depth_scale, st$pi, st$phi, st$w, Z = st$Z, L_count = st$L_count,
       st$p0, M = st$M, p = st$p, L = st$L, PACKAGE = P))
  with_arrays(st, r)
}

# n_sweeps sweeps run step by step from the current generator state, each
# step's draws and logarithms counted on the state just before it.  Every
# count depends only on that state: in steps 1, 2 and 11 the per-entry
# counts depend on L or Z of a column that the step does not move for that
# count (L in step 1, Z in step 2) or not at all (11), and in the row walks
# (6, 7) the draws at locus s depend on row s alone, which no other locus's
# move touches.  So the totals are exact for this chain.
#
# The steps whose draws are all uniforms (1, 2, 6, 7, 11: nearly all the
# draws of a sweep) are also checked against the generator: the seed after
# the step must be the seed after that many runif draws from the seed before
# it.  draws_checked reports whether every such check held.
counted_sweeps <- function(st, hp, n_sweeps) {
  draws <- numeric(11)
  logs <- numeric(11)
  checked <- TRUE
  for (k in seq_len(n_sweeps)) {
    for (step in 1:11) {
      check_state(st)
      cnt <- step_counts(step, st)
      draws[step] <- draws[step] + cnt[1]
      logs[step] <- logs[step] + cnt[2]
      before <- .Random.seed
      st <- run_step(step, st, hp)
      if (step %in% c(1, 2, 6, 7, 11)) {
        after <- .Random.seed
        assign(".Random.seed", before, envir = globalenv())
        runif(cnt[1])
        checked <- checked && identical(.Random.seed, after)
        assign(".Random.seed", after, envir = globalenv())
      }
    }
  }
  list(state = st, draws = draws, logs = logs, draws_checked = checked)
}

# n_iter sweeps through fn_CNV_MCMC_1 (held = FALSE) or fn_CNV_MCMC_1_held
# (held = TRUE), timed inside the probe around the native call alone.
# Returns the state and the elapsed seconds.
timed_chain <- function(held, st, hp, n_iter) {
  r <- do.call(.C, c(list("probe_time_chain", as.integer(held)),
                     chain_args(st, hp),
                     list(as.integer(n_iter), elapsed = 0,
                          PACKAGE = "sweep_probe")))
  list(state = with_arrays(st, r), seconds = r$elapsed * 1e-9)
}

# Compiles one C file (a path under the repository, `root`) into a
# temporary folder
# and returns the path of the shared object; with link_tarvex, against the
# installed library and its installed header.
shlib <- function(src, link_tarvex) {
  dir <- tempfile("tarvex-bench-")
  dir.create(dir)
  file.copy(file.path(root, src), dir)
  out <- file.path(dir, sub("\\.c$", .Platform$dynlib.ext, basename(src)))
  env <- character()
  if (link_tarvex) {
    lib <- system.file("libs", paste0("tarvex", .Platform$dynlib.ext),
                       package = "tarvex", mustWork = TRUE)
    include <- system.file("include", package = "tarvex", mustWork = TRUE)
    env <- c(sprintf("PKG_CPPFLAGS='-I%s'", include),
             sprintf("PKG_LIBS='%s -Wl,-rpath,%s'", lib, dirname(lib)))
  }
  log <- system2(file.path(R.home("bin"), "R"),
                 c("CMD", "SHLIB", "-o", shQuote(out),
                   shQuote(file.path(dir, basename(src)))),
                 env = env, stdout = TRUE, stderr = TRUE)
  if (!file.exists(out)) stop(src, " did not build:\n", paste(log, collapse = "\n"))
  out
}
