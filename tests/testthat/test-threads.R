# One chain on several threads: every array and the generator's state must
# equal those of the serial held sweeps, for every shape, number of threads
# and block size.

nat_mcmc_threaded <- function(st, n_iter, threads, block = 0L) {
  r <- do.call(.C, c(list("fn_CNV_MCMC_threaded"), mcmc_args(st),
                     list(I(n_iter), I(threads), I(block)),
                     PACKAGE = "tarvex", NAOK = TRUE))
  absorb(st, r)
}

thread_shapes <- list(
  list(S = 0, T = 2, C = 3, Q = 4),
  list(S = 1, T = 2, C = 3, Q = 4),
  list(S = 7, T = 3, C = 3, Q = 4),
  list(S = 5, T = 3, C = 3, Q = 5, depth = 5000),
  list(S = 6, T = 2, C = 1, Q = 3),
  list(S = 6, T = 0, C = 3, Q = 3),
  list(S = 150, T = 4, C = 5, Q = 6)
)

# threads, loci per block (0: the library's choice)
thread_settings <- rbind(
  c(2, 0), c(3, 0), c(8, 0), c(2, 1), c(3, 2), c(8, 1), c(64, 1),
  c(3, 7), c(4, 1000)
)

test_that("threaded sweeps equal the serial held sweeps bit for bit", {
  for_each_shape(function(st, seed) {
    for (k in c(0, 1, 3)) {
      want <- from_seed(seed, function() nat_mcmc_1(st, k, held = TRUE))
      for (i in seq_len(nrow(thread_settings))) {
        got <- from_seed(seed, function()
          nat_mcmc_threaded(st, k, thread_settings[i, 1], thread_settings[i, 2]))
        expect_bits(got, want)
      }
    }
  }, seeds = 1:2, shapes = thread_shapes)
})

test_that("threaded sweeps continue a chain as one run does, and survive odd states", {
  set.seed(5)
  st <- random_state(S = 40, T = 3, C = 4, Q = 5)
  whole <- from_seed(9, function() nat_mcmc_1(st, 6, held = TRUE))
  split <- from_seed(9, function() nat_mcmc_threaded(nat_mcmc_threaded(st, 2, 3, 5), 4, 5, 3))
  expect_bits(split, whole)
  # Tallies that are not whole numbers, or a negative zero, are added one
  # change at a time; a copy number above Q has no tally; NaN counts.
  odd <- list(
    within(st, L_count[2, 3] <- L_count[2, 3] + 0.25),
    within(st, L_count[3, 1] <- -0),
    within(st, L_count[2, 2] <- NaN),
    within(st, { L[4, 2] <- st$Q + 3 }),
    within(st, { N[3, 2] <- NaN })
  )
  for (o in odd) {
    want <- from_seed(3, function() nat_mcmc_1(o, 3, held = TRUE))
    for (th in c(2, 8)) {
      expect_bits(from_seed(3, function() nat_mcmc_threaded(o, 3, th, 4)), want)
    }
  }
})
