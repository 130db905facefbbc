# VCF fixtures, a runner for export_N_n, a plain-R transcription of the
# conversion rules, and the readNextLine shim.

vcf_columns <- c("#CHROM", "POS", "ID", "REF", "ALT", "QUAL", "FILTER",
                 "INFO", "FORMAT")

# A VCF text: one meta line, the column header for the named samples, and
# one data line per element of `rows`, each "FORMAT\tsample\tsample...".
vcf_text <- function(samples, rows = character(), eol = "\n") {
  header <- paste(c(vcf_columns, samples), collapse = "\t")
  data <- if (length(rows)) paste0("chr1\t", seq_along(rows), "\t.\tA\tC\t.\tPASS\t.\t", rows)
  paste0(paste(c("##fileformat=VCFv4.2", header, data), collapse = eol), eol)
}

write_bytes <- function(path, x) {
  if (is.character(x)) x <- charToRaw(x)
  writeBin(x, path)
}
read_bytes <- function(path) {
  if (!file.exists(path)) return(NA_character_)
  size <- file.size(path)
  if (size == 0) return("")
  rawToChar(readBin(path, "raw", size))
}

# Runs export_N_n on a VCF text (character or raw) and returns the message
# printed or raised, whether it succeeded, and the two outputs as text.
# Both outputs start as junk, so that an output left alone shows.
run_export <- function(input, dir = tempfile("vcf-")) {
  dir.create(dir, showWarnings = FALSE)
  on.exit(unlink(dir, recursive = TRUE))
  vcf <- file.path(dir, "in.vcf")
  N <- file.path(dir, "N.txt")
  n <- file.path(dir, "n.txt")
  write_bytes(vcf, input)
  write_bytes(N, "junk\n")
  write_bytes(n, "junk\n")
  export_paths(vcf, N, n)
}

# export_N_n on three paths; the outputs are read back as text (NA when a
# file does not exist).
export_paths <- function(vcf, N, n) {
  printed <- NULL
  err <- tryCatch({
    printed <- capture.output(
      invisible(.C("export_N_n", vcf, N, n, PACKAGE = "tarvex")))
    NULL
  }, error = function(e) conditionMessage(e))
  list(ok = is.null(err),
       message = if (is.null(err)) paste0(paste(printed, collapse = "\n"), "\n") else err,
       N = read_bytes(N), n = read_bytes(n))
}

# ---- plain-R transcription of the conversion ----

# Lines as the standard line read with a 50000-byte buffer delivers them
# (the input holds no NUL byte): terminator kept, and a line of 49999 bytes
# or more cut to its first 49999, which ends the reading anyway.
r_lines <- function(bytes) {
  if (!length(bytes)) return(character())
  lines <- paste0(strsplit(rawToChar(bytes), "\n", fixed = TRUE, useBytes = TRUE)[[1]], "\n")
  if (bytes[length(bytes)] != as.raw(10)) {
    k <- length(lines)
    lines[k] <- rawToChar(utils::head(charToRaw(lines[k]), -1L))
  }
  long <- which(nchar(lines, type = "bytes") >= 49999L)
  if (length(long)) {
    k <- long[1]
    lines <- c(lines[seq_len(k - 1L)], rawToChar(charToRaw(lines[k])[1:49999]))
  }
  lines
}

r_split <- function(s, sep) {
  f <- strsplit(s, sep, fixed = TRUE, useBytes = TRUE)[[1]]
  f[nzchar(f, type = "bytes")]
}

# ref + alt and alt of each AD sub-field as "%d,%d" reads a pair, or NULL
# when any of them is not a pair of depths whose sum is an int.
r_read_ad <- function(s) {
  pat <- "^[ \n\v\f\r]*([+-]?)([0-9]+),[ \n\v\f\r]*([+-]?)([0-9]+).*$"
  if (!all(grepl(pat, s, useBytes = TRUE))) return(NULL)
  part <- function(k) sub(pat, paste0("\\", k), s, useBytes = TRUE)
  ref <- as.numeric(part(2)); alt <- as.numeric(part(4))
  bad <- ref > 2147483647 | alt > 2147483647 | ref + alt > 2147483647 |
    (part(1) == "-" & ref != 0) | (part(3) == "-" & alt != 0)
  if (any(bad)) return(NULL)
  cbind(ref + alt, alt)
}

# The outcome export_N_n should give: list(ok, message, N, n).
r_export <- function(input) {
  if (is.character(input)) input <- charToRaw(input)
  fail <- function(msg) list(ok = FALSE, message = msg, N = "", n = "")
  long_line <- function(l) fail(sprintf("Encountered line longer than %d characters, newline included:\n%s\n\nEnding ...\n", 49998L, l))
  lines <- r_lines(input)
  long <- nchar(lines, type = "bytes") == 49999L
  body <- function(l) sub("\r?\n$", "", l, useBytes = TRUE)
  first_byte <- function(l) if (nzchar(l, type = "bytes")) charToRaw(l)[1] else as.raw(0)
  i <- 1L
  header <- NULL
  while (i <= length(lines) && first_byte(lines[i]) == charToRaw("#") && !long[i]) {
    header <- lines[i]
    i <- i + 1L
  }
  if (i <= length(lines) && long[i]) return(long_line(lines[i]))
  if (is.null(header)) return(fail("no column header line (starting with #) !\n"))
  F <- length(r_split(body(header), "\t"))
  if (F < 10) return(fail("column header has fewer than 10 fields !\n"))
  missing_gt <- function(s) s %in% c("./.", ".|.")
  nth <- function(parts, k) vapply(parts, function(x) if (length(x) >= k) x[k] else NA_character_, "")
  N_out <- n_out <- character(length(lines))
  for (i in seq.int(i, length.out = max(0L, length(lines) - i + 1L))) {
    if (long[i]) return(long_line(lines[i]))
    f <- r_split(body(lines[i]), "\t")
    if (length(f) != F)
      return(fail(sprintf("line %d has %d fields, column header has %d !\n", i, length(f), F)))
    keys <- r_split(f[9], ":")
    gt <- tail(which(keys == "GT"), 1)
    ad <- tail(which(keys == "AD"), 1)
    s <- f[10:F]
    if (!length(ad) || any(missing_gt(s))) next
    parts <- lapply(strsplit(s, ":", fixed = TRUE, useBytes = TRUE),
                    function(x) x[nzchar(x, type = "bytes")])
    if (length(gt) && any(missing_gt(nth(parts, gt)))) next
    a <- nth(parts, ad)
    if (anyNA(a)) next
    d <- r_read_ad(a)
    if (is.null(d) || any(d[, 1] == 0)) next
    row <- function(v) paste0(paste(sprintf("%.0f", v), collapse = "\t"), "\n")
    N_out[i] <- row(d[, 1])
    n_out[i] <- row(d[, 2])
  }
  list(ok = TRUE, message = "files are generated!\n",
       N = paste(N_out, collapse = ""), n = paste(n_out, collapse = ""))
}

# ---- readNextLine through a shim ----

line_shim_dll <- shim_build("line_reader_shim.c", "tarvex_line_shim")

# The strings and end flags of successive readNextLine calls on a file
# holding `bytes`, up to and including the first end of input.
read_lines_shim <- function(bytes, max = 100L) {
  dir <- tempfile("lines-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  src <- file.path(dir, "in.txt"); dst <- file.path(dir, "out.bin")
  write_bytes(src, bytes)
  r <- .C("shim_read_lines", src, dst, as.integer(max), n = 0L,
          lengths = integer(max), ends = integer(max),
          PACKAGE = "tarvex_line_shim")
  all <- readBin(dst, "raw", max(1, file.size(dst)))
  at <- cumsum(c(0L, r$lengths[seq_len(r$n)]))
  strings <- vapply(seq_len(r$n), function(k) {
    if (r$lengths[k] == 0) "" else rawToChar(all[(at[k] + 1):at[k + 1]])
  }, "")
  list(strings = strings, ends = as.logical(r$ends[seq_len(r$n)]))
}
