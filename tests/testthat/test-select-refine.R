# The locus search of the model-choice chains: where it leaves the loci, and
# the choice it corrects.

# The sampler's target of the whole state, as the library scores the counts:
# the likelihood of the training counts plus, for every subclone column, the
# copy-number prior and the uniform prior of the variant copies.
refine_target <- function(st, data) {
  cols <- 2:st$C
  tarvex:::native_loglik(st, data) +
    sum(log(st$pi[cbind(rep(cols, each = st$S), as.vector(st$L[, cols]) + 1)])) -
    sum(log(st$L[, cols] + 1))
}

test_that("the locus search leaves no locus that a joint change of two subclones improves", {
  sim <- select_sim(S = 10, seed = 3)
  data <- tarvex_data(sim$N, sim$n, depth_scale = sim$depth_scale)
  vals <- do.call(rbind, lapply(0:4, function(l) cbind(L = l, Z = 0:l)))
  for (C in 3:4) {
    set.seed(C)
    st <- tarvex:::native_sweeps(tarvex_init(data, C = C), data, 20)
    out <- tarvex:::refine_start(st, data)
    expect_false(identical(out[c("L", "Z")], st[c("L", "Z")]))
    expect_identical(out[c("theta", "p0", "pi", "phi")], st[c("theta", "p0", "pi", "phi")])
    best <- refine_target(out, data)
    expect_gt(best, refine_target(st, data))
    # Every value of every pair of subclone columns of every locus, scored by
    # the library on a state built from it.
    pairs <- utils::combn(2:C, 2, simplify = FALSE)
    for (s in seq_len(10)) for (pr in pairs) {
      g <- expand.grid(a = seq_len(nrow(vals)), b = seq_len(nrow(vals)))
      sc <- vapply(seq_len(nrow(g)), function(i) {
        L <- out$L
        Z <- out$Z
        L[s, pr] <- vals[c(g$a[i], g$b[i]), "L"]
        Z[s, pr] <- vals[c(g$a[i], g$b[i]), "Z"]
        refine_target(tarvex_init(data, C = C, L = L, Z = Z, theta = out$theta,
                                  p0 = out$p0, pi = out$pi, phi = out$phi), data)
      }, 0)
      expect_lte(max(sc) - best, 1e-7 * abs(best), label = sprintf("C = %d, locus %d", C, s))
    }
  }
})

test_that("with the search the choice finds the true C where stuck chains overshoot", {
  # Two data sets on which chains from the default start keep wrong genotypes
  # at C = 3 and the choice without the search is C = 4 (with a tenth of the
  # reads held out, the split these sets were found with).
  for (seed in 3:4) {
    sim <- select_sim(S = 40, seed = seed)
    without <- tarvex_select(sim, C = 2:4, chains = 2, n_iter = 100, burn = 100, seed = 1,
                             holdout = 0.1, refine = 0, init = "prior", moves = FALSE,
                             score = "mean_loglik")
    with <- tarvex_select(sim, C = 2:4, chains = 2, n_iter = 100, burn = 100, seed = 1,
                          holdout = 0.1, init = "prior", moves = FALSE, score = "mean_loglik")
    expect_identical(without$recommended, 4L, label = sprintf("seed %d, no search", seed))
    expect_identical(with$recommended, 3L, label = sprintf("seed %d, with the search", seed))
    expect_identical(with$settings$refine, 100L)
  }
})

test_that("the locus search is its plain-R transcription, and leaves inadmissible loci alone", {
  sim <- select_sim(S = 8, seed = 3)
  data <- tarvex_data(sim$N, sim$n)
  for (C in 2:4) {
    set.seed(C)
    st <- tarvex:::native_sweeps(tarvex_init(data, C = C), data, 20)
    want <- r_locus_search(st, data)
    got <- tarvex:::refine_start(st, data)
    expect_identical(got$L, want$L, label = sprintf("L at C = %d", C))
    expect_identical(got$Z, want$Z, label = sprintf("Z at C = %d", C))
  }
  # Four samples: the scorer's four-lane arithmetic (the values' sums four at
  # a time), over three pairs of columns.
  sim4 <- simulate_tarvex(S = 6, T = 4, C = 4, Q = 3, seed = 12)
  data4 <- tarvex_data(sim4$N, sim4$n)
  set.seed(4)
  st <- tarvex:::native_sweeps(tarvex_init(data4, C = 4, Q = 3), data4, 10)
  want <- r_locus_search(st, data4)
  got <- tarvex:::refine_start(st, data4)
  expect_identical(got$L, want$L, label = "L at T = 4")
  expect_identical(got$Z, want$Z, label = "Z at T = 4")
  # A locus with more variant copies than copies, or a fraction, is not a
  # value the search knows; it stays as it is, and the others still move.
  set.seed(9)
  st <- tarvex:::native_sweeps(tarvex_init(data, C = 3), data, 20)
  st$Z[1, 2] <- st$L[1, 2] + 1
  st$L[2, 3] <- 1.5
  call <- function(st, rounds = 20L) {
    .Call("tarvex_locus_search", st$L, st$Z, st$w, st$p0, st$pi, st$phi,
          data$n, data$N, data$depth_scale, st$Q, rounds, 1L, PACKAGE = "tarvex")
  }
  got <- call(st)
  expect_identical(got, r_locus_search(st, data))
  expect_identical(got$L[1:2, ], st$L[1:2, ])
  expect_identical(got$Z[1:2, ], st$Z[1:2, ])
  # No round: nothing moves; the arguments are never written.
  L0 <- st$L + 0
  expect_identical(call(st, 0L)[c("L", "Z")], st[c("L", "Z")])
  expect_identical(st$L, L0)
})

test_that("the locus search gives the same loci on any number of threads", {
  search <- function(st, threads, rounds = 20L) {
    .Call("tarvex_locus_search", st$L, st$Z, st$w, st$p0, st$pi, st$phi,
          st$n, st$N, st$depth_scale, st$Q, rounds, threads, PACKAGE = "tarvex")
  }
  # Shapes: no locus, one locus (fewer loci than threads), several blocks of
  # loci at one and at six pairs of columns; the plain-R search, round after
  # round over all loci, is the reference where it runs in a few seconds.
  shapes <- list(
    list(S = 0, T = 2, C = 3, Q = 4, oracle = TRUE),
    list(S = 1, T = 3, C = 5, Q = 3, oracle = TRUE),
    list(S = 6, T = 2, C = 5, Q = 3, oracle = TRUE),
    list(S = 70, T = 3, C = 2, Q = 4, oracle = TRUE),
    list(S = 45, T = 3, C = 3, Q = 4, oracle = TRUE),
    list(S = 300, T = 4, C = 5, Q = 6, oracle = FALSE)
  )
  for (i in seq_along(shapes)) {
    sh <- shapes[[i]]
    set.seed(40 + i)
    st <- random_state(S = sh$S, T = sh$T, C = sh$C, Q = sh$Q)
    # Odd loci stay as they are on every thread.
    if (sh$S >= 6) {
      st$Z[2, 2] <- st$L[2, 2] + 1
      st$L[5, sh$C] <- st$Z[5, sh$C] + 0.5
    }
    label <- sprintf("S = %d, C = %d", sh$S, sh$C)
    one <- search(st, 1L)
    if (sh$S > 0) expect_false(identical(one$L, st$L), label = label)
    if (sh$oracle) expect_identical(one, r_locus_search(st, st), label = label)
    for (th in c(2L, 3L, 8L, 64L)) {
      expect_identical(search(st, th), one, label = sprintf("%s, %d threads", label, th))
    }
    # A search cut short stops every locus after the same rounds.
    if (sh$S >= 45 && sh$oracle) {
      expect_identical(search(st, 3L, 1L), r_locus_search(st, st, 1L), label = label)
    }
  }
})
