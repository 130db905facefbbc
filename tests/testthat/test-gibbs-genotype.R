test_that("fn_update_Z replays bit for bit, one uniform per subclone entry", {
  for_each_shape(function(st, seed) {
    expect_same_chain(seed, function() nat_update_Z(st), function() r_update_Z(st),
                      uniforms = st$S * max(st$C - 1, 0), consistent = TRUE)
  })
})

test_that("genotype candidates are scored current value first (1, 0, 2, 3)", {
  # with no samples every candidate weighs the same, so the order of the
  # candidates alone maps the uniform to the value drawn
  set.seed(5)
  st <- random_state(S = 1, T = 0, C = 2, Q = 3)
  st$L[1, 2] <- 3; st$Z[1, 2] <- 1
  tr <- new.env()
  r_update_Z(st, tr)
  expect_identical(tr$order, list(c(1, 0, 2, 3)))
  picks <- double(0)
  for (seed in 1:60) {
    a <- from_seed(seed, function() nat_update_Z(st))
    b <- from_seed(seed, function() r_update_Z(st))
    expect_bits(a$out, b$out)
    set.seed(seed)
    expect_identical(a$out$Z[1, 2], c(1, 0, 2, 3)[floor(runif(1) * 4) + 1])
    picks <- c(picks, a$out$Z[1, 2])
  }
  expect_setequal(unique(picks), 0:3)
})

test_that("the draws of one entry follow its exact conditional", {
  set.seed(6)
  st <- random_state(S = 1, T = 2, C = 3, Q = 4)
  st$L[1, ] <- c(2, 4, 1); st$Z[1, ] <- c(2, 2, 0)
  st <- refresh_derived(st, tally = TRUE)
  st$N[] <- c(7, 5); st$n[] <- c(3, 1)
  wt <- r_w_tilde(st$w, st$p0)
  # Column 1's conditional, with column 2 at its current value.
  lw <- vapply(0:4, function(k) {
    z <- st$Z[1, ]; z[2] <- k
    x <- 0
    for (t in 1:2) x <- r_binom(x, st$N[1, t], st$n[1, t], r_cand_num(wt, z, t) / st$M[1, t])
    x
  }, 0)
  prob <- exp(lw - max(lw)); prob <- prob / sum(prob)
  set.seed(606)
  draws <- replicate(4000, nat_update_Z(st)$Z[1, 2])
  obs <- tabulate(draws + 1, 5)
  expect_gt(suppressWarnings(chisq.test(obs, p = prob)$p.value), 1e-4)
})

test_that("broken states: NaN or infinite weights keep the value, extra candidates are cut", {
  set.seed(7)
  base <- random_state(S = 2, T = 2, C = 3, Q = 3)
  cases <- list(
    # background column without variant copies: the current fraction is 0,
    # and with no variant reads 0 * log 0 is not a number
    nan = function(st) { st$Z[1, ] <- 0; st <- refresh_derived(st); st$n[1, ] <- 0; st },
    # negative infinite depth: every log-weight is +Inf
    inf = function(st) { st$N[2, ] <- -Inf; st$n[2, ] <- 0; st },
    # a copy number above Q offers more candidates than Q + 1
    cut = function(st) { st$L[1, 2] <- st$Q + 2; refresh_derived(st) }
  )
  for (nm in names(cases)) {
    st <- cases[[nm]](base)
    expect_same_chain(3, function() nat_update_Z(st), function() r_update_Z(st))
  }
  st <- cases$nan(base)
  out <- from_seed(3, function() nat_update_Z(st))$out
  expect_identical(out$Z[1, ], st$Z[1, ])
  st <- cases$inf(base)
  out <- from_seed(3, function() nat_update_Z(st))$out
  expect_identical(out$Z[2, ], st$Z[2, ])
})
