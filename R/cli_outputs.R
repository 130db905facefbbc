# The files that `tarvex run` (and `select`, `resume`, `demo`) write.  Each
# file is written to a temporary name in its own folder, checked to be
# whole, and then renamed, so that a run stopped at any moment leaves every
# file either whole or absent (a rename within one folder replaces the old
# file in one step).  R's connections and graphics devices do not report a
# failed write (a full disk, a folder removed under the run), so every
# writer here checks what landed on disk: the byte count of a table or
# text, the end marker of a PNG, the length field at the end of a
# compressed RDS.  Inside with_output_batch() the renames wait until every
# file of the batch is written whole, so that a failure anywhere replaces
# none of the files of an earlier run.

# An output that cannot be written whole: a matter of the machine or the
# folder, not of the program (exit status 1 on the command line).
output_error <- function(path, problem) {
  rlang::abort(paste0("cannot write '", path, "': ", problem),
               class = c("tarvex_output_error", "tarvex_input_error"))
}

# Writes `path` through `write(tmp)`, checks the result with `check(tmp)`
# (NULL when whole, else what is wrong), and renames it into place, at once
# or, inside with_output_batch(), when the batch ends.  The temporary file
# is removed whatever happens.
write_atomic <- function(path, write, check = NULL, defer = TRUE) {
  if (!dir.exists(dirname(path))) output_error(path, "its folder does not exist (was it removed?)")
  tmp <- paste0(path, ".", Sys.getpid(), ".tmp")
  kept <- FALSE
  on.exit(if (!kept) unlink(tmp), add = TRUE)
  write(tmp)
  problem <- if (!file.exists(tmp)) "nothing was written" else if (!is.null(check)) check(tmp)
  if (!is.null(problem)) output_error(path, problem)
  batch <- if (defer) getOption("tarvex.output_batch")
  if (is.environment(batch)) {
    batch$pending <- c(batch$pending, stats::setNames(tmp, path))
    kept <- TRUE
  } else {
    rename_output(tmp, path)
  }
  invisible(path)
}

# Where the bytes of the output `path` are now: its temporary file while a
# batch holds it back, else the path itself.  A file that reads the batch's
# earlier outputs (the report, which embeds the pictures) reads them here.
written_path <- function(path) {
  batch <- getOption("tarvex.output_batch")
  if (is.environment(batch) && path %in% names(batch$pending)) batch$pending[[path]] else path
}

# A folder or a read-only file in the way is a matter of the output folder,
# not of the program.
rename_output <- function(tmp, path) {
  if (!suppressWarnings(file.rename(tmp, path))) {
    output_error(path, "something there cannot be replaced")
  }
}

# Runs `code`, whose writes through write_atomic() are renamed into place
# only once all of them are whole; on any error none is, and the temporary
# files are removed.  Nested batches join the outer one.  With `folder`,
# the batch holds every result of one command in that folder: once it is in
# place, the results of an earlier command there that this one does not
# write are removed (a model choice's tables after a run, a fit's after a
# choice without a refit), so that the folder, its README and `tarvex
# report` describe one run.
with_output_batch <- function(code, folder = NULL) {
  if (is.environment(getOption("tarvex.output_batch"))) return(code)
  batch <- new.env(parent = emptyenv())
  batch$pending <- character()
  committed <- FALSE
  old <- options(tarvex.output_batch = batch)
  on.exit({
    options(old)
    if (!committed) unlink(batch$pending)
  }, add = TRUE)
  value <- code
  options(old)
  for (i in seq_along(batch$pending)) {
    rename_output(batch$pending[[i]], names(batch$pending)[i])
  }
  committed <- TRUE
  if (!is.null(folder)) remove_stale_outputs(folder, names(batch$pending))
  value
}

# Removes from `folder` the files that a run or a model choice writes
# (output_descriptions(); demo.vcf, the data, stays) other than `written`.
remove_stale_outputs <- function(folder, written) {
  ours <- setdiff(names(output_descriptions(0.9)), c("demo.vcf", "README.txt"))
  stale <- setdiff(file.path(folder, ours), written)
  stale <- stale[file.exists(stale) & !dir.exists(stale)]
  unlink(stale)
  invisible(stale)
}

# Writes raw bytes to `tmp` and checks that all of them landed; `path` is
# the name the error gives.
write_bytes <- function(bytes, tmp, path = tmp) {
  con <- tryCatch(file(tmp, "wb"), error = function(e) NULL, warning = function(w) NULL)
  if (is.null(con)) output_error(path, "the file cannot be created (is the folder writable, and still there?)")
  on.exit(close(con))
  # A failed write warns ("problem writing to connection"); the byte count
  # below is the check, so the warning says nothing more.
  suppressWarnings(writeBin(bytes, con))
  close(con)
  on.exit()
  size <- file.size(tmp)
  if (is.na(size) || size != length(bytes)) {
    output_error(path, sprintf("only %s of %s bytes were written (is the disk full?)",
                               format(if (is.na(size)) 0 else size), format(length(bytes))))
  }
  invisible(tmp)
}

# The bytes `f(con)` writes to a connection.
connection_bytes <- function(f) {
  con <- rawConnection(raw(0), "wb")
  on.exit(close(con))
  f(con)
  rawConnectionValue(con)
}

write_csv_atomic <- function(x, path) {
  bytes <- connection_bytes(function(con) utils::write.csv(x, con, row.names = FALSE))
  write_atomic(path, function(f) write_bytes(bytes, f, path))
}

write_lines_atomic <- function(text, path, defer = TRUE) {
  bytes <- connection_bytes(function(con) writeLines(text, con))
  write_atomic(path, function(f) write_bytes(bytes, f, path), defer = defer)
}

# An R object as saveRDS() writes it (gzip-compressed serialization),
# checked by the length of the serialization that a gzip file ends with.
write_rds_atomic <- function(x, path, defer = TRUE) {
  bytes <- serialize(x, NULL)
  write_atomic(path, function(f) {
    con <- tryCatch(gzfile(f, "wb"), error = function(e) NULL, warning = function(w) NULL)
    if (is.null(con)) output_error(path, "the file cannot be created (is the folder writable, and still there?)")
    on.exit(close(con))
    suppressWarnings(writeBin(bytes, con))
    close(con)
    on.exit()
  }, check = function(f) gzip_complete(f, length(bytes)), defer = defer)
}

# NULL when the gzip file `f` is whole, for `n` uncompressed bytes: its last
# four bytes hold n modulo 2^32.
gzip_complete <- function(f, n) {
  size <- file.size(f)
  if (is.na(size) || size < 18) return("the compressed file was cut short (is the disk full?)")
  con <- file(f, "rb", raw = TRUE)
  on.exit(close(con))
  seek(con, size - 4)
  tail <- readBin(con, "integer", 1L, size = 4L, endian = "little")
  if (!length(tail) || (tail %% 2^32) != (n %% 2^32)) {
    return("the compressed file was cut short (is the disk full?)")
  }
  NULL
}

# NULL when the PNG file `f` ends with its IEND chunk, as a whole one does.
png_complete <- function(f) {
  size <- file.size(f)
  iend <- as.raw(c(0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82))
  if (!is.na(size) && size >= 20) {
    con <- file(f, "rb", raw = TRUE)
    on.exit(close(con))
    seek(con, size - 8)
    if (identical(readBin(con, "raw", 8L), iend)) return(NULL)
  }
  "the picture was cut short (is the disk full?)"
}

# A PNG picture drawn by `draw()` on a device of the given size.
write_png_atomic <- function(path, draw, width = 900, height = 600, res = 110) {
  write_atomic(path, function(f) {
    opened <- tryCatch({
      grDevices::png(f, width = width, height = height, res = res)
      TRUE
    }, error = function(e) FALSE)
    if (!opened) output_error(path, "the picture cannot be created (is the folder writable, and still there?)")
    dev <- grDevices::dev.cur()
    on.exit(grDevices::dev.off(dev), add = TRUE)
    draw()
    grDevices::dev.off(dev)
    on.exit()
  }, check = png_complete)
}

# The proportions of every sample and column, then the purity of every
# sample (rows with column "purity"); the interval columns carry the level.
output_proportions <- function(s, level) {
  props <- s$proportions
  pur <- s$purity
  if (is.null(pur) || !nrow(pur)) return(props)
  pur <- as.data.frame(pur, stringsAsFactors = FALSE)
  if (!"column" %in% names(pur)) pur$column <- "purity"
  cols <- union(names(props), names(pur))
  fill <- function(d) {
    for (k in setdiff(cols, names(d))) d[[k]] <- NA
    d[cols]
  }
  rbind(fill(props), fill(pur))
}

# Draws in long form: one row per chain, kept draw and variable, in that
# order of nesting (the variables of one draw together).
output_long_draws <- function(draws) {
  a <- posterior::as_draws_array(draws)
  d <- dim(a)
  vars <- posterior::variables(a)
  data.frame(
    chain = rep(seq_len(d[2]), each = d[1] * d[3]),
    iteration = rep(rep(seq_len(d[1]), each = d[3]), times = d[2]),
    variable = rep(vars, times = d[1] * d[2]),
    value = as.vector(aperm(unclass(a), c(3L, 1L, 2L))),
    stringsAsFactors = FALSE
  )
}

# The key columns of a fit's variants: key, and chrom, pos, ref, alt when
# the counts came from a VCF file.
output_keyed_table <- function(keys, m, cols) {
  m <- as.data.frame(unname(m))
  names(m) <- cols
  cbind(keys, m)
}

# Tables and the picture of a model choice in `dir`; returns the paths.
write_select_outputs <- function(sel, dir, truth = NULL) {
  dir.create(dir, showWarnings = FALSE, recursive = TRUE)
  files <- file.path(dir, c("select_chains.csv", "select.csv", "select_convergence.csv"))
  write_csv_atomic(sel$table, files[1])
  write_csv_atomic(choice_table(sel), files[2])
  write_csv_atomic(sel$convergence, files[3])
  f <- file.path(dir, "select_diagnostics.csv")
  write_csv_atomic(tarvex_diagnostics(sel), f)
  files <- c(files, f)
  if (!is.null(sel$rounds)) {
    f <- file.path(dir, "select_rounds.csv")
    write_csv_atomic(sel$rounds, f)
    files <- c(files, f)
  }
  f <- file.path(dir, "select.png")
  write_png_atomic(f, function() plot(sel, truth = truth))
  invisible(c(files, f))
}

# What each file holds, for the files of `files` that this folder has.
output_descriptions <- function(level) {
  pct <- format(100 * level, trim = TRUE, drop0trailing = TRUE)
  c(
    "fit.rds" = paste(
      "The whole fit, an R object of class tarvex_fit: readRDS(\"fit.rds\") in R (with",
      "the tarvex package loaded) gives back the draws of every chain, the posterior",
      "frequencies of every copy number and variant copy number, the final states and",
      "the settings, so that nothing of the run is lost."),
    "variants.csv" = paste(
      "One row per variant, in the order of the VCF file, keyed by CHROM:POS:REF:ALT",
      "(the key columns come first): for every subclone the posterior probability that",
      "it carries the variant and the subclones that carry it with probability above",
      "one half; the most probable copy number and variant copies of every subclone with",
      "their posterior probabilities; per sample the cancer cell fraction (the share of",
      sprintf("tumour cells that carry the variant; posterior mean and %s%% interval)", pct),
      "and the observed VAF (variant reads / total reads) beside its posterior",
      "predictive mean."),
    "proportions.csv" = paste(
      "Per sample and column of the model, the posterior mean share of cells and its",
      sprintf("%s%% interval (the level is in the column names). The rows whose column", pct),
      "is \"purity\" give the tumour purity of each sample, 1 - the background share."),
    "summary.csv" = paste(
      "Every traced quantity: mean, sd, the interval's quantiles, R-hat and bulk and",
      "tail effective sample sizes across chains."),
    "diagnostics.csv" = paste(
      "The convergence checks: R-hat and bulk and tail effective sample sizes across",
      "chains. R-hat above 1.01 or an ESS below 100 per chain means the chains have not",
      "settled; run more sweeps (--iter) and more burn-in (--burn)."),
    "draws.csv" = paste(
      "Every kept draw in long form: chain, iteration (the number of the kept draw",
      "within its chain; kept draw i is sweep burn + thin * i), variable, value.",
      "w[t,c] is the share of column c in sample t (c = 0 the background), p0 the",
      "background factor, phi[t] the depth of sample t, log_post the log posterior and",
      "loglik the log-likelihood of the counts."),
    "copy_numbers.csv" = paste(
      "The most probable copy number of every variant (one row per variant, the key",
      "columns first) in every column of the model."),
    "genotypes.csv" = paste(
      "The most probable number of copies carrying the variant, of every variant in",
      "every column of the model, one row per variant as in copy_numbers.csv."),
    "tree.csv" = paste(
      "The tree of the subclones, read from the draws (in each draw a subclone's parent",
      "is the subclone with the most variants whose variants it carries, or the root,",
      "the background). First the edges of the consensus tree from the root down",
      "(consensus TRUE): child, parent, the posterior probability of the edge, whether",
      "the child is an inferred ancestor (absent from the samples: variants shared by",
      "subclones of which none descends from another; the probability of an edge below",
      "one is that of the child's parent above it) and the number of variants that first",
      "appear on the child; then every other edge seen in the draws (consensus FALSE)."),
    "clones.csv" = paste(
      "Per sample and node of the consensus tree, the cell fraction of its clone (the",
      "node with all its descendants: the sum of their shares of the sample's cells),",
      sprintf("posterior mean and %s%% interval, computed draw by draw.", pct)),
    "proportions.png" = "The shares of the columns in every sample, with their intervals.",
    "trace.png" = "Traces of the proportions and of the log-likelihood, one line per chain.",
    "copy_numbers.png" = "Copy numbers of the subclones along the genome.",
    "genotypes.png" = "Variant copies of the subclones along the genome.",
    "ccf.png" = "Cancer cell fractions of the variants for pairs of samples.",
    "vaf.png" = "Observed against posterior predictive VAF, per sample.",
    "tree.png" = paste(
      "The consensus tree of the subclones from the root (the background) down, edges",
      "labelled with their posterior probability, nodes with their proportion in each",
      "sample; inferred ancestors are drawn hollow on dashed edges."),
    "select_chains.csv" = paste(
      "The model choice: one row per candidate C and chain, with its held-out",
      "log-likelihood."),
    "select.csv" = paste(
      "The model choice: one row per candidate C; recommended is TRUE for the chosen C;",
      "score and rule name the score (its lpd columns) and the rule the choice read.",
      "The other files of this folder describe the fit of that C on all reads."),
    "select_convergence.csv" = "R-hat and ESS over the aligned chains of every candidate C.",
    "select_diagnostics.csv" = "The convergence checks of the model choice.",
    "select_rounds.csv" = paste(
      "With --overdispersion data, one row per round of the choice: the allele (rho)",
      "and depth (v) over-dispersion its chains fitted at, and the C it recommended",
      "(the last round's is the choice)."),
    "select.png" = "The held-out log-likelihood against C.",
    "report.html" = paste(
      "One page with the results, to open in any web browser (it needs no network",
      "and holds its pictures): whether the chains agree, the purity and proportions",
      "of every sample, the model choice, the pictures, and the variant table, which",
      "can be searched and sorted; each variant links to its row of variants.csv."),
    "demo.vcf" = "The simulated data set, as the VCF file that was fitted."
  )
}

background_note <- paste(
  "About the background column: column 0 of the model, named \"background\", stands",
  "for the cells that carry none of the subclones' changes, such as the normal cells",
  "mixed into a tumour sample. Its copy number and its variant copies are 2 at every",
  "variant by definition, not by inference, and its variant copies count towards the",
  "variant reads only through the small background factor p0 (reads that show the",
  "variant by error). So the 2s of the background column in copy_numbers.csv and",
  "genotypes.csv are fixed, and the tumour purity is 1 - the background share.",
  "Columns 1, 2, ... are the subclones (subclone1, subclone2, ...).")

output_readme <- function(dir, files, level = 0.9) {
  desc <- output_descriptions(level)
  have <- basename(files)
  if (file.exists(file.path(dir, "demo.vcf"))) have <- c(have, "demo.vcf")
  have <- intersect(names(desc), have)
  wrap <- function(x) paste(strwrap(x, width = 76, exdent = 2), collapse = "\n")
  text <- c(
    "This folder holds the results of tarvex, a subclone inference from the read",
    sprintf("counts of one or more samples (tarvex %s). Tables are CSV files with a",
            format(utils::packageVersion("tarvex"))),
    "header line; pictures are PNG files.", "",
    vapply(have, function(f) wrap(paste0(f, ": ", desc[[f]])), character(1)), "",
    strwrap(background_note, width = 76)
  )
  f <- file.path(dir, "README.txt")
  write_lines_atomic(text, f)
  f
}

# The lock of an output folder, held by one command for as long as it runs,
# so that two runs into one folder cannot mix their files.  It is a folder
# `.tarvex-lock`, made in one step (making a folder either succeeds or finds
# it there, atomically), holding a file `owner` with the host, process id
# and start time of the process that holds it.  A lock whose process is
# gone (or is another process with the same id) is stale and is taken over;
# one without an owner file is taken over once it is a minute old (its
# maker died between the two steps).
out_lock_name <- ".tarvex-lock"

cli_lock_folder <- function(dir, ctx, name = "out") {
  lock <- file.path(path.expand(dir), out_lock_name)
  for (attempt in 1:3) {
    if (suppressWarnings(dir.create(lock))) {
      writeLines(lock_owner_self(), file.path(lock, "owner"))
      ctx$locks <- c(ctx$locks, lock)
      return(invisible(lock))
    }
    owner <- lock_owner(lock)
    if (lock_is_live(owner, lock)) {
      who <- if (!is.null(owner)) paste0(" (process ", owner[["pid"]], " on ", owner[["host"]], ")") else ""
      cli_error("--", name, ": the folder '", dir, "' is in use by another tarvex run", who,
                "; wait for it to end or choose another folder")
    }
    unlink(lock, recursive = TRUE)
  }
  cli_error("--", name, ": cannot take the lock of the folder '", dir, "'")
}

cli_release_locks <- function(ctx) {
  for (lock in ctx$locks) unlink(lock, recursive = TRUE)
  ctx$locks <- NULL
  invisible()
}

process_start_time <- function(pid) {
  tryCatch(as.numeric(ps::ps_create_time(ps::ps_handle(as.integer(pid)))),
           error = function(e) NA_real_)
}

lock_owner_self <- function() {
  c(host = Sys.info()[["nodename"]], pid = as.character(Sys.getpid()),
    start = format(process_start_time(Sys.getpid()), digits = 17))
}

# The owner of a lock as a named character vector, or NULL when its file is
# absent or unreadable.
lock_owner <- function(lock) {
  x <- tryCatch(readLines(file.path(lock, "owner"), warn = FALSE), error = function(e) NULL,
                warning = function(w) NULL)
  if (length(x) != 3L) return(NULL)
  stats::setNames(x, c("host", "pid", "start"))
}

lock_is_live <- function(owner, lock) {
  if (is.null(owner)) {
    age <- as.numeric(difftime(Sys.time(), file.mtime(lock), units = "secs"))
    return(isTRUE(age < 60))
  }
  # A lock of another machine (a shared folder) cannot be checked: live.
  if (!identical(owner[["host"]], Sys.info()[["nodename"]])) return(TRUE)
  start <- process_start_time(owner[["pid"]])
  !is.na(start) && isTRUE(abs(start - as.numeric(owner[["start"]])) < 0.01)
}
