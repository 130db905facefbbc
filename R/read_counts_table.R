#' Read counts from a long table file
#'
#' Reads a tab- or comma-separated file with one row per variant and
#' sample and the columns `mutation_id`, `sample_id`, `ref_counts` and
#' `alt_counts` (further columns are ignored), the tidy form that many
#' pipelines write, and turns it into [tarvex_data()].  The mutation ids
#' become the variant keys (the row names of `N` and `n`).
#'
#' @param path Path of the file.  A name ending in `.csv` (or `.csv.gz`) is
#'   read as comma-separated, any other as tab-separated; gzipped files are
#'   read as they are.
#' @return A [tarvex_data()] object.
#' @examples
#' f <- tempfile(fileext = ".tsv")
#' writeLines(c("mutation_id\tsample_id\tref_counts\talt_counts",
#'              "chr1:100:A:T\ttumour1\t20\t10", "chr1:100:A:T\ttumour2\t31\t4",
#'              "chr2:500:G:C\ttumour1\t18\t0", "chr2:500:G:C\ttumour2\t25\t7"), f)
#' d <- read_counts_table(f)
#' d$N
#' @export
read_counts_table <- function(path) {
  call <- rlang::current_env()
  path <- check_vcf_path(path, call)
  sep <- if (grepl("\\.csv(\\.gz)?$", path, ignore.case = TRUE)) "," else "\t"
  x <- tryCatch(
    utils::read.table(path, header = TRUE, sep = sep, quote = "\"", comment.char = "",
                      colClasses = "character", check.names = FALSE,
                      strip.white = TRUE, na.strings = c("NA", "")),
    error = function(e) {
      input_error("path", sprintf("could not be read as a %s table: %s",
                                  if (sep == ",") "comma-separated" else "tab-separated",
                                  conditionMessage(e)), call)
    })
  missing <- setdiff(long_count_columns, names(x))
  if (length(missing)) {
    input_error("path", sprintf("has no column%s %s (its columns: %s).",
                                if (length(missing) > 1L) "s" else "",
                                paste(missing, collapse = ", "),
                                paste(names(x), collapse = ", ")), call)
  }
  for (col in c("ref_counts", "alt_counts")) {
    v <- suppressWarnings(as.numeric(x[[col]]))
    bad <- which(is.na(v) & !is.na(x[[col]]))
    if (length(bad)) {
      input_error("path", sprintf("has a value '%s' in column %s (line %d) that is not a number.",
                                  x[[col]][bad[1]], col, bad[1] + 1L), call)
    }
    x[[col]] <- v
  }
  tarvex_data(x[long_count_columns])
}
