# The command line of exec/tarvex.  The script only hands its arguments to
# cli_main(), so that everything here runs, and is tested, as package code.
#
# Exit status: 0 on success, 1 on a user error (a one-line message
# "tarvex: ..."), 2 on an internal error, 130 after SIGINT and 143 after
# SIGTERM (both stop the worker processes first), 141 when standard output
# was closed by its reader.  Options are checked in full (cli_options.R)
# before any file is read or any chain is run; outputs are written by
# cli_outputs.R, each to a temporary name and then renamed.

cli_usage <- function() {
  cat(
"Usage: tarvex <command> [options]    (tarvex <command> --help for its options)

Commands:
  run     fit the model with C columns to the read counts of a VCF file
  select  choose the number of columns by held-out likelihood, then fit it
  resume  continue a run or a model choice from its checkpoint folder
  report  write the HTML report of a folder of results again
  demo    simulate data with a known truth, fit it, report the recovery

Options:
  --version   print the version
  --help      print this help
")
}

# Returns the exit status.  `catch_sigterm` turns SIGTERM into an interrupt
# while the command runs: exec/tarvex asks for it, since that process is
# the command; a caller in a process of its own (a test) keeps its SIGTERM.
cli_main <- function(args, catch_sigterm = FALSE) {
  args <- as.character(args)
  if (!length(args)) {
    cli_usage()
    return(1L)
  }
  if (args[1] %in% c("-h", "--help", "help")) {
    cli_usage()
    return(0L)
  }
  if (args[1] %in% c("--version", "-V", "version")) {
    cat("tarvex ", format(utils::packageVersion("tarvex")), "\n", sep = "")
    return(0L)
  }
  cmd <- args[1]
  commands <- list(run = cli_run, select = cli_select, demo = cli_demo, resume = cli_resume,
                   report = cli_report)
  if (!cmd %in% names(commands)) {
    message("tarvex: unknown command '", cmd, "'; see tarvex --help")
    return(1L)
  }

  sigterm <- catch_sigterm && cli_catch_sigterm()
  on.exit(if (sigterm) cli_release_sigterm(), add = TRUE)
  # What a command has started, for the message of an interrupt.
  ctx <- new.env(parent = emptyenv())
  on.exit(cli_release_locks(ctx), add = TRUE)
  withCallingHandlers(
    tryCatch({
      commands[[cmd]](args[-1L], ctx)
      0L
    }, interrupt = function(cnd) suspendInterrupts({
      cli_stop_workers()
      cli_release_locks(ctx)
      cli_remove_empty(ctx$made)
      term <- sigterm && cli_sigterm_seen()
      where <- if (!is.null(ctx$checkpoint)) {
        sprintf("; the checkpoint is in %s (tarvex resume %s)", ctx$checkpoint, ctx$checkpoint)
      } else ""
      message("tarvex: interrupted", if (term) " by SIGTERM" else "", where)
      if (term) 143L else 130L
    }), error = function(e) {
      cli_stop_workers()
      cli_release_locks(ctx)
      cli_remove_empty(ctx$made)
      # Standard output closed by its reader (as by `tarvex ... | head`):
      # nothing is wrong and nothing more can be said there.
      if (grepl("SIGPIPE", conditionMessage(e), fixed = TRUE)) return(141L)
      if (cli_is_user_error(e)) {
        message("tarvex: ", cli_option_names(cli_one_line(e)))
        1L
      } else {
        message("tarvex: internal error: ", cli_one_line(e))
        2L
      }
    }),
    warning = function(w) {
      message("tarvex: warning: ", cli_command_phrases(cli_one_line(w)))
      invokeRestart("muffleWarning")
    },
    message = function(m) {
      # The library's notes (what was read, the depth scale) in the words
      # of the command line.
      text <- conditionMessage(m)
      said <- cli_command_phrases(text)
      if (!identical(said, text)) {
        message(said, appendLF = !endsWith(said, "\n"))
        invokeRestart("muffleMessage")
      }
    }
  )
}

# Removes those of the folders that hold nothing.
cli_remove_empty <- function(dirs) {
  for (d in rev(dirs)) {
    if (dir.exists(d) && !length(list.files(d, all.files = TRUE, no.. = TRUE))) unlink(d, recursive = TRUE)
  }
}

# Errors of the input (options, files, data) as against faults of the program.
cli_is_user_error <- function(e) {
  inherits(e, c("tarvex_input_error", "tarvex_vcf_error"))
}

# A condition's message as one line.  cli formats a message when the
# condition is made: bullets with marks, and lines broken at the width of
# the console.  A line that begins with a mark begins a bullet; any other
# line continues the one before it.  Bullets are joined by "; " (by a
# space after one that ends in a colon or a full stop).
cli_one_line <- function(cnd) {
  msg <- cli::ansi_strip(conditionMessage(cnd))
  lines <- trimws(strsplit(msg, "\n", fixed = TRUE)[[1]])
  lines <- lines[nzchar(lines)]
  if (!length(lines)) return("")
  mark <- "^([*>!ixv]|\u2022|\u2139|\u2716|\u2714|\u2715|\u00d7) +"
  starts <- grepl(mark, lines)
  starts[1] <- TRUE
  items <- vapply(split(sub(mark, "", lines), cumsum(starts)), paste, character(1),
                  collapse = " ")
  sep <- ifelse(grepl("[:;.]$", items[-length(items)]), " ", "; ")
  gsub("\\s+", " ", paste0(c("", sep), items, collapse = ""))
}

# The phrases of the library's messages that name an R argument or
# function, as the command line says them.
cli_phrases <- c(
  "`force = TRUE`" = "--force", "`normal = \"keep\"`" = "--normal keep",
  "`rna = \"keep\"`" = "--rna keep", "`mitochondrial = \"keep\"`" = "--mitochondrial keep",
  "`max_normal_vaf = 1`" = "--max-normal-vaf 1", "`depth_scale = \"none\"`" = "--depth-scale none",
  "`multiallelic = \"split\"`" = "--multiallelic split", "`filter = NULL`" = "--filter any",
  "`n_iter`" = "--iter", "`burn`" = "--burn", "`tarvex_diagnostics()`" = "diagnostics.csv",
  "`tarvex_resume()`" = "tarvex resume", "`region`" = "--region")

cli_command_phrases <- function(msg) {
  for (k in names(cli_phrases)) msg <- gsub(k, cli_phrases[[k]], msg, fixed = TRUE)
  msg
}

# The library's messages name its arguments ("Invalid `n_iter`: ..."); on
# the command line they name the option that set the argument.
cli_option_names <- function(msg) {
  opts <- c(path = "vcf", samples = "samples", normal = "normal",
            rna = "rna", mitochondrial = "mitochondrial", max_normal_vaf = "max-normal-vaf", filter = "filter",
            types = "types", min_depth = "min-depth", region = "region",
            multiallelic = "multiallelic", counts = "counts", threads = "threads",
            C = "subclones", n_iter = "iter", burn = "burn", thin = "thin", seed = "seed",
            chains = "chains", Q = "copy-max", holdout = "holdout", refine = "refine", rule = "rule",
            checkpoint_every = "checkpoint-every")
  arg <- sub("^Invalid `([A-Za-z_]+)`:.*$", "\\1", msg)
  if (!identical(arg, msg) && arg %in% names(opts)) {
    msg <- sub(paste0("^Invalid `", arg, "`:"), paste0("--", opts[[arg]], ":"), msg)
  }
  cli_command_phrases(msg)
}

# SIGTERM becomes an R interrupt while a command runs (src/cli_signals.cpp).
cli_catch_sigterm <- function() {
  .C("tarvex_cli_signals", 0L, 0L, PACKAGE = "tarvex")[[2]] == 1L
}

cli_sigterm_seen <- function() {
  .C("tarvex_cli_signals", 1L, 0L, PACKAGE = "tarvex")[[2]] == 1L
}

cli_release_sigterm <- function() {
  invisible(.C("tarvex_cli_signals", 2L, 0L, PACKAGE = "tarvex"))
}

# Kills every worker process this R process started, then leaves the plan
# sequential so that nothing waits on them.
cli_stop_workers <- function() {
  try(stop_workers(), silent = TRUE)
  try(future::plan(future::sequential), silent = TRUE)
  invisible()
}

# Progress bars on standard error, where a person watches it: a bar
# redrawn in a log file or a pipe is only noise.
cli_show_progress <- function(opts) !isTRUE(opts$quiet) && isatty(stderr())

# Sets the future plan of `workers` local processes; returns the old plan.
cli_use_workers <- function(workers) {
  if (workers > 1L) {
    future::plan(future::multisession, workers = workers)
  } else {
    future::plan(future::sequential)
  }
}

cli_reader_args <- function(opts) {
  list(samples = opts$samples, normal = opts$normal, rna = opts$rna, mitochondrial = opts$mitochondrial,
       max_normal_vaf = opts[["max-normal-vaf"]], filter = opts$filter,
       types = opts$types, min_depth = opts[["min-depth"]], region = opts$region,
       multiallelic = opts$multiallelic, counts = opts$counts, threads = opts$threads)
}

# The reader says on standard error what it read and what it dropped.
# The depth scale goes with the counts: "data" reads it from the matched
# normal or from the loci's depth, "none" leaves every cell at 1.
cli_read <- function(path, opts) {
  counts <- do.call(read_vcf_counts, c(list(path = path), cli_reader_args(opts)))
  counts$depth_scale <- opts[["depth-scale"]] %||% "data"
  counts
}

# The checkpoint folder of a command, with what `tarvex resume` needs to
# finish the command's work (written before the chains start).
cli_prepare_checkpoint <- function(opts, cmd, ctx, extra = list()) {
  if (is.null(opts$checkpoint)) return(NULL)
  dir <- opts$checkpoint
  cli_check_folder(dir, "checkpoint", ctx)
  ctx$checkpoint <- dir
  job <- c(list(command = cmd, out = normalizePath(opts$out, mustWork = FALSE),
                level = opts$level, target = if (cmd == "run") "run.tvx" else "select"),
           extra)
  write_rds_atomic(job, file.path(dir, "command.rds"), defer = FALSE)
  file.path(dir, job$target)
}

# The checks that `run` and `select` make before any reading: the options
# they need, the lengths of the chains, the number of subclones, the VCF and
# the output folder.  Returns the burn-in.
cli_check_fit_options <- function(opts, cmd, ctx) {
  cli_require(opts, c("vcf", "subclones", "out"), cmd)
  burn <- opts$burn %||% opts$iter
  cli_check_lengths(opts, burn)
  cli_check_subclones(opts$subclones, opts$force)
  cli_check_copy_max(opts[["copy-max"]], opts$force)
  cli_check_input(opts$vcf)
  cli_check_folder(opts$out, ctx = ctx)
  cli_lock_folder(opts$out, ctx)
  burn
}

cli_run <- function(args, ctx) {
  opts <- cli_parse("run", args)
  if (is.null(opts)) return(invisible())
  burn <- cli_check_fit_options(opts, "run", ctx)
  od <- cli_overdispersion(opts)
  checkpoint <- cli_prepare_checkpoint(opts, "run", ctx, list(vcf = opts$vcf))

  counts <- cli_read(opts$vcf, opts)
  old <- cli_use_workers(opts$workers)
  on.exit(future::plan(old), add = TRUE)
  cat(sprintf("Running %d chain%s of C = %d on %d worker%s\n", opts$chains,
              if (opts$chains == 1L) "" else "s", opts$subclones, opts$workers,
              if (opts$workers == 1L) "" else "s"))
  fit <- do.call(tarvex_sample, c(list(
    data = counts, C = opts$subclones, n_iter = opts$iter, burn = burn, thin = opts$thin,
    seed = opts$seed, progress = cli_show_progress(opts), chains = opts$chains,
    checkpoint = checkpoint, checkpoint_every = opts[["checkpoint-every"]],
    force = opts$force, Q = opts[["copy-max"]], threads = opts$threads,
    overdispersion = od),
    if (!is.null(opts$refine)) list(refine = opts$refine)))
  cli_finish_run(fit, opts$out, opts$level, opts$vcf)
}

cli_finish_run <- function(fit, out, level, input = NULL) {
  files <- with_output_batch(write_fit_outputs(fit, out, level = level, input = input),
                             folder = out)
  print(fit)
  cat("Wrote", length(files), "files into", out, "\n")
  invisible(fit)
}

cli_demo <- function(args, ctx) {
  opts <- cli_parse("demo", args)
  if (is.null(opts)) return(invisible())
  cli_check_folder(opts$out, ctx = ctx)
  cli_lock_folder(opts$out, ctx)
  cat("Simulating a data set with known truth and fitting it from its VCF file\n")
  res <- tarvex_demo(out = opts$out, S = opts$loci, n_iter = opts$iter,
                     burn = opts$burn %||% 2000L, seed = opts$seed,
                     progress = cli_show_progress(opts))
  cat("Tables, pictures and report.html are in", opts$out, "\n")
  invisible(res)
}

cli_resume <- function(args, ctx) {
  opts <- cli_parse("resume", args)
  if (is.null(opts)) return(invisible())
  dir <- opts$args
  job_file <- file.path(dir, "command.rds")
  if (!dir.exists(dir) || !file.exists(job_file)) {
    cli_error("'", dir, "' holds no checkpoint of tarvex run or tarvex select")
  }
  job <- tryCatch(readRDS(job_file), error = function(e) NULL)
  if (!is.list(job) || !isTRUE(job$command %in% c("run", "select"))) {
    cli_error("'", dir, "' holds a damaged checkpoint: command.rds cannot be read")
  }
  out <- opts$out %||% job$out
  cli_check_folder(out, ctx = ctx)
  cli_lock_folder(out, ctx)
  ctx$checkpoint <- dir
  old <- cli_use_workers(opts$workers)
  on.exit(future::plan(old), add = TRUE)
  cat("Continuing", job$command, "from", dir, "\n")
  res <- tarvex_resume(file.path(dir, job$target), progress = cli_show_progress(opts),
                       threads = opts$threads)
  if (job$command == "run") {
    cli_finish_run(res, out, job$level, job$vcf)
  } else {
    cli_finish_select(res, out, job$level, job$truth, job$vcf)
  }
}

cli_report <- function(args, ctx) {
  opts <- cli_parse("report", args)
  if (is.null(opts)) return(invisible())
  dir <- opts$args
  if (!dir.exists(dir)) cli_error("'", dir, "' is not a folder of tarvex results")
  parts <- report_parts_of_folder(dir)
  out <- opts$out %||% file.path(dir, "report.html")
  if (!dir.exists(dirname(out))) cli_error("--out: the folder of '", out, "' does not exist")
  # The links of the variants lead to variants.csv of DIR, seen from the report.
  csv <- if (!is.null(parts$fit) && file.exists(file.path(dir, "variants.csv"))) {
    report_relative_path(file.path(dir, "variants.csv"), dirname(out))
  }
  html <- report_html(parts, level = opts$level, variants_csv = csv)
  write_atomic(out, function(tmp) writeLines(html, tmp, useBytes = TRUE))
  cat("Wrote", out, "\n")
  invisible(out)
}
