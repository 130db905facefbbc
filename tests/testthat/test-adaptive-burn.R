# The burn-in that adapts: it stops where the targets are met or at its
# maximum, and the fit is then the fit of that fixed burn-in, bit for bit.

test_that("an adaptive burn-in gives the fit of the fixed burn-in where it stopped", {
  sim <- select_sim(S = 20)
  quiet <- function(x) suppressWarnings(x)   # short chains: convergence warnings
  cases <- list(
    # Targets met at the first window: the burn-in is refine + one window.
    list(adapt = list(rhat = 10, ess = 0.01, window = 30, max = 200), burn = 40L, windows = 1L),
    # Targets never met: the burn-in runs to its maximum, the last window cut short.
    list(adapt = list(rhat = 1 + 1e-9, ess = 1e6, window = 30, max = 90), burn = 90L, windows = 3L),
    # A maximum below refine + one window: the refine sweeps count towards it.
    list(adapt = list(rhat = 1 + 1e-9, ess = 1e6, window = 30, max = 25), burn = 25L, windows = 1L)
  )
  for (cs in cases) {
    a <- quiet(tarvex_sample(sim, C = 3, n_iter = 20, burn = "adapt", adapt = cs$adapt,
                             refine = 10, chains = 2, seed = 4, progress = FALSE))
    expect_identical(a$settings$burn, cs$burn)
    expect_identical(nrow(a$burn_in), cs$windows)
    expect_identical(a$burn_in$sweeps[cs$windows], cs$burn)
    expect_identical(any(a$burn_in$converged), cs$burn < cs$adapt$max)
    f <- quiet(tarvex_sample(sim, C = 3, n_iter = 20, burn = cs$burn, refine = 10, chains = 2,
                             seed = 4, progress = FALSE))
    expect_identical(a$draws, f$draws)
    expect_identical(a$iterations, f$iterations)
    for (k in 1:2) expect_identical(a$chains[[k]][c("last", "rng", "init", "refined")],
                                    f$chains[[k]][c("last", "rng", "init", "refined")])
  }
})

test_that("an adaptive burn-in keeps to its maximum with the default refine, and ends at once without subclones", {
  sim <- select_sim(S = 20)
  a <- suppressWarnings(tarvex_sample(sim, C = 3, n_iter = 10, burn = "adapt", chains = 2,
                                      adapt = list(rhat = 1 + 1e-9, window = 30, max = 100),
                                      seed = 1, progress = FALSE))
  expect_identical(a$settings$burn, 100L)
  one <- suppressWarnings(tarvex_sample(sim, C = 1, n_iter = 10, burn = "adapt", chains = 2,
                                        adapt = list(window = 30, max = 300), seed = 1,
                                        progress = FALSE))
  expect_identical(nrow(one$burn_in), 1L)
  expect_true(one$burn_in$converged)
  expect_identical(one$settings$burn, 130L)
})

test_that("the adaptive burn-in's arguments are checked", {
  sim <- select_sim(S = 20)
  bad <- list(
    list(quote(tarvex_sample(sim, C = 3, burn = "adapt", adapt = list(rhats = 1.1))), "adapt"),
    list(quote(tarvex_sample(sim, C = 3, burn = "adapt", adapt = list(rhat = 1))), "adapt"),
    list(quote(tarvex_sample(sim, C = 3, burn = "adapt", adapt = list(window = 2))), "window"),
    list(quote(tarvex_sample(sim, C = 3, burn = "adapt", checkpoint = tempfile())), "checkpoint"),
    list(quote(tarvex_sample(sim, C = 3, burn = "long")), "burn")
  )
  for (b in bad) expect_error(eval(b[[1]]), b[[2]], class = "tarvex_input_error")
})
