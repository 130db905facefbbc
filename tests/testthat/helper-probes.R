# Probes of bad input, run in child R processes so that a crash, a hang or
# a runaway allocation ends the child and not the test run.  Also sourced by
# validation/robustness.R, which runs a wider set of the same form.
#
# A probe is a list with
#   name    a short label;
#   code    R code (one string) run after `setup`, in the child;
#   expect  the class of outcome it must have:
#             "input_error"  an error of class tarvex_input_error whose
#                            message matches `match` (the argument at fault);
#             "refusal"      an error whose message matches `match`, after
#                            which `check` (code) is TRUE: the refused
#                            operation changed nothing;
#             "result"       no error, and `check` (code, with the value of
#                            `code` as `value`) is TRUE;
#   match, check as above.
# The observed outcome is one of those three, or "wrong_error" (an error of
# another class or message), "wrong_result" (no error, but `check` is not
# TRUE: a changed result returned silently), "crash" (the child died) or
# "hang" (the child ran past its time).

probe <- function(name, code, expect, match = NULL, check = NULL) {
  list(name = name, code = code, expect = expect, match = match, check = check)
}

# The child's program: runs the probes from number `first` on, appending one
# line "<number>\t<outcome>\t<message>" per probe to `out` as soon as it is
# known, so that the parent sees how far it got when the child dies.
probe_child_program <- function() {
  '
  args <- commandArgs(TRUE)
  plan <- readRDS(args[1]); out <- args[2]; first <- as.integer(args[3])
  suppressPackageStartupMessages(library(tarvex))
  options(warn = -1, tarvex.memory_available = plan$memory)
  setwd(plan$dir)
  env <- new.env()
  eval(parse(text = plan$setup), env)
  one_line <- function(x) gsub("[\\t\\n\\r]+", " ", cli::ansi_strip(x))
  for (i in seq(first, length(plan$probes))) {
    p <- plan$probes[[i]]
    cat(i, "\\tstarted\\t\\n", sep = "", file = out, append = TRUE)
    e <- new.env(parent = env)
    r <- tryCatch({
      e$value <- eval(parse(text = p$code), e)
      ok <- is.null(p$check) || isTRUE(eval(parse(text = p$check), e))
      c(if (p$expect == "result" && ok) "result" else "wrong_result", "")
    }, error = function(err) {
      msg <- one_line(conditionMessage(err))
      hit <- is.null(p$match) || grepl(p$match, msg)
      cls <- if (p$expect == "input_error" && inherits(err, "tarvex_input_error") && hit) {
        "input_error"
      } else if (p$expect == "refusal" && hit &&
                 (is.null(p$check) || isTRUE(tryCatch(eval(parse(text = p$check), e),
                                                      error = function(e2) FALSE)))) {
        "refusal"
      } else "wrong_error"
      c(cls, msg)
    })
    cat(i, "\\t", r[1], "\\t", substr(r[2], 1, 300), "\\n", sep = "", file = out, append = TRUE)
  }
  '
}

# Runs the probes in as few child processes as it can: after a crash or a
# hang the next child starts from the probe after it.  A probe (or the
# setup) that runs `timeout` seconds without an end is a hang.  Returns a
# data frame with one row per probe: name, expect, outcome, message.
run_probes <- function(probes, setup, timeout = 60, memory = NULL, dir = tempfile("probes-")) {
  dir.create(dir, showWarnings = FALSE, recursive = TRUE)
  plan_file <- file.path(dir, "plan.rds")
  saveRDS(list(probes = probes, setup = setup, dir = dir, memory = memory), plan_file)
  prog <- file.path(dir, "child.R")
  writeLines(probe_child_program(), prog)
  rscript <- file.path(R.home("bin"), "Rscript")
  n <- length(probes)
  outcome <- rep(NA_character_, n)
  message <- rep("", n)
  first <- 1L
  while (first <= n) {
    out <- file.path(dir, sprintf("outcomes-%d.tsv", first))
    child <- processx::process$new(rscript, c("--vanilla", prog, plan_file, out, first),
                                   stdout = "|", stderr = "|",
                                   env = c("current", R_LIBS = paste(.libPaths(), collapse = ":")))
    seen <- 0L
    since <- Sys.time()
    timed_out <- FALSE
    stderr <- character()
    while (child$is_alive()) {
      child$wait(200)
      stderr <- c(stderr, child$read_error_lines())
      child$read_output_lines()
      k <- if (file.exists(out)) length(readLines(out, warn = FALSE)) else 0L
      if (k > seen) {
        seen <- k
        since <- Sys.time()
      } else if (as.numeric(difftime(Sys.time(), since, units = "secs")) > timeout) {
        child$kill()
        timed_out <- TRUE
      }
    }
    stderr <- c(stderr, tryCatch(child$read_all_error_lines(), error = function(e) character()))
    res <- list(timeout = timed_out, stderr = paste(stderr, collapse = " "))
    lines <- if (file.exists(out)) readLines(out, warn = FALSE) else character()
    parts <- strsplit(lines, "\t", fixed = TRUE)
    last_started <- first - 1L
    for (p in parts) {
      i <- as.integer(p[1])
      if (identical(p[2], "started")) {
        last_started <- i
      } else {
        outcome[i] <- p[2]
        message[i] <- if (length(p) > 2) p[3] else ""
      }
    }
    if (last_started >= first && is.na(outcome[last_started])) {
      outcome[last_started] <- if (isTRUE(res$timeout)) "hang" else "crash"
      message[last_started] <- substr(gsub("\\s+", " ", res$stderr), 1, 300)
      first <- last_started + 1L
    } else if (all(!is.na(outcome[first:n]))) {
      first <- n + 1L
    } else {
      # The child died before it started a probe (its setup failed).
      stop("the probe child failed in its setup: ", res$stderr)
    }
  }
  data.frame(name = vapply(probes, `[[`, "", "name"),
             expect = vapply(probes, `[[`, "", "expect"),
             outcome = outcome, message = message, stringsAsFactors = FALSE)
}

# The setup every probe child runs first: a small data set, its state, a
# fit, and a VCF file of it in the child's folder.
probe_setup <- '
  sim <- simulate_tarvex(S = 12, T = 2, C = 3, seed = 1)
  rownames(sim$N) <- rownames(sim$n) <- paste0("v", 1:12)
  d <- tarvex_data(sim$N, sim$n)
  st <- tarvex_init(d, C = 3)
  fit <- suppressWarnings(tarvex_sample(d, C = 3, n_iter = 4, burn = 0, chains = 1, seed = 1, refine = 0))
  vcf <- file.path(getwd(), "in.vcf")
  write_vcf(sim, vcf)
  vcf_size <- file.size(vcf)
  vcf_md5 <- unname(tools::md5sum(vcf))
  untouched <- function() identical(unname(tools::md5sum(vcf)), vcf_md5)
  quick <- function(data, ...) suppressWarnings(tarvex_sample(data, n_iter = 2, burn = 0, chains = 1, refine = 0, ...))
'
