# The command line of exec/tarvex.  The script only hands its arguments to
# cli_main(), so that everything here runs, and is tested, as package code.

cli_usage <- function() {
  cat(
"Usage:
  tarvex run --vcf FILE --subclones C --iter N --out DIR [options]
  tarvex demo [--out DIR] [--loci S] [--iter N] [--burn B] [--seed K]
  tarvex select --vcf FILE --subclones 2:6 --chains 4 --workers K --out DIR [options]

run: fits the model to the read counts of a VCF file and writes tables
(CSV) and pictures (PNG) into DIR.
  --vcf FILE       uncompressed VCF with GT and AD keys
  --subclones C    number of columns of the model, the background column
                   included (C - 1 subclones)
  --iter N         sweeps after the burn-in
  --out DIR        output folder (created if needed)
  --burn B         burn-in sweeps (default: N)
  --thin K         keep every K-th sweep (default 1)
  --seed K         seed of the run (default 1)
  --copy-max Q     largest copy number (default 4)
  --quiet          no progress bar

demo: simulates a data set with known truth, writes it as a VCF, fits it
from that file and prints how close the fit is to the truth.
", cli_select_usage, sep = "")
}

# Parses --key value pairs and --flags.
cli_parse <- function(args, flags = "quiet") {
  opts <- list()
  i <- 1L
  while (i <= length(args)) {
    a <- args[i]
    if (!startsWith(a, "--")) stop("unexpected argument '", a, "'", call. = FALSE)
    key <- substring(a, 3L)
    if (key %in% flags) {
      opts[[key]] <- TRUE
      i <- i + 1L
      next
    }
    if (i == length(args)) stop("option --", key, " needs a value", call. = FALSE)
    opts[[key]] <- args[i + 1L]
    i <- i + 2L
  }
  opts
}

cli_number <- function(opts, key, default = NULL) {
  v <- opts[[key]]
  if (is.null(v)) {
    if (is.null(default)) stop("option --", key, " is required", call. = FALSE)
    return(default)
  }
  x <- suppressWarnings(as.numeric(v))
  if (is.na(x)) stop("option --", key, " must be a number, not '", v, "'", call. = FALSE)
  x
}

# Returns the exit status.
cli_main <- function(args) {
  if (!length(args) || args[1] %in% c("-h", "--help", "help")) {
    cli_usage()
    return(if (length(args)) 0L else 1L)
  }
  cmd <- args[1]
  status <- tryCatch({
    opts <- cli_parse(args[-1L])
    switch(cmd,
      run = cli_run(opts),
      demo = cli_demo(opts),
      select = cli_select(opts),
      stop("unknown command '", cmd, "'; see tarvex --help", call. = FALSE)
    )
    0L
  }, error = function(e) {
    message("tarvex: ", conditionMessage(e))
    1L
  })
  status
}

cli_run <- function(opts) {
  known <- c("vcf", "subclones", "iter", "out", "burn", "thin", "seed", "copy-max", "quiet")
  bad <- setdiff(names(opts), known)
  if (length(bad)) stop("unknown option --", bad[1], call. = FALSE)
  if (is.null(opts$vcf)) stop("option --vcf is required", call. = FALSE)
  if (is.null(opts$out)) stop("option --out is required", call. = FALSE)
  C <- cli_number(opts, "subclones")
  n_iter <- cli_number(opts, "iter")
  counts <- read_vcf_counts(opts$vcf)
  cat(sprintf("Read %d loci in %d samples from %s\n", nrow(counts$N), ncol(counts$N), opts$vcf))
  fit <- tarvex_sample(counts, C = C, n_iter = n_iter,
                       burn = cli_number(opts, "burn", n_iter),
                       thin = cli_number(opts, "thin", 1),
                       seed = cli_number(opts, "seed", 1),
                       progress = !isTRUE(opts$quiet),
                       Q = cli_number(opts, "copy-max", 4))
  files <- write_fit_outputs(fit, opts$out)
  print(fit)
  cat("Wrote", length(files), "files into", opts$out, "\n")
  invisible(fit)
}

cli_demo <- function(opts) {
  known <- c("out", "loci", "iter", "burn", "seed", "quiet")
  bad <- setdiff(names(opts), known)
  if (length(bad)) stop("unknown option --", bad[1], call. = FALSE)
  out <- opts$out %||% "tarvex-demo"
  n_iter <- cli_number(opts, "iter", 2000)
  cat("Simulating a data set with known truth and fitting it from its VCF file\n")
  res <- tarvex_demo(out = out, S = cli_number(opts, "loci", 200), n_iter = n_iter,
                     burn = cli_number(opts, "burn", n_iter),
                     seed = cli_number(opts, "seed", 2024),
                     progress = !isTRUE(opts$quiet))
  cat("Tables and pictures are in", out, "\n")
  invisible(res)
}

# Tables and pictures of a fit, written into `dir`; returns the file names.
write_fit_outputs <- function(fit, dir) {
  dir.create(dir, showWarnings = FALSE, recursive = TRUE)
  s <- summary(fit)
  files <- character(0)
  put_csv <- function(x, name) {
    f <- file.path(dir, name)
    utils::write.csv(x, f, row.names = FALSE)
    files <<- c(files, f)
  }
  put_csv(s$proportions, "proportions.csv")
  put_csv(s$variables, "summary.csv")
  put_csv(as.data.frame(posterior::as_draws_df(fit$draws)), "draws.csv")
  put_csv(data.frame(locus = seq_len(nrow(fit$L_mode)), fit$L_mode, check.names = FALSE),
          "copy_numbers.csv")
  put_csv(data.frame(locus = seq_len(nrow(fit$Z_mode)), fit$Z_mode, check.names = FALSE),
          "genotypes.csv")
  pics <- list(trace = c("trace", "loglik"), proportions = "proportions",
               copy_numbers = "copy_numbers", genotypes = "genotypes")
  for (k in names(pics)) {
    f <- file.path(dir, paste0(k, ".png"))
    grDevices::png(f, width = 900, height = 600, res = 110)
    tryCatch({
      if (length(pics[[k]]) > 1L) graphics::par(mfrow = c(length(pics[[k]]), 1L))
      for (w in pics[[k]]) plot(fit, which = w)
    }, finally = grDevices::dev.off())
    files <- c(files, f)
  }
  invisible(files)
}
