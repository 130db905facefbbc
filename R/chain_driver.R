# The chain driver: runs the chains of tarvex_sample() and tarvex_select()
# as tasks of the `future` plan, in rounds, with checkpoints between rounds.
#
# A chain's progress is plain data (a "chain record", made by chain_record()):
# its number and column count, the generator state it has reached (`rng`,
# a .Random.seed vector), the sweeps done, its current, starting and
# searched states, and the sums of its kept draws (recorder()$sums()).
# Everything a chain does depends on that record only, so a chain that is
# cut into rounds, sent to another process or saved and read back goes on
# exactly as one uninterrupted run: the result is the same, bit for bit,
# under every plan and number of workers.
#
# Within a task the sweeps run in chunks of a fraction of a second (the
# chunk size adapts to the speed of the sweeps; chunking does not change the
# chain), so that an interrupt, a request to stop and the death of the
# parent process are all noticed within about a second.  A chunk and the
# bookkeeping after it run with interrupts suspended, so an interrupt always
# finds the record at a chunk boundary.
#
# A "job" holds what every chain of a run shares: the training counts
# `data`, the held-out counts `test` (NULL outside the model choice),
# `n_iter`, `burn`, `thin`, `refine` (sweeps before the locus search, 0 for
# none), the arguments of tarvex_init() `init_args`, a common starting
# state `init` (or NULL), the kind of start `start` ("data": data_start(),
# "prior": tarvex_init()'s default), the subclone moves `moves` (names of
# subclone_moves, run as moves_due() says; none leaves the chain as the
# sweep alone makes it), the variants whose pairs the tree tally follows
# `pairs` (or NULL), the count constants of `data` and `test`, and
# `threads`, the threads each chain's sweeps may use (the chains are the
# same for every number; see task_threads()).  `threads` stays out of
# checkpoints, so a run may be resumed with another number.

# Seconds of sweeps per chunk that the chunk size aims at.
chunk_seconds <- 0.2

now_seconds <- function() proc.time()[["elapsed"]]

make_job <- function(data, test = NULL, n_iter, burn, thin, refine = 0L,
                     init_args = list(), init = NULL, start = "prior",
                     moves = character(0), pairs = NULL, threads = 1L, tempering = NULL) {
  job <- list(data = data, test = test, n_iter = n_iter, burn = burn, thin = thin,
              refine = refine, init_args = init_args, init = init, start = start, moves = moves,
              pairs = pairs, threads = threads,
              const = sum(count_log_constants(data)),
              const_test = if (!is.null(test)) sum(count_log_constants(test)))
  # A tempered chain (tempering.R, a tempering_spec(), which
  # tempered_sample() runs); a job without one is the job of before, field
  # for field.
  if (!is.null(tempering)) job$tempering <- tempering
  job
}

# A chain that has not started: it will start from `init` (or a state drawn
# by tarvex_init() on its own stream) with the generator at `seed`.
# `offset` is the number of sweeps the chain had run before (in the fit it
# continues), so that the subclone moves fall on the same sweeps of the
# chain however it is cut into fits.
chain_record <- function(chain, C, seed) {
  list(chain = chain, C = C, seed = seed, rng = seed, sweeps = 0L, offset = 0L, started = FALSE,
       state = NULL, init = NULL, refined = NULL, rec = NULL, final_test = NULL,
       lpd = NULL, chunk = 1L, interrupted = FALSE)
}

chain_finished <- function(cp, job) cp$sweeps >= job$burn + job$n_iter && !is.null(cp$rec)

# The sweep at which the next chunk must stop: the locus search, the end of
# the burn-in, the next kept draw, the end of the chain, or the next round
# run of the subclone moves (which run at the start of a chunk, before its
# sweeps: moves_due()).
next_stop <- function(s, job, offset = 0L) {
  stop <- next_stop_sweeps(s, job)
  if (length(job$moves)) {
    a <- s + offset
    stride <- move_stride(job$moves)
    stop <- min(stop, s + (a %/% stride + 1L) * stride - a)
  }
  stop
}

next_stop_sweeps <- function(s, job) {
  if (job$refine > 0L && s < job$refine) return(job$refine)
  if (s < job$burn) return(job$burn)
  n_keep <- job$n_iter %/% job$thin
  i <- (s - job$burn) %/% job$thin
  if (i < n_keep) job$burn + (i + 1L) * job$thin else job$burn + job$n_iter
}

# What a task runs: advances the chain of record `cp` for about `budget`
# seconds or to its end, whichever comes first, and returns the record.  It
# stops early, at a chunk boundary, on an interrupt, when `ctl$stop_file`
# appears or when the parent process is gone.  The caller's generator state
# is left as it was, so the future that runs this draws nothing of its own.
chain_task <- function(cp, job, budget, ctl) {
  if (!is.null(job$tempering)) return(tempered_chain_task(cp, job, budget, ctl))
  genv <- globalenv()
  had <- exists(".Random.seed", envir = genv, inherits = FALSE)
  old <- if (had) get(".Random.seed", envir = genv, inherits = FALSE)
  kinds <- if (!had) RNGkind()
  on.exit(put_back_generator(had, old, kinds), add = TRUE)
  register_worker(ctl)
  # A task asked to stop before its chain has started (the caller was
  # interrupted while the workers were still coming up) returns at once
  # rather than making the start first; the start is made from the same
  # generator state when the chain resumes.
  if (!cp$started && stop_requested(ctl)) {
    cp$interrupted <- TRUE
    return(cp)
  }
  deadline <- now_seconds() + budget
  data <- job$data
  test <- job$test
  total <- job$burn + job$n_iter
  n_keep <- job$n_iter %/% job$thin
  assign(".Random.seed", cp$rng, envir = genv)
  if (!cp$started) {
    st <- job$init %||% if (identical(job$start, "data")) {
      data_start(data, cp$C, job$init_args, threads = job$threads %||% 1L)
    } else {
      do.call(tarvex_init, c(list(data, cp$C), job$init_args))
    }
    cp$state <- cp$init <- st
    cp$rng <- get(".Random.seed", envir = genv)
    cp$started <- TRUE
  }
  rec <- recorder(cp$state, n_keep, extra = if (!is.null(test)) "loglik_test", from = cp$rec,
                  pairs = job$pairs)
  chunk <- cp$chunk
  interrupted <- FALSE
  tryCatch({
    while (cp$sweeps < total) {
      if (stop_requested(ctl)) break
      s <- cp$sweeps
      offset <- cp$offset %||% 0L
      k <- min(chunk, next_stop(s, job, offset) - s)
      t0 <- now_seconds()
      done <- s + k - job$burn
      keep <- done > 0L && done %% job$thin == 0L && done %/% job$thin <= n_keep
      # A chunk that ends on a kept draw of a model choice goes through the
      # held-out entry point, which scores the final state on the held-out
      # counts; the recorder's pass over the kept state scores it on the
      # counts themselves.
      st <- suspendInterrupts({
        st <- cp$state
        due <- moves_due(job$moves, s + offset)
        if (length(due)) st <- run_moves(st, data, due, threads = job$threads %||% 1L)
        st <- native_sweeps(st, data, k, test = if (keep) test,
                            threads = job$threads %||% 1L)
        attr(st, "rng") <- get(".Random.seed", envir = genv)
        st
      })
      rng <- attr(st, "rng")
      score <- attr(st, "loglik_test")
      attr(st, "rng") <- NULL
      attr(st, "loglik_test") <- NULL
      refined <- cp$refined
      # The search is R code that may take a while on many loci, so it runs
      # with interrupts allowed; an interrupt during it drops the chunk too.
      if (job$refine > 0L && s + k == job$refine) {
        st <- refined <- refine_start(st, data, job$threads %||% 1L)
      }
      suspendInterrupts({
        new <- cp
        new$sweeps <- s + k
        new$refined <- refined
        if (keep) {
          rec$keep(st, data, job$const, extra = if (!is.null(test)) score + job$const_test,
                   threads = job$threads %||% 1L)
          if (!is.null(test)) new$lpd <- heldout_add(cp$lpd, st, test, job$threads %||% 1L)
        }
        new$state <- st
        new$rng <- rng
        cp <- new
      })
      # An interrupt that came during the chunk acts here, at its boundary.
      .Call("tarvex_interrupt_point", PACKAGE = "tarvex")
      if (is.function(ctl$progress)) ctl$progress(amount = k)
      el <- now_seconds() - t0
      if (el < chunk_seconds / 2) {
        chunk <- min(2L * chunk, 1048576L)
      } else if (el > 2 * chunk_seconds && chunk > 1L) {
        chunk <- max(1L, chunk %/% 2L)
      }
      if (now_seconds() > deadline) break
    }
  }, interrupt = function(e) interrupted <<- TRUE)
  cp$rec <- rec$sums()
  cp$chunk <- chunk
  if (cp$sweeps >= total && !is.null(test) && is.null(cp$final_test)) {
    cp$final_test <- native_loglik(cp$state, test) + job$const_test
  }
  cp$interrupted <- interrupted
  cp
}

# Whether a task should stop now: its parent asked it to (the stop file) or
# is gone.
stop_requested <- function(ctl) {
  if (!is.null(ctl$stop_file) && file.exists(ctl$stop_file)) return(TRUE)
  p <- ctl$parent
  if (!is.null(p) && p$pid != Sys.getpid() &&
      identical(p$host, Sys.info()[["nodename"]]) &&
      !isTRUE(tools::pskill(p$pid, 0L))) {
    return(TRUE)
  }
  FALSE
}

# Runs the chain records `start` to their ends under `job`, with progress.
# With a checkpoint `path`, a checkpoint already there (whose `head`, the
# data and settings it was made for, must match) is continued instead, and
# the records are saved to it as run_chains() goes.
drive_chains <- function(start, job, head, path, progress, every, call) {
  cps <- start
  save <- NULL
  if (!is.null(path)) {
    if (file.exists(path)) {
      ck <- read_checkpoint(path, head$kind, call)
      check_checkpoint_matches(ck, head, path, call)
      cps <- ck$chains
      # A checkpoint edited by hand must not reach the native sweeps.
      for (cp in cps) {
        if (!is.null(cp$state)) check_state_object(cp$state, job$data, "checkpoint", call)
      }
    }
    save <- function(cps) write_checkpoint(c(head, list(chains = cps)), path)
  }
  total <- length(cps) * (job$burn + job$n_iter)
  done <- sum(vapply(cps, function(cp) as.double(cp$sweeps), 0))
  with_chain_progress(progress, total, done, function(p) {
    run_chains(cps, job, save = save, every = every, progress = p)
  })
}

# Runs the chains of `cps` to their ends, in rounds of one task per
# unfinished chain.  `save` (or NULL) is called with the records after
# every round, so a checkpoint is written about every `every` seconds and
# at the end.  On an interrupt the running tasks are asked to stop, their
# records collected and saved, and the interrupt signalled again.
run_chains <- function(cps, job, save = NULL, every = Inf, progress = NULL) {
  ctl <- list(stop_file = tempfile("tarvex-stop-"), progress = progress,
              parent = list(pid = Sys.getpid(), host = Sys.info()[["nodename"]]),
              registry = worker_registry())
  on.exit(unlink(ctl$stop_file), add = TRUE)
  repeat {
    active <- which(!vapply(cps, chain_finished, TRUE, job = job))
    if (!length(active)) break
    budget <- if (is.null(save)) Inf else {
      workers <- suppressWarnings(as.numeric(future::nbrOfWorkers()))
      if (!is.finite(workers) || workers < 1) workers <- length(active)
      every * min(workers, length(active)) / length(active)
    }
    job$threads <- task_threads(job$threads %||% 1L, length(active))
    r <- chain_round(cps, active, job, budget, ctl)
    cps <- r$cps
    if (!is.null(save)) save(cps)
    if (r$interrupted) {
      rlang::interrupt()
    }
  }
  cps
}

# The threads each chain task of a round may use, so that threads per chain
# times the chains running at once stay within the machine: with a plan of
# local processes (sequential, multisession, multicore, a local cluster)
# that run `active` tasks on `workers` workers, at most
# availableCores() %/% min(workers, active) (and at least 1).  Cluster jobs
# (future.batchtools on a scheduler) run on nodes of their own and keep the
# threads asked for; their template asks for as many processors.  The
# chains are the same for every number of threads, so the cap changes
# nothing but the time.
task_threads <- function(threads, active) {
  if (threads <= 1L) return(1L)
  strategy <- future::plan("next")
  remote <- inherits(strategy, "batchtools") &&
    !inherits(strategy, c("batchtools_local", "batchtools_interactive", "batchtools_multicore"))
  if (remote) return(as.integer(threads))
  workers <- suppressWarnings(as.numeric(future::nbrOfWorkers()))
  if (!is.finite(workers) || workers < 1) workers <- active
  cores <- future::availableCores()
  as.integer(max(1L, min(threads, cores %/% max(1L, min(workers, active)))))
}

# One round: a future per active chain, collected by polling so that an
# interrupt of the caller lands in R code.
chain_round <- function(cps, active, job, budget, ctl) {
  futs <- list()
  interrupted <- FALSE
  task_call <- quote(chain_task(cp, job, budget, ctl))
  collect <- function() {
    for (i in names(futs)) {
      v <- tryCatch(future::value(futs[[i]]), interrupt = function(e) NULL)
      if (is.list(v) && !is.null(v$chain)) cps[[as.integer(i)]] <<- v
      futs[[i]] <<- NULL
    }
  }
  tryCatch({
    for (i in active) {
      f <- future::future(task_call, substitute = FALSE,
                          globals = list(chain_task = chain_task, cp = cps[[i]],
                                         job = job, budget = budget, ctl = ctl),
                          packages = "tarvex", seed = FALSE)
      futs[[as.character(i)]] <- f
      # A task run in this process that met an interrupt has stopped the
      # round; with workers, the interrupt reaches this loop instead.
      if (future::resolved(f)) {
        v <- future::value(f)
        cps[[i]] <- v
        futs[[as.character(i)]] <- NULL
        if (isTRUE(v$interrupted)) {
          interrupted <- TRUE
          break
        }
      }
    }
    while (length(futs)) {
      done <- vapply(futs, future::resolved, TRUE)
      if (any(done)) {
        for (i in names(futs)[done]) {
          cps[[as.integer(i)]] <- future::value(futs[[i]])
          futs[[i]] <- NULL
        }
      } else {
        Sys.sleep(0.05)
      }
    }
  }, interrupt = function(e) interrupted <<- TRUE)
  if (interrupted || length(futs)) {
    file.create(ctl$stop_file)
    collect()
    interrupted <- TRUE
  }
  interrupted <- interrupted || any(vapply(cps[active], function(cp) isTRUE(cp$interrupted), TRUE))
  list(cps = cps, interrupted = interrupted)
}

# The fit of one finished chain, as tarvex_sample() used to return it for
# one chain: draws, modes and frequencies, final and starting states.
chain_fit <- function(cp, job, seed = NULL) {
  n_keep <- job$n_iter %/% job$thin
  rec <- recorder(cp$state, n_keep, extra = if (!is.null(job$test)) "loglik_test",
                  from = cp$rec, pairs = job$pairs)
  out <- rec$result(colnames(job$data$N))
  st <- cp$state
  structure(c(out, list(
    state = st, init = cp$init, data = job$data,
    iterations = job$burn + job$thin * seq_len(n_keep),
    settings = list(C = st$C, Q = st$Q, n_iter = job$n_iter, burn = job$burn,
                    thin = job$thin, seed = seed, hyper = st$hyper),
    C = cp$C, chain = cp$chain, loglik_test_final = cp$final_test, refined = cp$refined,
    lpd = cp$lpd
  )), class = "tarvex_fit")
}

# One fit from the fits of several chains of the same data and C: the
# chains aligned to the first, the draws bound with one chain per fit, the
# frequencies averaged over the chains (each keeps as many draws) and the
# modes taken from them, the per-variant sums merged.  `state` and `init`
# are those of the first chain; `chains` holds, for every chain, its final,
# starting and searched states in the common labels, its column order
# `relabel`, and its own last state and generator state (`last`, `rng`),
# from which it can be continued.
pool_fit <- function(fits, cps, settings) pooled_fit(pool_chains(fits), cps, settings)

# The fit of finished chains: chain_fit() of each and pool_fit() of them,
# holding as little at once as it can, since on many loci every chain's
# sums and fits take hundreds of megabytes.  `chains` is the list of the
# chains' records, or an environment holding that list as `cps` and no
# other reference to it (chain_box()): then a chain's sums (`rec`) go as
# soon as its fit is made.  A list passed itself stays whole until the
# call returns, because the argument keeps it.  The chains' own fits go as
# soon as they are aligned.  The same fit as pool_fit() of the chains' fits.
fit_chains <- function(chains, job, settings, seed = settings$seed) {
  box <- if (is.environment(chains)) chains else chain_box(chains)
  rm(chains)
  fits <- vector("list", length(box$cps))
  for (k in seq_along(fits)) {
    fits[[k]] <- chain_fit(box$cps[[k]], job, seed = seed)
    box$cps[[k]]["rec"] <- list(NULL)
  }
  # tarvex_align()'s relabelling to the first chain, one fit at a time in
  # place.
  ref <- fits[[1]]$Z_mode
  for (k in seq_along(fits)) {
    d <- genotype_distance(fits[[k]]$Z_mode, ref)
    fits[[k]] <- relabel_fit(fits[[k]], c(1L, 1L + attr(d, "matching")))
  }
  # The chains' frequencies and variant tallies, summed here in the order
  # of the chains as pooled_fit() sums them, each chain's copy let go once
  # it is added.
  sums <- list()
  for (k in seq_along(fits)) {
    for (nm in c("L_prob", "Z_prob")) {
      sums[[nm]] <- if (k == 1L) fits[[k]][[nm]] else sums[[nm]] + fits[[k]][[nm]]
      fits[[k]][nm] <- list(NULL)
    }
    sums["variant_tally"] <- list(merge_variant_tallies(list(sums$variant_tally,
                                                             fits[[k]]$variant_tally)))
    fits[[k]]["variant_tally"] <- list(NULL)
  }
  p <- pool_chains(fits, aligned = TRUE)
  rm(fits)
  pooled_fit(p, box$cps, settings, sums)
}

# An environment holding the chains' records `cps` for fit_chains(), which
# can then let each chain's sums go.  Call it on drive_chains()'s value
# directly, or rm() the variable that held them.
chain_box <- function(cps) {
  box <- new.env(parent = emptyenv())
  box$cps <- cps
  box
}

# pool_fit() of the chains that pool_chains() has aligned and bound (`p`).
# `sums`, when given, holds the chains' frequencies summed in chain order
# and their merged variant tally, which the fits in `p` then need not keep.
pooled_fit <- function(p, cps, settings, sums = NULL) {
  al <- p$fits
  K <- length(al)
  if (is.null(sums)) {
    sums <- list(L_prob = Reduce(`+`, lapply(al, `[[`, "L_prob")),
                 Z_prob = Reduce(`+`, lapply(al, `[[`, "Z_prob")),
                 variant_tally = merge_variant_tallies(lapply(al, `[[`, "variant_tally")))
  }
  first <- al[[1]]
  L_prob <- sums$L_prob / K
  Z_prob <- sums$Z_prob / K
  # The loci's names (the variant keys of a VCF) name the rows of every
  # per-locus result, as they name those of the counts.
  loci <- rownames(first$data$N)
  if (!is.null(loci)) dimnames(L_prob)[[1]] <- dimnames(Z_prob)[[1]] <- loci
  n_keep <- length(first$iterations)
  chains <- lapply(seq_len(K), function(k) {
    list(chain = k, state = al[[k]]$state, init = al[[k]]$init, refined = al[[k]]$refined,
         relabel = al[[k]]$relabel, seed = cps[[k]]$seed, rng = cps[[k]]$rng,
         last = cps[[k]]$state, sweeps = (cps[[k]]$offset %||% 0L) + cps[[k]]$sweeps)
  })
  fit <- structure(list(
    draws = p$draws, L_mode = mode_of(L_prob), Z_mode = mode_of(Z_prob),
    L_prob = L_prob, Z_prob = Z_prob, samples = first$samples,
    variant_tally = sums$variant_tally,
    tree_tally = merge_tree_tallies(lapply(al, `[[`, "tree_tally")),
    state = first$state, init = first$init, data = first$data,
    iterations = rep(first$iterations, K),
    settings = settings, chains = chains
  ), class = "tarvex_fit")
  fit$diagnostics <- fit_diagnostics(p$draws)
  fit
}

# The folder where the tasks of this R process note the worker processes
# they run in, so that stop_workers() can find them.
worker_registry <- function() file.path(tempdir(), "tarvex-workers")

register_worker <- function(ctl) {
  p <- ctl$parent
  if (is.null(ctl$registry) || is.null(p) || p$pid == Sys.getpid() ||
      !identical(p$host, Sys.info()[["nodename"]]) || !dir.exists(dirname(ctl$registry))) {
    return(invisible(FALSE))
  }
  dir.create(ctl$registry, showWarnings = FALSE)
  f <- file.path(ctl$registry, Sys.getpid())
  if (!file.exists(f)) {
    created <- tryCatch(as.numeric(ps::ps_create_time(ps::ps_handle())), error = function(e) NA)
    tryCatch(writeLines(format(created, digits = 17), f), error = function(e) NULL)
  }
  invisible(TRUE)
}

# Kills every worker process this R process started: its descendants, and
# the processes that ran its chain tasks (multisession workers are not
# children of the session once their launching shell has exited).  Returns
# the number of processes signalled, invisibly.
stop_workers <- function() {
  victims <- tryCatch(ps::ps_children(ps::ps_handle(), recursive = TRUE),
                      error = function(e) list())
  reg <- worker_registry()
  for (f in list.files(reg, full.names = TRUE)) {
    pid <- suppressWarnings(as.integer(basename(f)))
    created <- suppressWarnings(as.numeric(readLines(f, warn = FALSE)[1]))
    h <- tryCatch(ps::ps_handle(pid), error = function(e) NULL)
    if (!is.null(h) && isTRUE(ps::ps_is_running(h)) &&
        isTRUE(abs(as.numeric(ps::ps_create_time(h)) - created) < 0.01)) {
      victims <- c(victims, list(h))
    }
    unlink(f)
  }
  n <- 0L
  for (h in victims) {
    ok <- tryCatch({ ps::ps_kill(h); TRUE }, error = function(e) FALSE)
    n <- n + ok
  }
  invisible(n)
}
