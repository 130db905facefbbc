# Checkpoints: a run killed mid-way and resumed equals the uninterrupted
# run bit for bit; damaged and foreign checkpoints are refused; an
# interrupt stops a run within seconds and leaves a checkpoint to resume.

# A child R process that runs `fn(sim, <args>, checkpoint = ck,
# checkpoint_every = every)` on `sim` (saved in `dir` for it), killed when
# the calling test ends.
checkpointing_child <- function(dir, sim, fn, args, ck, every, env = parent.frame()) {
  saveRDS(sim, file.path(dir, "sim.rds"))
  p <- child_r(sprintf(
    'library(tarvex); sim <- readRDS("%s"); %s(sim, %s, checkpoint = "%s", checkpoint_every = %s)',
    file.path(dir, "sim.rds"), fn, args, ck, every))
  withr::defer(p$kill(), envir = env)
  p
}

# Sweeps saved in a checkpoint so far (0 while there is none to read).
saved_sweeps <- function(path) {
  if (dir.exists(path)) path <- file.path(path, "select.tvx")
  ck <- tryCatch(readRDS(path), error = function(e) NULL, warning = function(w) NULL)
  if (is.null(ck)) 0 else sum(vapply(ck$chains, function(cp) as.double(cp$sweeps), 0))
}

test_that("a run killed mid-way and resumed from its checkpoint equals the uninterrupted run", {
  skip_on_os("windows")
  dir <- withr::local_tempdir()
  sim <- select_sim(S = 60, seed = 2)
  ck <- file.path(dir, "run.tvx")
  args <- "C = 3, n_iter = 3000, burn = 3000, thin = 3, seed = 8, chains = 2, progress = FALSE"
  p <- checkpointing_child(dir, sim, "tarvex_sample", args, ck, every = 0.3)
  total <- 2 * 6000
  expect_true(wait_for(function() saved_sweeps(ck) > 0 || !p$is_alive()))
  p$kill()   # SIGKILL
  got <- saved_sweeps(ck)
  expect_gt(got, 0)
  expect_lt(got, total)
  resumed <- suppressWarnings(tarvex_resume(ck, progress = FALSE))
  whole <- suppressWarnings(eval(parse(text = sprintf("tarvex_sample(sim, %s)", args))))
  expect_identical(resumed, whole)
  # The finished checkpoint holds the whole run: resuming it again only
  # pools the chains.
  expect_identical(saved_sweeps(ck), total)
  expect_identical(suppressWarnings(tarvex_resume(ck, progress = FALSE)), whole)
})

test_that("damaged, foreign and mismatched checkpoints are refused", {
  dir <- withr::local_tempdir()
  sim <- select_sim(S = 15)
  run <- function(seed, ck) {
    suppressWarnings(tarvex_sample(sim, C = 2, n_iter = 4, burn = 2, seed = seed, chains = 1,
                                   progress = FALSE, checkpoint = ck))
  }
  good <- file.path(dir, "good.tvx")
  run(1, good)
  junk <- file.path(dir, "junk.tvx")
  writeBin(as.raw(c(0x1f, 0x8b, 0x08, 1:40)), junk)
  cut <- file.path(dir, "cut.tvx")
  writeBin(readBin(good, "raw", 200), cut)
  foreign <- file.path(dir, "foreign.rds")
  saveRDS(list(chains = list()), foreign)
  seldir <- file.path(dir, "sel")
  suppressWarnings(tarvex_select(sim, C = 2, chains = 1, n_iter = 4, burn = 2, seed = 1,
                                 checkpoint = seldir))
  cases <- list(
    list(quote(tarvex_resume(junk)), "path", "not a readable"),
    list(quote(tarvex_resume(cut)), "path", "not a readable"),
    list(quote(tarvex_resume(foreign)), "path", "not a readable"),
    list(quote(tarvex_resume(file.path(dir, "none"))), "path", "existing"),
    list(quote(tarvex_resume(file.path(seldir, "select.tvx"))), "path", "tarvex_select"),
    list(quote(tarvex_resume(dir)), "path", "no checkpoint"),
    list(quote(run(2, good)), "checkpoint", "other settings (`seed`"),
    list(quote(tarvex_sample(select_sim(S = 15, seed = 1), C = 2, n_iter = 4, burn = 2,
                             seed = 1, chains = 1, progress = FALSE, checkpoint = good)),
         "checkpoint", "other data"),
    list(quote(tarvex_select(sim, C = 2:3, chains = 1, n_iter = 4, burn = 2, seed = 1,
                             checkpoint = seldir)), "checkpoint", "other settings (`C`")
  )
  for (cs in cases) {
    err <- tryCatch(eval(cs[[1]]), error = identity)
    label <- deparse(cs[[1]])[1]
    expect_s3_class(err, "tarvex_input_error")
    expect_match(conditionMessage(err), paste0("`", cs[[2]], "`"), fixed = TRUE, label = label)
    expect_match(conditionMessage(err), cs[[3]], fixed = TRUE, label = label)
  }
  # The refused run left the checkpoint as it was.
  expect_identical(suppressWarnings(tarvex_resume(good, progress = FALSE)), run(1, NULL))
})

test_that("an interrupt stops a sequential model choice within seconds and leaves a checkpoint", {
  skip_on_os("windows")
  dir <- withr::local_tempdir()
  sim <- select_sim(S = 40, seed = 2)
  ck <- file.path(dir, "sel")
  args <- "C = 2:3, chains = 2, n_iter = 2000, burn = 2000, thin = 4, seed = 3"
  p <- checkpointing_child(dir, sim, "tarvex_select", args, ck, every = 600)
  # The first round writes its checkpoint only at its end or on an interrupt.
  expect_true(wait_for(function() dir.exists(ck) || !p$is_alive()))
  Sys.sleep(1)
  expect_true(p$is_alive())
  t0 <- Sys.time()
  p$interrupt()   # SIGINT
  expect_true(wait_for(function() !p$is_alive(), seconds = 5))
  expect_lt(as.numeric(difftime(Sys.time(), t0, units = "secs")), 5)
  # On a loaded machine the interrupt can land while the chains are still
  # in their starts; the checkpoint then holds no sweep yet, and resuming it
  # must still give the whole run.
  got <- saved_sweeps(ck)
  expect_gte(got, 0)
  expect_lt(got, 4 * 4000)
  resumed <- suppressWarnings(tarvex_resume(ck, progress = FALSE))
  whole <- suppressWarnings(eval(parse(text = sprintf("tarvex_select(sim, %s)", args))))
  for (nm in c("table", "draws", "split", "recommended", "fits", "by_C", "lpd")) {
    expect_identical(resumed[[nm]], whole[[nm]], label = nm)
  }
})

test_that("an interrupt between the chunks of a long chain stops it at once", {
  skip_on_os("windows")
  # Many loci make the bookkeeping after each chunk (which runs with
  # interrupts suspended) a large share of the time: an interrupt that
  # arrives then must still act at the next chunk boundary, every time.
  code <- paste(
    'library(tarvex); sim <- simulate_tarvex(S = 2000, T = 3, C = 4, seed = 1)',
    'cat("sampling\\n")',
    'r <- tryCatch(tarvex_sample(sim, C = 4, n_iter = 4000, burn = 4000, seed = 1,',
    '  progress = FALSE, refine = 0, chains = 1), interrupt = function(e) "stopped")',
    'cat(if (identical(r, "stopped")) "stopped\\n" else "finished\\n")', sep = "\n")
  for (wait in c(1.5, 2.5, 3.5)) {
    p <- child_r(code)
    out <- ""
    expect_true(wait_for(function() {
      out <<- paste0(out, p$read_output())
      grepl("sampling", out) || !p$is_alive()
    }))
    Sys.sleep(wait)
    expect_true(p$is_alive())
    p$interrupt()
    expect_true(wait_for(function() !p$is_alive(), seconds = 3), label = paste("stopped after", wait, "s"))
    out <- paste0(out, p$read_all_output())
    expect_match(out, "stopped")
    p$kill()
  }
})

test_that("a chain task told to stop before its chain has started returns the chain untouched", {
  # The caller was interrupted while its workers were still coming up: the
  # task makes no start, draws nothing, and the chain it hands back starts
  # later exactly as one that was never stopped.
  sim <- simulate_tarvex(S = 12, T = 2, C = 3, seed = 3)
  d <- tarvex_data(sim$N, sim$n)
  job <- tarvex:::make_job(d, n_iter = 20L, burn = 20L, thin = 1L, start = "data")
  set.seed(5)
  cp <- tarvex:::chain_record(1L, 3L, .Random.seed)
  ctl <- list(stop_file = withr::local_tempfile())
  file.create(ctl$stop_file)
  set.seed(8)
  before <- .Random.seed
  stopped <- tarvex:::chain_task(cp, job, Inf, ctl)
  expect_identical(.Random.seed, before)
  expect_true(stopped$interrupted)
  expect_false(stopped$started)
  expect_identical(stopped[setdiff(names(cp), "interrupted")], cp[setdiff(names(cp), "interrupted")])
  unlink(ctl$stop_file)
  a <- tarvex:::chain_task(stopped, job, Inf, ctl)
  b <- tarvex:::chain_task(cp, job, Inf, ctl)
  expect_identical(a$sweeps, 40L)
  for (k in c("state", "init", "rec", "rng", "sweeps", "interrupted")) {
    expect_identical(a[[k]], b[[k]], label = k)
  }
})
