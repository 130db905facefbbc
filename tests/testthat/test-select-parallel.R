# The same seed gives the same model choice, to the last bit, whatever the
# future plan and the number of workers.

select_small <- function(chains = 2) {
  tarvex_select(select_sim(S = 20), C = 2:3, chains = chains, n_iter = 15, burn = 10,
                thin = 3, seed = 5)
}

expect_same_selection <- function(a, b) {
  expect_identical(a$table, b$table)
  expect_identical(a$draws, b$draws)
  expect_identical(a$split, b$split)
  expect_identical(a$recommended, b$recommended)
}

test_that("two multisession workers give the table of the sequential plan", {
  skip_on_os("windows")
  future::plan("sequential")
  seq_run <- select_small()
  par_run <- with_plan_or_skip(future::plan("multisession", workers = 2),
                               select_small(), "multisession")
  expect_same_selection(seq_run, par_run)
})

test_that("future.batchtools' local backend gives the table of the sequential plan", {
  skip_if_not_installed("future.batchtools")
  future::plan("sequential")
  # Every task is a job in a fresh R process here, so the run is kept short.
  seq_run <- select_small(chains = 1)
  withr::local_options(future.cache.path = withr::local_tempdir())
  bt_run <- with_plan_or_skip(future::plan(future.batchtools::batchtools_local),
                              select_small(chains = 1), "batchtools")
  expect_same_selection(seq_run, bt_run)
})
