test_that("fn_update_pi replays bit for bit: Betas first, then Gammas in 0, 1, 3, ..., Q", {
  for_each_shape(function(st, seed) {
    expect_same_chain(seed, function() nat_update_pi(st), function() r_update_pi(st),
                      uniforms = if (st$C == 1) 0)
  })
})

test_that("rows sum to 1, row 0 is the point mass at 2, old pi has no influence", {
  set.seed(21)
  st <- random_state(S = 30, T = 2, C = 4, Q = 5)
  st$L_count[3, ] <- c(0, 0, 30, 0, 0, 0)   # every locus at copy number 2
  garbage <- st
  garbage$pi[] <- c(NaN, -1, Inf, 7)
  a <- from_seed(22, function() nat_update_pi(st))$out
  expect_identical(from_seed(22, function() nat_update_pi(garbage))$out$pi, a$pi)
  expect_identical(a$pi[1, ], c(0, 0, 1, 0, 0, 0))
  for (c in 2:4) expect_lt(abs(sum(a$pi[c, ]) - 1), 1e-12)
  expect_true(all(a$pi >= 0))
  one <- random_state(S = 3, T = 1, C = 1, Q = 2)
  one$pi[] <- 5
  r <- from_seed(23, function() nat_update_pi(one))
  expect_identical(r$out$pi, matrix(c(0, 0, 1), 1, 3))
  expect_identical(r$rng, rng_after_uniforms(23, 0))
})
