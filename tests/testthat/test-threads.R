# One chain on several threads: every array and the generator's state must
# equal those of the serial held sweeps, for every shape, number of threads
# and block size.

nat_mcmc_threaded <- function(st, n_iter, threads, block = 0L) {
  r <- do.call(.C, c(list("fn_CNV_MCMC_threaded"), mcmc_args(st),
                     list(int(n_iter), int(threads), int(block)),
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

test_that("the threads' uniforms are R's own for every generator kind and position", {
  # The threaded sweep draws Mersenne-Twister uniforms itself and hands the
  # state back to R; other kinds go through R one value at a time.  The
  # positions: just seeded (624), mid-block, one before the end of a block,
  # and the never-seeded mark (625), which R seeds with 4357 first.
  old <- RNGkind()
  on.exit(do.call(RNGkind, as.list(old)), add = TRUE)
  set.seed(11)
  st <- random_state(S = 150, T = 4, C = 5, Q = 6)
  cases <- list(
    list(kind = "Mersenne-Twister", normal = "Inversion", pos = NULL),
    list(kind = "Mersenne-Twister", normal = "Inversion", pos = 300L),
    list(kind = "Mersenne-Twister", normal = "Inversion", pos = 623L),
    list(kind = "Mersenne-Twister", normal = "Inversion", pos = 625L),
    list(kind = "Mersenne-Twister", normal = "Box-Muller", pos = NULL),
    list(kind = "Wichmann-Hill", normal = "Inversion", pos = NULL),
    list(kind = "L'Ecuyer-CMRG", normal = "Inversion", pos = NULL),
    list(kind = "Knuth-TAOCP-2002", normal = "Kinderman-Ramage", pos = NULL)
  )
  for (cs in cases) {
    RNGkind(cs$kind, cs$normal)
    start <- function() {
      set.seed(4)
      if (!is.null(cs$pos)) {
        s <- get(".Random.seed", envir = globalenv())
        s[2] <- cs$pos
        assign(".Random.seed", s, envir = globalenv())
      }
    }
    run <- function(f) { start(); out <- f(); list(out, get(".Random.seed", envir = globalenv())) }
    want <- run(function() nat_mcmc_1(st, 2, held = TRUE))
    for (th in c(2, 5)) {
      got <- run(function() nat_mcmc_threaded(st, 2, th, 16))
      expect_bits(got, want)
    }
  }
})

test_that("tarvex_sample() and tarvex_select() give the same fits on any number of threads", {
  # 300 loci: several blocks of the default size, so the threads do work.
  sim <- simulate_tarvex(S = 300, T = 2, C = 3, seed = 4)
  fit <- function(threads) {
    suppressWarnings(tarvex_sample(sim, C = 3, n_iter = 12, burn = 6, thin = 2, seed = 8,
                                   chains = 2, progress = FALSE, threads = threads))
  }
  one <- fit(1)
  for (th in c(2, 5)) {
    other <- fit(th)
    expect_identical(other$draws, one$draws)
    expect_identical(other$chains, one$chains)
    expect_identical(other$L_prob, one$L_prob)
  }
  # The start from the data (the default) runs its sweeps and its locus
  # searches on the chain's threads too, and the chain's search after
  # `refine` sweeps: the whole fit object is the same.
  seen <- new.env()
  seen$threads <- integer(0)
  note <- function(th) seen$threads <- c(seen$threads, as.integer(th))
  suppressMessages(trace("refine_start", where = asNamespace("tarvex"), print = FALSE,
                         tracer = bquote(.(note)(threads))))
  on.exit(suppressMessages(untrace("refine_start", where = asNamespace("tarvex"))), add = TRUE)
  data_fit <- function(threads) {
    suppressWarnings(tarvex_sample(sim, C = 3, n_iter = 12, burn = 6, thin = 2, seed = 8,
                                   chains = 2, progress = FALSE, threads = threads,
                                   init = "data", refine = 3))
  }
  serial <- data_fit(1)
  expect_identical(unique(seen$threads), 1L)
  seen$threads <- integer(0)
  expect_identical(data_fit(3), serial)
  # Per chain, at each of the two values of p0 the starts are built at: 3
  # searches of the starts built from the VAF clusters and 4 after the
  # starts' sweeps; then the chain's own; each on the 3 threads asked for
  # (fewer on a machine with fewer processors).
  expect_identical(seen$threads, rep(tarvex:::task_threads(3L, 2L), 2 * 15))
  sel <- function(threads) {
    suppressWarnings(tarvex_select(sim, C = 2:3, chains = 1, n_iter = 8, burn = 4, seed = 3,
                                   progress = FALSE, threads = threads))
  }
  a <- sel(1)
  b <- sel(3)
  expect_identical(b$table, a$table)
  expect_identical(b$draws, a$draws)
  expect_error(tarvex_sample(sim, C = 3, threads = 0, progress = FALSE), class = "tarvex_input_error")
  expect_error(tarvex_select(sim, C = 2:3, threads = 1.5, progress = FALSE),
               class = "tarvex_input_error")
})

test_that("threads per chain times chains at once stay within the machine's cores", {
  cores <- future::availableCores()
  old <- future::plan("sequential")
  on.exit(future::plan(old), add = TRUE)
  expect_identical(tarvex:::task_threads(1L, 4L), 1L)
  expect_identical(tarvex:::task_threads(64L, 4L), as.integer(min(64L, cores)))
  if (requireNamespace("future.batchtools", quietly = TRUE)) {
    # Jobs of a scheduler run on nodes of their own: the threads asked for.
    future::plan(future.batchtools::batchtools_slurm)
    expect_identical(tarvex:::task_threads(64L, 4L), 64L)
    # batchtools' local backend runs on this machine, one job at a time.
    future::plan(future.batchtools::batchtools_local)
    expect_identical(tarvex:::task_threads(64L, 4L), as.integer(min(64L, cores)))
  }
  skip_on_os("windows")
  future::plan(future::multicore, workers = 2)
  skip_if(future::nbrOfWorkers() != 2, "no forked workers here")
  # (threads asked, chains to run) -> threads per chain
  cases <- rbind(c(64, 4), c(64, 1), c(2, 4), c(1, 4))
  for (i in seq_len(nrow(cases))) {
    got <- tarvex:::task_threads(as.integer(cases[i, 1]), as.integer(cases[i, 2]))
    want <- max(1L, min(cases[i, 1], cores %/% min(2, cases[i, 2])))
    expect_identical(got, as.integer(want))
  }
})

test_that("long batches of logarithms shared out on the threads give the serial chain", {
  # 1500 loci: the weight and background moves take thousands of
  # logarithms at once, which the threads share; 2500: the weight moves
  # share out their loci too (rows of M and p, logarithms, products) and
  # sum in locus order; 4099: the background move shares its loci as well,
  # and the sums run over pieces of uneven length, each as it ends.
  for (S in c(1500, 2500, 4099)) {
    set.seed(15)
    st <- random_state(S = S, T = 2, C = 3, Q = 4)
    want <- from_seed(6, function() nat_mcmc_1(st, 2, held = TRUE))
    expect_bits(from_seed(6, function() nat_mcmc_1(st, 2)), want)
    for (th in c(2, 3, 8)) expect_bits(from_seed(6, function() nat_mcmc_threaded(st, 2, th)), want)
  }
})
