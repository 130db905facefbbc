test_that("the weight sweeps replay bit for bit, background move last", {
  for_each_shape(function(st, seed) {
    for (mv in list(list(nat_update_theta_p0, r_update_theta_p0),
                    list(nat_update_multi_theta_p0, r_update_multi_theta_p0))) {
      expect_same_chain(seed, function() mv[[1]](st), function() mv[[2]](st), consistent = TRUE)
    }
  }, seeds = 1:3)
})

test_that("single element and row moves replay, theta_work back equal to theta", {
  set.seed(61)
  st <- random_state(S = 7, T = 3, C = 4, Q = 4)
  st$theta_work <- st$theta
  st$phi_t <- st$phi[2]
  for (seed in 1:8) {
    for (c in 1:4) {
      a <- from_seed(seed, function() nat_update_one_theta(st, 2, c, 1.7))
      b <- from_seed(seed, function() r_update_one_theta(st, 2, c, 1.7))
      expect_bits(a$out, b$out)
      expect_identical(a$rng, b$rng)
      expect_identical(a$out$theta_work, a$out$theta)
    }
    a <- from_seed(seed, function() nat_update_one_sample_theta(st, 3, 1.7))
    b <- from_seed(seed, function() r_update_one_sample_theta(st, 3, 1.7))
    expect_bits(a$out, b$out)
    expect_identical(a$rng, b$rng)
    expect_identical(a$out$theta_work, a$out$theta)
  }
})

# The draws of a weight sweep, the same kinds in the same order, made with
# R's own routines: a normal and a uniform per entry, or C normals and a
# uniform per sample; then the background move's normal and uniform.
weight_draws <- function(T, C, block) {
  function() {
    for (t in seq_len(T)) {
      if (block) { rnorm(C); runif(1) } else for (c in seq_len(C)) { rnorm(1); runif(1) }
    }
    rnorm(1); runif(1)
  }
}

test_that("draw counts: 2 T C + 2 and T (C + 1) + 2, the background move also at T = 0", {
  set.seed(60)
  for (sh in list(c(3, 4), c(2, 1), c(0, 3))) {
    st <- random_state(S = 4, T = sh[1], C = sh[2], Q = 3)
    expect_identical(from_seed(9, function() nat_update_theta_p0(st))$rng,
                     from_seed(9, weight_draws(sh[1], sh[2], FALSE))$rng)
    expect_identical(from_seed(9, function() nat_update_multi_theta_p0(st))$rng,
                     from_seed(9, weight_draws(sh[1], sh[2], TRUE))$rng)
  }
})

test_that("a log-target that is not a number rejects every weight move", {
  set.seed(66)
  st <- random_state(S = 4, T = 3, C = 3, Q = 3)
  st$N[] <- NaN
  a <- from_seed(67, function() nat_update_theta_p0(st))
  expect_identical(a$out, st)
  expect_identical(a$rng, from_seed(67, weight_draws(3, 3, FALSE))$rng)
  b <- from_seed(67, function() nat_update_multi_theta_p0(st))
  expect_identical(b$out, st)
  expect_identical(b$rng, from_seed(67, weight_draws(3, 3, TRUE))$rng)
})

test_that("the second parameter of the block sweep is never read", {
  set.seed(62)
  st <- random_state(S = 6, T = 3, C = 3, Q = 4)
  a <- from_seed(63, function() nat_update_multi_theta_p0(st, second = 1.3))
  b <- from_seed(63, function() nat_update_multi_theta_p0(st, second = NaN))
  expect_identical(a, b)
})

test_that("with no loci the weight and background moves sample their priors", {
  st <- random_state(S = 0, T = 1, C = 2, Q = 2)
  st$theta_a0 <- 2.5; st$theta_a <- 1.5; st$p0_a <- 2; st$p0_b <- 3
  run <- function(mover, n) {
    out <- matrix(0, n, 3)
    for (i in seq_len(n)) {
      st <- mover(st)
      out[i, ] <- c(st$theta, st$p0)
    }
    out
  }
  beta_mean <- 2 / 5; beta_var <- 2 * 3 / (25 * 6)
  set.seed(64)
  x <- run(nat_update_theta_p0, 20000)
  expect_lt(abs(mean(x[, 1]) - 2.5), 0.15)
  expect_lt(abs(var(x[, 1]) - 2.5), 0.4)
  expect_lt(abs(mean(x[, 2]) - 1.5), 0.1)
  expect_lt(abs(var(x[, 2]) - 1.5), 0.3)
  expect_lt(abs(mean(x[, 3]) - beta_mean), 0.02)
  expect_lt(abs(var(x[, 3]) - beta_var), 0.008)
  set.seed(65)
  y <- run(nat_update_multi_theta_p0, 20000)
  for (j in 1:2) {
    expect_lt(abs(mean(y[, j]) - 2.5), 0.2)
    expect_lt(abs(var(y[, j]) - 2.5), 0.6)
  }
  expect_lt(abs(mean(y[, 3]) - beta_mean), 0.03)
  expect_lt(abs(var(y[, 3]) - beta_var), 0.01)
})
