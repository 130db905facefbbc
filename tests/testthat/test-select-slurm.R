# The model choice under a real cluster scheduler (Slurm, through
# future.batchtools) equals the sequential plan bit for bit.  Runs when a
# cluster answers: `bash tools/slurm-up.sh` and SLURM_CONF set, as .ci/run
# does; skipped otherwise.

slurm_answers <- function() {
  if (!nzchar(Sys.which("sbatch")) || !nzchar(Sys.which("sinfo"))) return(FALSE)
  out <- suppressWarnings(tryCatch(system2("sinfo", c("-h", "-o", "%t"), stdout = TRUE, stderr = TRUE),
                                   error = function(e) character(0)))
  is.null(attr(out, "status")) && any(grepl("^(idle|mix|alloc)", out))
}

test_that("batchtools_slurm jobs give the model choice of the sequential plan", {
  skip_if_not_installed("future.batchtools")
  skip_if_not(slurm_answers(), "no Slurm cluster answers (tools/slurm-up.sh starts one)")
  future::plan("sequential")
  run <- function() {
    suppressWarnings(tarvex_select(select_sim(S = 20), C = 2:3, chains = 2, n_iter = 15, burn = 10,
                  thin = 3, seed = 5, progress = FALSE))
  }
  seq_run <- run()
  tmpl <- system.file("batchtools", "slurm.tmpl", package = "tarvex")
  expect_true(file.exists(tmpl))
  # The registry must be on a file system that the jobs see; on a one-node
  # cluster a temporary folder is.
  withr::local_options(future.cache.path = withr::local_tempdir())
  withr::local_envvar(R_LIBS = paste(.libPaths(), collapse = ":"))
  # The cluster answered, so a job that does not run is a failure here.
  on.exit(future::plan("sequential"), add = TRUE)
  future::plan(future.batchtools::batchtools_slurm, template = tmpl,
               resources = list(ncpus = 1, memory = 500, walltime = 10))
  slurm_run <- run()
  expect_identical(slurm_run$table, seq_run$table)
  expect_identical(slurm_run$draws, seq_run$draws)
  expect_identical(slurm_run$split, seq_run$split)
  expect_identical(slurm_run$recommended, seq_run$recommended)
})
