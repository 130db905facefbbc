#' Read total and variant read counts from a VCF file
#'
#' Extracts the allelic depths (the `AD` key) of every sample at every
#' variant of an uncompressed VCF file, with the library's converter.  A
#' variant is dropped when any sample has a missing genotype (`./.` or
#' `.|.`) or no reads there.  The total count of a sample is the sum of its
#' reference and first alternative depth; the variant count is the
#' alternative depth.
#'
#' The converter writes the two matrices into temporary files, which are
#' read back and always removed, also when the conversion fails.
#'
#' @param path Path of an uncompressed VCF file.
#' @param quiet If `FALSE`, let the converter print its message of success.
#' @return A list with the matrices `N` (total counts) and `n` (variant
#'   counts), one row per kept variant and one column per sample, named after
#'   the samples of the VCF's column header.
#' @examples
#' sim <- simulate_tarvex(S = 10, T = 2, C = 2, seed = 1)
#' f <- tempfile(fileext = ".vcf")
#' write_vcf(sim, f)
#' counts <- read_vcf_counts(f)
#' all.equal(counts$N, sim$N[rowSums(sim$N == 0) == 0, , drop = FALSE])
#' @export
read_vcf_counts <- function(path, quiet = TRUE) {
  call <- rlang::current_env()
  if (!is.character(path) || length(path) != 1L || is.na(path) || !nzchar(path)) {
    input_error("path", "must be a single file name.", call)
  }
  quiet <- check_flag(quiet, "quiet", call)
  path <- path.expand(path)
  if (!file.exists(path) || dir.exists(path)) {
    input_error("path", sprintf("file '%s' does not exist.", path), call)
  }
  if (file.access(path, 4L) != 0L) {
    input_error("path", sprintf("file '%s' cannot be read.", path), call)
  }
  samples <- vcf_samples(path, call)

  N_path <- tempfile("tarvex-N-")
  n_path <- tempfile("tarvex-n-")
  on.exit(unlink(c(N_path, n_path)), add = TRUE)
  convert <- function() {
    .C("export_N_n", path, N_path, n_path, PACKAGE = "tarvex")
  }
  tryCatch(
    if (quiet) utils::capture.output(convert()) else convert(),
    error = function(e) {
      msg <- trimws(strsplit(conditionMessage(e), "\n", fixed = TRUE)[[1]][1])
      cli::cli_abort(c("Could not extract read counts from {.file {path}}.",
                       "x" = "{msg}"),
                     class = "tarvex_vcf_error", call = call)
    }
  )
  N <- read_count_file(N_path, length(samples))
  n <- read_count_file(n_path, length(samples))
  colnames(N) <- colnames(n) <- samples
  list(N = N, n = n)
}

# The sample names of the column header (the last line that begins with
# "#"), with the file's shape checked enough that the converter can work.
vcf_samples <- function(path, call) {
  con <- file(path, "rb")
  magic <- readBin(con, "raw", 2L)
  close(con)
  if (length(magic) == 2L && magic[1] == as.raw(0x1f) && magic[2] == as.raw(0x8b)) {
    input_error("path", "is a compressed file; decompress it first (for instance with gunzip).", call)
  }
  con <- file(path, "r")
  on.exit(close(con))
  header <- NULL
  repeat {
    lines <- readLines(con, n = 1000L, warn = FALSE)
    if (!length(lines)) break
    marked <- startsWith(lines, "#")
    first_data <- match(FALSE, marked)
    upto <- if (is.na(first_data)) length(lines) else first_data - 1L
    if (upto > 0L) header <- lines[upto]
    if (!is.na(first_data)) break
  }
  if (is.null(header)) {
    input_error("path", "is not a VCF file: it has no header line beginning with '#'.", call)
  }
  fields <- strsplit(sub("\r$", "", header), "\t", fixed = TRUE)[[1]]
  fields <- fields[nzchar(fields)]
  if (length(fields) < 10L) {
    input_error("path", "has a column header with no sample column.", call)
  }
  fields[-(1:9)]
}

# A tab-separated matrix of integers, one line per variant.
read_count_file <- function(file, T) {
  v <- scan(file, what = double(), sep = "\t", quiet = TRUE)
  matrix(v, ncol = T, byrow = TRUE)
}
