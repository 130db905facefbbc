# The `select` command of exec/tarvex: chooses the number of subclones of
# the read counts of a VCF file by held-out likelihood (tarvex_select()),
# with the chains spread over `--workers` local processes.

cli_select_usage <- "
select: chooses the number of subclones by the held-out log-likelihood of
chains fitted to the rest of the reads, and writes tables (CSV) and a
picture (PNG) into DIR.
  tarvex select --vcf FILE --subclones 2:6 --chains 4 --workers K --out DIR
  --vcf FILE       uncompressed VCF with GT and AD keys
  --subclones LIST candidate numbers of columns, the background included:
                   a range 2:6 or a list 2,3,5
  --chains K       chains per candidate (default 4)
  --workers K      parallel worker processes on this machine (default 1)
  --out DIR        output folder (created if needed)
  --holdout F      fraction of the reads held out (default 0.1)
  --iter N         sweeps after the burn-in (default 1000)
  --burn B         burn-in sweeps (default: N)
  --thin K         score every K-th sweep (default 1)
  --refine P       burn-in sweeps before the search of every locus's copy
                   numbers and variant copies (default: 100 or B, the
                   smaller; 0 for no search)
  --seed K         seed of the run (default 1)
  --copy-max Q     largest copy number (default 4)
  --truth C        known number of columns (simulated data), shown beside
                   the choice
"

cli_select <- function(opts) {
  known <- c("vcf", "subclones", "chains", "workers", "out", "holdout", "iter",
             "burn", "thin", "refine", "seed", "copy-max", "truth", "quiet")
  bad <- setdiff(names(opts), known)
  if (length(bad)) stop("unknown option --", bad[1], call. = FALSE)
  if (is.null(opts$vcf)) stop("option --vcf is required", call. = FALSE)
  if (is.null(opts$out)) stop("option --out is required", call. = FALSE)
  C <- cli_range(opts, "subclones")
  workers <- cli_number(opts, "workers", 1)
  if (workers < 1 || workers != floor(workers)) {
    stop("option --workers must be a whole number of at least 1", call. = FALSE)
  }
  truth <- if (is.null(opts$truth)) NULL else cli_number(opts, "truth")
  n_iter <- cli_number(opts, "iter", 1000)
  burn <- cli_number(opts, "burn", n_iter)

  counts <- read_vcf_counts(opts$vcf)
  cat(sprintf("Read %d loci in %d samples from %s\n", nrow(counts$N), ncol(counts$N), opts$vcf))
  old <- if (workers > 1) {
    future::plan(future::multisession, workers = workers)
  } else {
    future::plan(future::sequential)
  }
  on.exit(future::plan(old), add = TRUE)
  cat(sprintf("Running %d chains for each of C = %s on %d worker%s\n",
              cli_number(opts, "chains", 4), paste(C, collapse = ", "), workers,
              if (workers == 1) "" else "s"))
  sel <- tarvex_select(counts, C = C, chains = cli_number(opts, "chains", 4),
                       holdout = cli_number(opts, "holdout", 0.1), n_iter = n_iter,
                       burn = burn, thin = cli_number(opts, "thin", 1),
                       refine = cli_number(opts, "refine", min(100, burn)),
                       seed = cli_number(opts, "seed", 1),
                       Q = cli_number(opts, "copy-max", 4))
  files <- write_select_outputs(sel, opts$out, truth)
  print(sel)
  if (!is.null(truth)) {
    cat(sprintf("Chosen C = %d; true C = %d (%s)\n", sel$recommended, as.integer(truth),
                if (sel$recommended == truth) "match" else
                  sprintf("off by %d", as.integer(sel$recommended - truth))))
  }
  cat("Wrote", length(files), "files into", opts$out, "\n")
  invisible(sel)
}

# "2:6", "2,3,5" or "4" as whole numbers.
cli_range <- function(opts, key) {
  v <- opts[[key]]
  if (is.null(v)) stop("option --", key, " is required", call. = FALSE)
  x <- if (grepl("^[0-9]+:[0-9]+$", v)) {
    ends <- as.integer(strsplit(v, ":", fixed = TRUE)[[1]])
    seq(ends[1], ends[2])
  } else if (grepl("^[0-9]+(,[0-9]+)*$", v)) {
    as.integer(strsplit(v, ",", fixed = TRUE)[[1]])
  } else {
    stop("option --", key, " must be a range such as 2:6 or a list such as 2,3,5, not '",
         v, "'", call. = FALSE)
  }
  x
}

# Tables and the picture of a model-choice run, written into `dir`;
# returns the file names.
write_select_outputs <- function(sel, dir, truth = NULL) {
  dir.create(dir, showWarnings = FALSE, recursive = TRUE)
  files <- character(0)
  put_csv <- function(x, name) {
    f <- file.path(dir, name)
    utils::write.csv(x, f, row.names = FALSE)
    files <<- c(files, f)
  }
  put_csv(sel$table, "select_chains.csv")
  put_csv(cbind(sel$by_C, recommended = sel$by_C$C == sel$recommended), "select.csv")
  put_csv(sel$convergence, "select_convergence.csv")
  f <- file.path(dir, "select.png")
  grDevices::png(f, width = 900, height = 600, res = 110)
  tryCatch(plot(sel, truth = truth), finally = grDevices::dev.off())
  invisible(c(files, f))
}
