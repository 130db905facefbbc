# The split of the reads into training and held-out counts.

test_that("the split keeps every read and draws the documented thinning", {
  # Cells with no reads, no variant reads and only variant reads included.
  N <- matrix(c(0, 12, 30, 7, 55, 1, 9, 40), 4, 2)
  n <- matrix(c(0, 0, 30, 3, 20, 1, 0, 40), 4, 2)
  ds <- matrix(c(1, 0.5, 2, 1, 1, 3, 0.25, 1), 4, 2)
  d <- tarvex_data(N, n, ds)
  parts <- tarvex_split(d, holdout = 0.3, seed = 5)
  after <- .Random.seed

  set.seed(5)
  N_test <- stats::rbinom(8, N, 0.3)
  n_test <- stats::rhyper(8, n, N - n, N_test)
  expect_identical(unname(parts$test$N), matrix(as.double(N_test), 4, 2))
  expect_identical(unname(parts$test$n), matrix(as.double(n_test), 4, 2))
  expect_identical(.Random.seed, after)

  expect_identical(parts$train$N + parts$test$N, d$N)
  expect_identical(parts$train$n + parts$test$n, d$n)
  expect_true(all(parts$test$n <= parts$test$N & parts$train$n <= parts$train$N))
  expect_identical(parts$test$depth_scale, 0.3 * d$depth_scale)
  expect_identical(parts$train$depth_scale, 0.7 * d$depth_scale)
  expect_identical(parts$test$N_sum, unname(colSums(parts$test$N)))
  expect_identical(parts$holdout, 0.3)
})

test_that("the held-out fraction must lie strictly between 0 and 1", {
  sim <- select_sim(S = 5)
  for (h in list(0, 1, -0.1, NA_real_, c(0.1, 0.2), "0.1")) {
    expect_error(tarvex_split(sim, holdout = h), class = "tarvex_input_error")
  }
})
