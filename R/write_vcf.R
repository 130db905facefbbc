#' Write read counts as a VCF file
#'
#' Writes total and variant read counts, for instance from
#' [simulate_tarvex()], as a minimal valid VCF (version 4.2) with one
#' biallelic variant per locus and the FORMAT keys `GT:AD`.  The allelic
#' depths of sample t at locus s are `N[s, t] - n[s, t]` reference reads and
#' `n[s, t]` variant reads; the genotype is `0/1` where variant reads were
#' seen and `0/0` elsewhere.  [read_vcf_counts()] reads such a file back;
#' it drops the loci at which some sample has no reads.
#'
#' @param x A list with count matrices `N` and `n` (loci x samples), such as
#'   the result of [simulate_tarvex()] or [read_vcf_counts()].  The
#'   `variants` of a [read_vcf_counts()] result give every record's CHROM,
#'   POS, ID, REF and ALT, so that the file reads back to the same keys;
#'   without them every variant is written as `A` to `T`.
#' @param path File to write.
#' @param chrom Chromosome name of every locus, one or one per locus; by
#'   default those of `x$variants`, else `"chr1"`.
#' @param pos Positions of the loci; by default those of `x$variants`, else
#'   1000, 2000, ...  No variant (CHROM, POS, REF, ALT) may be given twice.
#' @return `path`, invisibly.
#' @examples
#' sim <- simulate_tarvex(S = 10, T = 2, C = 2, seed = 1)
#' f <- tempfile(fileext = ".vcf")
#' write_vcf(sim, f)
#' readLines(f, n = 4)
#' @export
write_vcf <- function(x, path, chrom = "chr1", pos = NULL) {
  call <- rlang::current_env()
  if (!is.list(x) || is.null(x$N) || is.null(x$n)) {
    input_error("x", "must be a list with count matrices `N` and `n`.", call)
  }
  d <- tarvex_data(x$N, x$n)
  if (!is.character(path) || length(path) != 1L || is.na(path) || !nzchar(path)) {
    input_error("path", "must be a single file name.", call)
  }
  S <- d$S
  v <- x[["variants"]]
  known <- is.data.frame(v) && nrow(v) == S && all(c("chrom", "pos", "ref", "alt") %in% names(v))
  if (missing(chrom) && known) chrom <- as.character(v$chrom)
  if (is.null(pos)) pos <- if (known) v$pos else seq_len(S) * 1000
  ref <- if (known) as.character(v$ref) else rep("A", S)
  alt <- if (known) as.character(v$alt) else rep("T", S)
  id <- if (known && !is.null(v$id)) as.character(v$id) else rep(".", S)
  id[is.na(id) | !nzchar(id)] <- "."
  if (!is.numeric(pos) || length(pos) != S || anyNA(pos) || any(pos < 1)) {
    input_error("pos", sprintf("must be %d positive positions.", S), call)
  }
  if (!is.character(chrom) || !(length(chrom) %in% c(1L, S)) || anyNA(chrom) ||
      any(!nzchar(chrom)) || any(grepl("[[:space:]]", chrom))) {
    input_error("chrom", "must be one chromosome name or one per locus, without white space.", call)
  }
  i <- anyDuplicated(paste(rep_len(chrom, S), format_int(pos), ref, alt, sep = ":"))
  if (i > 0L) {
    input_error("pos", sprintf("gives locus %d the variant of an earlier locus (%s:%s): a reader keeps one of them.",
                               i, rep_len(chrom, S)[i], format_int(pos[i])), call)
  }
  samples <- colnames(d$N)
  if (any(grepl("[[:space:]]", samples))) {
    input_error("x", "has sample names with white space, which a VCF header cannot hold.", call)
  }
  N <- d$N
  n <- d$n
  gt <- ifelse(n > 0, "0/1", "0/0")
  cells <- matrix(paste0(gt, ":", format_int(N - n), ",", format_int(n)), S, d$T)
  fixed <- paste(chrom, format_int(pos), id, ref, alt, ".", "PASS", ".", "GT:AD",
                 sep = "\t")
  body <- paste(fixed, apply(cells, 1L, paste, collapse = "\t"), sep = "\t")
  header <- c(
    "##fileformat=VCFv4.2",
    "##source=tarvex",
    paste0("##contig=<ID=", unique(chrom), ">"),
    '##FORMAT=<ID=GT,Number=1,Type=String,Description="Genotype">',
    '##FORMAT=<ID=AD,Number=R,Type=Integer,Description="Allelic depths of the reference and alternative alleles">',
    paste(c("#CHROM", "POS", "ID", "REF", "ALT", "QUAL", "FILTER", "INFO", "FORMAT",
            samples), collapse = "\t")
  )
  # Written whole or not at all: a full disk is an error, never a cut file.
  write_lines_atomic(c(header, if (S) body), path, defer = FALSE)
  invisible(path)
}

format_int <- function(x) sprintf("%.0f", x)
