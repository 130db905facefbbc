test_that("fn_update_L_Z replays bit for bit with three uniforms per entry", {
  for_each_shape(function(st, seed) {
    expect_same_chain(seed, function() nat_update_L_Z(st), function() r_update_L_Z(st),
                      uniforms = 3 * st$S * max(st$C - 1, 0), consistent = TRUE)
  }, seeds = 1:3)
})

test_that("equal targets accept exactly when u3 < 1/2 (Barker's rule)", {
  set.seed(51)
  st <- random_state(S = 1, T = 0, C = 2, Q = 3)
  st$pi[2, ] <- 0.25
  for (seed in 1:40) {
    set.seed(seed); u <- runif(3)
    a <- from_seed(seed, function() nat_update_L_Z(st))$out
    Lp <- trunc(u[1] * 4); Zp <- trunc((Lp + 1) * u[2])
    if (u[3] < 0.5) {
      expect_identical(c(a$L[1, 2], a$Z[1, 2]), c(Lp, Zp))
    } else {
      expect_identical(a[c("L", "Z", "M", "p", "L_count")],
                       st[c("L", "Z", "M", "p", "L_count")])
    }
  }
})

test_that("the joint move alone visits a tiny model's pairs at posterior rates", {
  st <- tiny_state()
  pairs <- data.frame(l = c(0, 1, 1, 2, 2, 2), z = c(0, 0, 1, 0, 1, 2))
  post <- tiny_posterior(st, pairs)
  set.seed(52)
  f <- tiny_visits(st, nat_update_L_Z, pairs, 20000)
  expect_lt(max(abs(f - post$prob)), 0.02)
})
