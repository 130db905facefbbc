# One sweep assembled from the individual updates through the shim.
shim_sweep <- function(st) {
  st <- nat_update_Z(st)
  st <- nat_update_L(st)
  st <- nat_update_phi(st)
  st <- nat_update_theta_p0(st)
  st <- nat_update_pi(st)
  st <- nat_update_multi_Z(st)
  st <- nat_update_multi_L(st)
  st <- nat_update_phi(st)
  st <- nat_update_multi_theta_p0(st)
  st <- nat_update_pi(st)
  nat_update_L_Z(st)
}

sweep_shapes <- list(
  list(S = 6, T = 3, C = 3, Q = 4),
  list(S = 3, T = 1, C = 2, Q = 2),
  list(S = 4, T = 0, C = 3, Q = 3),
  list(S = 0, T = 2, C = 2, Q = 3),
  list(S = 4, T = 2, C = 1, Q = 2)
)

test_that("one sweep is the eleven updates in order, draw for draw", {
  for_each_shape(function(st, seed) {
    a <- from_seed(seed, function() nat_mcmc_1(st, 1))
    b <- from_seed(seed, function() shim_sweep(st))
    c <- from_seed(seed, function() r_sweep(st))
    expect_bits(a, b)
    expect_bits(a, c)
    expect_consistent(a$out)
  }, seeds = 1, shapes = sweep_shapes)
})

test_that("k sweeps equal j sweeps then k - j; both drivers and the held forms agree", {
  for_each_shape(function(st, seed) {
    ho <- held_out(st)
    five <- from_seed(seed, function() nat_mcmc_1(st, 5))
    split <- from_seed(seed, function() nat_mcmc_1(nat_mcmc_1(st, 2), 3))
    expect_bits(five, split)
    two <- from_seed(seed, function() nat_mcmc_2(st, ho, 5))
    expect_identical(two$rng, five$rng)
    expect_identical(two$out[names(st)], five$out)
    expect_identical(two$out$loglik_test,
                     r_eval_like(ho$n_test, ho$N_test, ho$depth_scale_test,
                                 five$out$p, five$out$phi, five$out$M))
    for (k in c(0, 1, 4)) {
      expect_identical(from_seed(seed, function() nat_mcmc_1(st, k, held = TRUE)),
                       from_seed(seed, function() nat_mcmc_1(st, k)))
      expect_identical(from_seed(seed, function() nat_mcmc_2(st, ho, k, held = TRUE)),
                       from_seed(seed, function() nat_mcmc_2(st, ho, k)))
    }
  }, seeds = 1:2, shapes = c(sweep_shapes, list(list(S = 25, T = 4, C = 5, Q = 6))))
})

test_that("no sweep draws nothing and changes nothing, yet loglik_test is written", {
  set.seed(71)
  st <- random_state(S = 5, T = 2, C = 3, Q = 4)
  ho <- held_out(st)
  want <- r_eval_like(ho$n_test, ho$N_test, ho$depth_scale_test, st$p, st$phi, st$M)
  for (k in c(0, -3)) {
    for (held in c(FALSE, TRUE)) {
      a <- from_seed(72, function() nat_mcmc_1(st, k, held))
      expect_identical(a$out, st)
      expect_identical(a$rng, rng_after_uniforms(72, 0))
      b <- from_seed(72, function() nat_mcmc_2(st, ho, k, held))
      expect_identical(b$out[names(st)], st)
      expect_identical(b$out$loglik_test, want)
      expect_identical(b$rng, rng_after_uniforms(72, 0))
    }
  }
})

test_that("the reserved argument's content has no effect", {
  set.seed(73)
  st <- random_state(S = 5, T = 2, C = 3, Q = 4)
  ho <- held_out(st)
  ref <- from_seed(74, function() nat_mcmc_2(st, ho, 2, reserved = 0))
  for (r in list(NaN, c(1, 2, 3), -Inf))
    expect_identical(from_seed(74, function() nat_mcmc_2(st, ho, 2, reserved = r)), ref)
})

test_that("the four-sample forms of the Gibbs updates give the chain of the scalar loops", {
  # Up to nine new candidates per entry (two groups of four and one more),
  # one or two, and a broken entry (L below Z).
  shapes <- list(list(S = 13, T = 4, C = 5, Q = 9), list(S = 7, T = 4, C = 3, Q = 2))
  old <- Sys.getenv("TARVEX_VECTOR_CELLS", unset = NA)
  on.exit(if (is.na(old)) Sys.unsetenv("TARVEX_VECTOR_CELLS") else
    Sys.setenv(TARVEX_VECTOR_CELLS = old))
  for (sh in shapes) {
    set.seed(sh$S)
    st <- do.call(random_state, sh)
    st$L[2, 3] <- st$Z[2, 3] - 1
    Sys.unsetenv("TARVEX_VECTOR_CELLS")
    wide <- from_seed(5, function() nat_mcmc_1(st, 4, held = TRUE))
    Sys.setenv(TARVEX_VECTOR_CELLS = "0")
    scalar <- from_seed(5, function() nat_mcmc_1(st, 4, held = TRUE))
    expect_bits(wide, scalar)
  }
})

test_that("a few hundred sweeps recover well separated subclones up to relabelling", {
  set.seed(75)
  S <- 40; Q <- 3
  w <- rbind(c(0.1, 0.6, 0.3), c(0.1, 0.2, 0.7), c(0.2, 0.4, 0.4))
  pi <- rbind(c(0, 0, 1, 0), c(0.15, 0.2, 0.45, 0.2), c(0.15, 0.2, 0.45, 0.2))
  d <- simulate_data(S, w, p0 = 0.3, phi = rep(150, 3), pi = pi)
  st <- start_state(d, C = 3, Q = Q)
  st <- nat_mcmc_1(st, 300)
  perm <- matrix(c(0L, 1L, 1L, 0L), 2, 2)
  zi <- function(Z) { storage.mode(Z) <- "integer"; Z }
  dist <- .C("fn_sum_Z_1", S = int(S), K = 2L, n_perm = 2L, perm = perm,
             Z1 = zi(st$Z), Z2 = zi(d$Z), z_dist = 0, PACKAGE = "tarvex",
             NAOK = TRUE)$z_dist
  # the random start misses about two cells in three
  expect_lt(dist, 0.2 * S * 2)
  # the weights come back too, in one of the two labellings
  err <- min(max(abs(st$w - w)), max(abs(st$w[, c(1, 3, 2)] - w)))
  expect_lt(err, 0.08)
})

test_that("the host entry points are registered with their argument counts", {
  reg <- getDLLRegisteredRoutines("tarvex")$.C
  want <- c(fn_CNV_MCMC_1 = 28, fn_CNV_MCMC_2 = 33, fn_CNV_MCMC_1_held = 28,
            fn_CNV_MCMC_2_held = 33, fn_eval_log_post = 26, pbeta_test = 4,
            fn_sum_Z_1 = 7, export_N_n = 3)
  for (nm in names(want)) expect_identical(reg[[nm]]$numParameters, as.integer(want[[nm]]))
})
