# The files that `tarvex run` (and `select`, `resume`, `demo`) write.  Each
# file is written to a temporary name in its own folder and then renamed, so
# that a run stopped at any moment leaves every file either whole or absent
# (a rename within one folder replaces the old file in one step).

# Writes `path` through `write(tmp)`; the temporary file is removed whatever
# happens, and the rename happens only when `write` returned.
write_atomic <- function(path, write) {
  tmp <- paste0(path, ".", Sys.getpid(), ".tmp")
  on.exit(unlink(tmp), add = TRUE)
  write(tmp)
  if (!file.exists(tmp)) stop("nothing was written for '", path, "'", call. = FALSE)
  # A folder or a read-only file in the way is a matter of the output
  # folder, not of the program.
  if (!suppressWarnings(file.rename(tmp, path))) {
    rlang::abort(paste0("cannot write '", path, "': something there cannot be replaced"),
                 class = c("tarvex_output_error", "tarvex_input_error"))
  }
  invisible(path)
}

write_csv_atomic <- function(x, path) {
  write_atomic(path, function(f) utils::write.csv(x, f, row.names = FALSE))
}

write_png_atomic <- function(path, draw, width = 900, height = 600, res = 110) {
  write_atomic(path, function(f) {
    grDevices::png(f, width = width, height = height, res = res)
    dev <- grDevices::dev.cur()
    on.exit(grDevices::dev.off(dev), add = TRUE)
    draw()
  })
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
  write_csv_atomic(cbind(sel$by_C, recommended = sel$by_C$C == sel$recommended), files[2])
  write_csv_atomic(sel$convergence, files[3])
  f <- file.path(dir, "select_diagnostics.csv")
  write_csv_atomic(tarvex_diagnostics(sel), f)
  files <- c(files, f)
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
      "The model choice: one row per candidate C; recommended is TRUE for the chosen C.",
      "The other files of this folder describe the fit of that C on all reads."),
    "select_convergence.csv" = "R-hat and ESS over the aligned chains of every candidate C.",
    "select_diagnostics.csv" = "The convergence checks of the model choice.",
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
  write_atomic(f, function(tmp) writeLines(text, tmp))
  f
}
