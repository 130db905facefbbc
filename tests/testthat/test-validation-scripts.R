# Short runs of the validation grid and of the simulation-based calibration
# (validation/grid.R, validation/sbc.R): small enough for the suite, large
# enough that a sampler or a move that leaves the posterior fails them.

validation_script <- function(name) {
  f <- test_path("..", "..", "validation", name)
  skip_if_not(file.exists(f), "the validation scripts are not here")
  env <- new.env()
  sys.source(f, envir = env)
  env
}

test_that("the short grid finds the truth on easy data and reports every figure", {
  g <- validation_script("grid.R")
  settings <- data.frame(C = c(2, 3), S = 60, T = 3, depth = 300, design = "separated",
                         kind = "model", rep = 1, seed = c(11L, 12L),
                         stringsAsFactors = FALSE)
  # Each set's row and scores saved as it ends, as a long run does.
  parts <- withr::local_tempdir()
  opts <- list(candidates = 1:4, chains = 2, iter = 150, burn = 150, eff_sd = 0.3, rho = 0.01,
               normal = TRUE, parts = parts, full = TRUE)
  r <- g$run_grid(settings, opts)
  expect_setequal(list.files(parts), c("set-00011.rds", "set-00012.rds",
                                       "scores-00011.rds", "scores-00012.rds"))
  sc <- readRDS(file.path(parts, "scores-00012.rds"))
  expect_identical(dim(sc$by_chain[["3"]]), c(2L, 3L))
  expect_identical(r$all_within_se, c(2L, 3L))
  expect_true(all(r$geno_err <= 0.1))
  expect_true(all(r$w_mae < 0.05))
  expect_true(all(r$cn_moved <= 0.1))
  # The true C fitted on all reads, as the choice's final fit would be.
  expect_true(all(r$full_geno_err <= 0.1))
  expect_true(all(r$full_w_mae < 0.05))
  expect_true(all(r$full_seconds > 0))
  expect_identical(r$depth_source, c("normal", "normal"))
  rep <- g$grid_report(r)
  expect_match(rep, "| 2 | 1 | 0 | 100% |", fixed = TRUE)
  expect_match(rep, "true C chosen %", fixed = TRUE)
  expect_match(rep, "The true C fitted on all reads", fixed = TRUE)
})

test_that("the grid runs as a script on several workers", {
  # Run as a script, its functions live in the global environment, which
  # is not sent to the workers: each must be handed to them.
  f <- test_path("..", "..", "validation", "grid.R")
  skip_if_not(file.exists(f), "the validation scripts are not here")
  dir <- withr::local_tempdir()
  env <- c(GRID_C = "2,3", GRID_T = "1", GRID_DEPTH = "100", GRID_DESIGN = "separated",
           GRID_KIND = "model", GRID_ITER = "60", GRID_BURN = "60", GRID_CANDIDATES = "1,2,3",
           GRID_WORKERS = "2", GRID_PARTS = file.path(dir, "parts"),
           R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep))
  out <- withr::with_envvar(env, system2(file.path(R.home("bin"), "Rscript"),
                                         c(shQuote(f), shQuote(file.path(dir, "g.rds"))),
                                         stdout = TRUE, stderr = TRUE))
  expect_null(attr(out, "status"), label = paste(tail(out, 5), collapse = "\n"))
  expect_length(list.files(file.path(dir, "parts"), pattern = "^(set|scores)-"), 4L)
  expect_identical(nrow(readRDS(file.path(dir, "g.rds"))$results), 2L)
})

test_that("the short calibration passes the sampler and fails a sampler with a wrong prior", {
  s <- validation_script("sbc.R")
  opts <- list(settings = "depth100", reps = 40, S = 8, T = 1, C = 2, burn = 1500, draws = 19,
               thin = 5, seed = 5000L)
  r <- s$sbc_run(opts)
  tests <- s$sbc_tests(r, opts$draws, bins = 4L)
  expect_false(any(tests$fails), label = paste(tests$quantity[tests$fails], collapse = ", "))
  # The same counts fitted under a depth prior at 150 (the data's at 100):
  # the ranks of phi pile up at the top.
  wrong <- s$sbc_settings
  s$sbc_settings <- function() {
    x <- wrong()
    x$depth100 <- list(phi_a = 200, phi_b = 200 / 150)
    x
  }
  sbc_prior <- s$sbc_prior
  s$sbc_prior <- function(S, T, C, h) {
    h$phi_a <- 20
    h$phi_b <- 20 / 100
    sbc_prior(S, T, C, h)
  }
  environment(s$sbc_rep) <- s
  bad <- s$sbc_tests(s$sbc_run(opts), opts$draws, bins = 4L)
  expect_true(bad$fails[bad$quantity == "phi[1]"])
})
