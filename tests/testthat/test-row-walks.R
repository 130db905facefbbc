# Draws of a row walk: one per column whose range holds more than one
# value, plus one acceptance uniform per locus.
walk_draws_Z <- function(st) st$S + sum(st$L[, -1] > 0)
walk_draws_L <- function(st) {
  sub <- st$L[, -1, drop = FALSE]; z <- st$Z[, -1, drop = FALSE]
  st$S + sum(!(sub == st$Q & z == st$Q))
}

test_that("the row walks replay bit for bit with the stated number of draws", {
  for_each_shape(function(st, seed) {
    for (mv in list(list(nat_update_multi_Z, r_update_multi_Z, walk_draws_Z),
                    list(nat_update_multi_L, r_update_multi_L, walk_draws_L))) {
      expect_same_chain(seed, function() mv[[1]](st), function() mv[[2]](st),
                        uniforms = mv[[3]](st), consistent = TRUE)
    }
  }, seeds = 1:3)
})

test_that("the Hastings terms compare ranges 0..1 with 0..2 and 1..2 with 1..3", {
  # With no samples the decision rests on the proposal (and prior) terms;
  # the upward proposal must be rejected now and then.
  hastings_case <- function(g, nat, rep, entry) {
    g <- refresh_derived(g, tally = TRUE)
    ups <- 0; kept <- 0
    for (seed in 1:80) {
      tr <- new.env()
      set.seed(seed); rep(g, tr)
      a <- from_seed(seed, function() nat(g))$out
      expect_identical(a, from_seed(seed, function() rep(g))$out)
      h <- tr$hastings[[1]]
      expect_identical(h[1], -log(2))
      if (identical(h[2], -log(3))) {
        ups <- ups + 1
        if (entry(a) == entry(g)) kept <- kept + 1
      } else {
        expect_identical(h[2], -log(2))
      }
    }
    expect_gt(ups, 10)
    expect_gt(kept, 0)
    expect_lt(kept, ups)
  }
  set.seed(41)
  st <- random_state(S = 1, T = 0, C = 2, Q = 4)
  gz <- st; gz$L[1, 2] <- 3; gz$Z[1, 2] <- 0
  hastings_case(gz, nat_update_multi_Z, r_update_multi_Z, function(x) x$Z[1, 2])
  gl <- st; gl$L[1, 2] <- 1; gl$Z[1, 2] <- 1; gl$pi[2, ] <- rep(0.2, 5)
  hastings_case(gl, nat_update_multi_L, r_update_multi_L, function(x) x$L[1, 2])
})

test_that("column 0 is written as 2 on acceptance, with its tallies", {
  set.seed(42)
  st <- random_state(S = 3, T = 2, C = 3, Q = 3)
  st$L[, 1] <- c(2, 3, 1); st$Z[, 1] <- c(2, 1, 0)
  st <- refresh_derived(st)
  st$L_count[1, ] <- c(0, 5, 5, 5)
  st$pi[1, ] <- c(0.1, 0.2, 0.3, 0.4)
  # the background rows no longer match M, so some fractions leave (0, 1)
  rewritten <- 0
  suppressWarnings(for (seed in 1:5) {
    expect_same_chain(seed, function() nat_update_multi_Z(st), function() r_update_multi_Z(st))
    expect_same_chain(seed, function() nat_update_multi_L(st), function() r_update_multi_L(st))
    a <- from_seed(seed, function() nat_update_multi_L(st))$out
    moved <- a$L[, 1] != st$L[, 1]
    expect_true(all(a$L[moved, 1] == 2))
    rewritten <- rewritten + sum(moved)
  })
  expect_gt(rewritten, 0)
})

test_that("each row walk alone visits a tiny model's states at posterior rates", {
  st <- tiny_state()
  set.seed(43)
  # genotypes under L = 2, then copy numbers above Z = 0
  gz <- set_pair(st, 2, 0)
  pz <- tiny_posterior(gz, data.frame(l = 2, z = 0:2))
  fz <- tiny_visits(gz, nat_update_multi_Z, pz, 20000)
  expect_lt(max(abs(fz - pz$prob)), 0.02)
  gl <- set_pair(st, 0, 0)
  pl <- tiny_posterior(gl, data.frame(l = 0:2, z = 0))
  fl <- tiny_visits(gl, nat_update_multi_L, pl, 20000)
  expect_lt(max(abs(fl - pl$prob)), 0.02)
})

test_that("a log-target that is not a number rejects every move, draws still made", {
  set.seed(44)
  st <- random_state(S = 4, T = 2, C = 3, Q = 3)
  st$N[] <- NaN
  moves <- list(list(nat_update_multi_Z, walk_draws_Z(st)),
                list(nat_update_multi_L, walk_draws_L(st)),
                list(nat_update_L_Z, 3 * 4 * 2))
  for (mv in moves) {
    a <- from_seed(5, function() mv[[1]](st))
    expect_identical(a$out, st)
    expect_identical(a$rng, rng_after_uniforms(5, mv[[2]]))
  }
})
