test_that("fn_update_phi equals R's rgamma with the same shape and scale", {
  for_each_shape(function(st, seed) {
    expect_same_chain(seed, function() nat_update_phi(st), function() r_update_phi(st),
                      uniforms = if (st$T == 0) 0)
  })
})

test_that("the old phi has no influence; with no loci the rate is phi_b alone", {
  set.seed(31)
  st <- random_state(S = 5, T = 3, C = 2, Q = 3)
  other <- st; other$phi[] <- c(NaN, 0, 1e300)
  expect_identical(from_seed(32, function() nat_update_phi(other))$out$phi,
                   from_seed(32, function() nat_update_phi(st))$out$phi)
  empty <- random_state(S = 0, T = 2, C = 2, Q = 3)
  empty$N_sum <- c(10, 40)
  set.seed(33)
  want <- c(rgamma(1, 10 + empty$phi_a, scale = 1 / empty$phi_b),
            rgamma(1, 40 + empty$phi_a, scale = 1 / empty$phi_b))
  expect_identical(from_seed(33, function() nat_update_phi(empty))$out$phi, want)
})
