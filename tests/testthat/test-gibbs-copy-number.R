test_that("fn_update_L replays bit for bit and keeps M, p and the tallies", {
  for_each_shape(function(st, seed) {
    expect_same_chain(seed, function() nat_update_L(st), function() r_update_L(st),
                      uniforms = st$S * max(st$C - 1, 0), consistent = TRUE)
  })
})

test_that("copy-number candidates are scored current value first (2, 1, 3, 4)", {
  set.seed(8)
  st <- random_state(S = 1, T = 0, C = 2, Q = 4)
  st$L[1, 2] <- 2; st$Z[1, 2] <- 1
  st <- refresh_derived(st, tally = TRUE)
  st$pi[2, ] <- c(0.1, 0.3, 0.2, 0.25, 0.15)
  tr <- new.env()
  r_update_L(st, tr)
  expect_identical(tr$order, list(c(2, 1, 3, 4)))
  # with no samples the draw follows pi[c, k] / (k + 1) over the candidates
  prob <- st$pi[2, 2:5] / (2:5); prob <- prob / sum(prob)
  for (seed in 1:40) {
    a <- from_seed(seed, function() nat_update_L(st))
    b <- from_seed(seed, function() r_update_L(st))
    expect_bits(a$out, b$out)
  }
  set.seed(808)
  draws <- replicate(4000, nat_update_L(st)$L[1, 2])
  expect_gt(suppressWarnings(chisq.test(tabulate(draws, 4), p = prob)$p.value), 1e-4)
})

test_that("the draws of one entry follow its exact conditional", {
  set.seed(9)
  st <- random_state(S = 1, T = 2, C = 2, Q = 3)
  st$L[1, 2] <- 1; st$Z[1, 2] <- 0
  st <- refresh_derived(st, tally = TRUE)
  st$N[] <- c(9, 6); st$n[] <- c(2, 1); st$phi[] <- c(3, 2)
  st$pi[2, ] <- c(0.2, 0.3, 0.3, 0.2)
  wt <- r_w_tilde(st$w, st$p0)
  lw <- vapply(0:3, function(k) {
    l <- st$L[1, ]; l[2] <- k
    x <- log(st$pi[2, k + 1]) - log(k + 1)
    for (t in 1:2) {
      m <- r_cand_M(st$w, l, t)
      x <- r_cell(x, st$N[1, t], st$n[1, t], m, r_cand_num(wt, st$Z[1, ], t) / m,
                  st$phi[t], st$depth_scale[1, t])
    }
    x
  }, 0)
  prob <- exp(lw - max(lw)); prob <- prob / sum(prob)
  set.seed(909)
  draws <- replicate(4000, nat_update_L(st)$L[1, 2])
  expect_gt(suppressWarnings(chisq.test(tabulate(draws + 1, 4), p = prob)$p.value), 1e-4)
})

test_that("weights all -Inf or not numbers keep the copy numbers", {
  set.seed(10)
  st <- random_state(S = 4, T = 2, C = 3, Q = 3)
  zero <- st; zero$pi[2, ] <- 0                 # column 1: every prior is 0
  a <- from_seed(4, function() nat_update_L(zero))
  expect_identical(a$out$L[, 2], st$L[, 2])
  expect_same_chain(4, function() nat_update_L(zero), function() r_update_L(zero))
  broken <- st; broken$N[] <- NaN                # every log-weight NaN
  a <- from_seed(4, function() nat_update_L(broken))
  expect_identical(a$out, broken)
  expect_identical(a$rng, rng_after_uniforms(4, 4 * 2))
})
