# The sampler trusts the derived arrays it is handed, so the starting state
# must carry exactly the doubles of the library's own transforms.

native_derived <- function(st) {
  w <- shim("fn_theta_to_w", st$theta, as.integer(st$T), as.integer(st$C),
            w = matrix(0, st$T, st$C))$w
  r <- shim("fn_w_to_M_p", as.double(st$p0), st$L, st$Z, as.integer(st$T),
            as.integer(st$S), as.integer(st$C), w,
            M = matrix(0, st$S, st$T), p = matrix(0, st$S, st$T))
  list(w = w, M = r$M, p = r$p)
}

test_that("tarvex_init derives w, M, p and L_count exactly as the library does", {
  set.seed(21)
  for (C in c(1, 2, 4)) {
    rs <- random_state(S = 15, T = 3, C = C, Q = 5)
    st <- tarvex_init(list(N = rs$N, n = rs$n, depth_scale = rs$depth_scale),
                      C = C, Q = 5, L = rs$L, Z = rs$Z, theta = rs$theta, p0 = rs$p0)
    expect_identical(st[c("w", "M", "p")], native_derived(st))
    expect_identical(st$L_count[-1, ], rs$L_count[-1, ])
    expect_identical(st$L_count[1, ], rep(0, 6))
    expect_identical(st$pi[1, ], c(0, 0, 1, 0, 0, 0))
    expect_equal(rowSums(st$pi), rep(1, C))
    expect_true(all(st$phi > 0))
  }
})

test_that("the default start is valid and draws only the variant copies", {
  sim <- api_sim(S = 25)
  set.seed(3)
  st <- tarvex_init(sim, C = 4)
  seed_after <- .Random.seed
  set.seed(3)
  prob <- pmin(pmax(2 * rowSums(sim$n) / rowSums(sim$N), 0.05), 0.95)
  Z <- matrix(2, 25, 4)
  for (c in 2:4) Z[, c] <- rbinom(25, 2, prob)
  expect_identical(st$Z, Z)
  expect_identical(seed_after, .Random.seed)
  expect_identical(st$L, matrix(2, 25, 4))
  expect_identical(st[c("w", "M", "p")], native_derived(st))
})

test_that("simulated counts follow the model given the truth, draw for draw", {
  sim <- simulate_tarvex(S = 30, T = 2, C = 3, Q = 3, p0 = 0.1, phi = c(60, 90),
                         depth_scale = 1.5, seed = 99)
  tr <- sim$truth
  # truth's derived arrays are the library's
  expect_identical(tr$w, r_theta_to_w(tr$theta))
  expect_identical(tr[c("M", "p")], r_w_to_M_p(tr$p0, tr$L, tr$Z, tr$w))
  # replay the documented draws: L per subclone column, Z uniform on 0..L,
  # theta, then all N, then all n
  set.seed(99)
  L <- matrix(2, 30, 3)
  for (c in 2:3) L[, c] <- sample.int(4, 30, replace = TRUE, prob = tr$pi[c, ]) - 1
  expect_identical(L, tr$L)
  Z <- tr$L
  Z[, 2:3] <- floor(runif(60) * (tr$L[, 2:3] + 1))
  Z[, 1] <- 2
  expect_identical(Z, tr$Z)
  expect_identical(matrix(rgamma(6, 2, 1), 2, 3), tr$theta)
  lam <- matrix(0, 30, 2)
  for (s in 1:30) for (t in 1:2) lam[s, t] <- tr$phi[t] * tr$M[s, t] * 1.5 * 0.5
  N <- rpois(60, lam)
  n <- rbinom(60, N, tr$p)
  expect_identical(unname(sim$N), matrix(as.double(N), 30, 2))
  expect_identical(unname(sim$n), matrix(as.double(n), 30, 2))
})

test_that("given starting values are kept and a continued state is accepted", {
  sim <- api_sim(S = 10)
  L <- matrix(2, 10, 3); L[1:3, 2] <- c(0, 1, 4)
  Z <- matrix(2, 10, 3); Z[, 2] <- pmin(1, L[, 2]); Z[, 3] <- 0
  st <- tarvex_init(sim, C = 3, L = L, Z = Z, p0 = 0.3, phi = c(1, 2, 3))
  expect_identical(st$L, L)
  expect_identical(st$Z, Z)
  expect_identical(st$phi, c(1, 2, 3))
  expect_identical(st$L_count[2, ], c(1, 1, 7, 0, 1))
})
