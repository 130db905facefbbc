# A runner for export_N_n, the reference converter's outcome of a file, and
# the readNextLine shim (the VCF texts they take: helper-vcf-text.R).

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

# ---- the reference converter (shim/reference_converter.cpp) ----

reference_dll <- shim_build(c("reference_shim.cpp", "reference_converter.cpp",
                              "reference_converter.h"), "tarvex_reference")

# The outcome export_N_n should give on a VCF text (character or raw), as
# the reference converter, an independent statement of the rules, reads it:
# list(ok, message, N, n), the form of run_export().
r_export <- function(input) {
  dir <- tempfile("vcf-ref-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  vcf <- file.path(dir, "in.vcf")
  out <- file.path(dir, c("message.txt", "N.txt", "n.txt"))
  write_bytes(vcf, input)
  r <- .C("shim_reference_export", vcf, out[1], out[2], out[3], ok = 0L,
          PACKAGE = "tarvex_reference")
  if (r$ok < 0L) stop("the reference converter could not write its outcome")
  list(ok = r$ok == 1L, message = read_bytes(out[1]), N = read_bytes(out[2]),
       n = read_bytes(out[3]))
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
