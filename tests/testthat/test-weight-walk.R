# Move "walk" (small log-scale steps of the weights and p0 at the
# posterior's scale, src/updates/weight_walk.cpp) against a plain-R
# transcription of its steps.  Its invariance is checked with the other
# moves in test-geweke.R.

nat_walk <- function(st, base, passes, threads = 1L) {
  .Call("tarvex_weight_walk", st$theta, dbl(st$p0), st$L, st$Z, st$w, st$M, st$p, st$phi,
        st$n, st$N, st$depth_scale, dbl(c(st$theta_a0, st$theta_a, st$p0_a, st$p0_b)),
        dbl(base), int(passes), int(threads), PACKAGE = "tarvex")
}

test_that("the walk replays bit for bit, its draws included", {
  for_each_shape(function(st, seed) {
    # Base scales from a few hundredths to past the cap of the steps.
    base <- c(0.01, 0.05, 0.3, 1, 0.02)[seq_len(st$T + 1)]
    for (passes in c(0, 1, 3)) {
      expect_same_chain(seed, function() nat_walk(st, base, passes),
                        # (p0 stepped above 1 gives NaN and is rejected.)
                        function() suppressWarnings(r_walk(st, base, passes)))
    }
  })
})

test_that("the walk is the same on any number of threads and moves the weights of many loci", {
  set.seed(81)
  sim <- simulate_tarvex(S = 6000, T = 3, C = 4, phi = 100, seed = 81)
  data <- tarvex:::as_tarvex_data(list(N = sim$N, n = sim$n, depth_scale = "none"))
  set.seed(82)
  st <- tarvex_init(data, 4)
  runs <- lapply(c(1L, 2L, 5L), function(k) from_seed(83, function() tarvex:::move_walk(st, data, k)))
  for (r in runs[-1]) {
    expect_identical(r$out, runs[[1]]$out)
    expect_identical(r$rng, runs[[1]]$rng)
  }
  out <- runs[[1]]$out
  expect_identical(tarvex:::restate(out), out)
  # The sweep's steps (sd 0.5) are almost never taken at this many reads;
  # the walk's are.
  expect_gt(sum(out$theta != st$theta), ncol(st$theta) * nrow(st$theta) / 2)
  expect_identical(tarvex:::walk_base(data$N),
                   c(1 / sqrt(unname(colSums(data$N))), 1 / sqrt(sum(data$N))))
})

test_that("the walk refuses arrays whose shapes disagree", {
  set.seed(84)
  st <- random_state(S = 4, T = 2, C = 3)
  expect_error(nat_walk(st, c(0.1, 0.1), 1), "shapes do not agree")
  expect_error(nat_walk(st, c(0.1, 0.1, 0.1), -1), "passes")
  expect_error(nat_walk(st, c(0.1, 0.1, 0.1), 1, threads = 0L), "threads")
})
