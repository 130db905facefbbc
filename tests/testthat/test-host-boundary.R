# The registration table is the library's guard at the host boundary: R
# checks the argument count and the type of every argument of a registered
# .C routine before the call, so a wrong call gets R's own error instead of
# the library reading memory that is not there.

# Argument types of every host-callable entry point, from inst/include/tarvex.h:
# d double, i int, s character.  Argument 30 of fn_CNV_MCMC_2 and of its
# held twin is reserved and never read, but registered as a double vector.
boundary_types <- local({
  chain <- paste0("dddiddddddi", "dddddddddd", "ii", "dddd")
  c(fn_CNV_MCMC_1 = paste0(chain, "i"),
    fn_CNV_MCMC_2 = paste0(chain, "dddddi"),
    fn_CNV_MCMC_1_held = paste0(chain, "i"),
    fn_CNV_MCMC_2_held = paste0(chain, "dddddi"),
    fn_CNV_MCMC_threaded = paste0(chain, "iii"),
    fn_eval_log_post = paste0("dd", "iiii", strrep("d", 20)),
    pbeta_test = "dddd",
    fn_sum_Z_1 = "iiiiiid",
    export_N_n = "sss",
    tarvex_cli_signals = "ii")
})

# One argument of the right type for each kind.  Zero dimensions: should a
# call get through, it has nothing to do.
boundary_value <- function(kind) {
  switch(kind, d = rep(0.5, 4), i = 0L, s = tempfile())
}

# Values of a wrong type for each kind; R converts none of them.
boundary_wrong <- list(d = list(1L, "1", TRUE, NULL),
                       i = list(1, "1", TRUE, 1 + 0i),
                       s = list(1, 1L, list("a"), NULL))

boundary_call <- function(name, args) {
  do.call(.C, c(list(name), args, list(PACKAGE = "tarvex")))
}

test_that("wrong argument counts and types get R's error and the session carries on", {
  reg <- names(getDLLRegisteredRoutines("tarvex")$.C)
  # A new entry point gets a row in the table, so it cannot skip this test.
  expect_setequal(reg, names(boundary_types))
  set.seed(10)
  seed <- get(".Random.seed", envir = globalenv())
  for (name in intersect(names(boundary_types), reg)) {
    kinds <- strsplit(boundary_types[[name]], "")[[1]]
    args <- lapply(kinds, boundary_value)
    k <- length(args)
    count <- sprintf("Incorrect number of arguments \\(%%d\\), expecting %d for '%s'",
                     k, name)
    expect_error(boundary_call(name, args[-k]), sprintf(count, k - 1))
    expect_error(boundary_call(name, c(args, list(0L))), sprintf(count, k + 1))
    expect_error(boundary_call(name, list()), sprintf(count, 0))
    for (j in seq_along(kinds)) for (bad in boundary_wrong[[kinds[j]]]) {
      wrong <- args
      wrong[j] <- list(bad)
      expect_error(boundary_call(name, wrong),
                   sprintf("wrong type for argument %d in call to %s", j, name),
                   label = sprintf("%s, argument %d", name, j))
    }
  }
  # Nothing was run: the generator is untouched, and calls work as before.
  expect_identical(get(".Random.seed", envir = globalenv()), seed)
  r <- .C("pbeta_test", 1, 1, 0.5, result = 0, PACKAGE = "tarvex")
  expect_identical(r$result, log(0.5))
  st <- random_state()
  after <- sampler_call("fn_CNV_MCMC_1", st, st, prior_hyper(st$Q), 2L)
  expect_true(all(is.finite(unlist(after[c("theta", "w", "M", "p", "phi", "pi")]))))
})

test_that("the .Call routines of the R layer refuse an argument that is not double", {
  m <- matrix(2, 2, 2)
  im <- matrix(2L, 2, 2)
  cases <- list(
    list("tarvex_derived", 4, list(m, 0.1, m, im, 3L)),
    list("tarvex_heldout_loglik", 6, list(m, m, m, m, m, c(1L, 2L))),
    list("tarvex_locus_search", 7, list(m, m, m, 0.1, m, 1, "a", m, m, 3L, 1L, 1L)),
    list("tarvex_column_scores", 2, list(m, im, m, 0.1, m, 1, m, m, m, 3L, 2L)),
    list("tarvex_column_draws", 3, list(m, m, im, 0.1, m, 1, m, m, m, 3L, 2L, NULL, 1L)),
    list("tarvex_full_log_posterior", 12, list(m, 0.1, m, 1, m, m, m, m, m, m, rep(1, 8), 1L, 2L)))
  for (cs in cases) {
    expect_error(do.call(.Call, c(list(cs[[1]]), cs[[3]], PACKAGE = "tarvex")),
                 sprintf("%s: argument %d must be a double vector", cs[[1]], cs[[2]]),
                 fixed = TRUE)
  }
})
