# log_table.R: writes src/model/vector_log_table.h, the coefficients and
# the 128-entry table of the C library's double logarithm, read from this
# machine's libm, for the exact vector logarithm (src/model/vector_log.cpp).
#
#   Rscript tools/log_table.R [/lib/x86_64-linux-gnu/libm.so.6]
#
# The data block of the logarithm is found by its first values: ln2hi,
# ln2lo, the first polynomial coefficient, and -0.5 as the first
# coefficient of the polynomial used near 1 (which other tables of the
# library that start with ln2hi and ln2lo do not have at that place).  Its
# layout: ln2hi, ln2lo, poly[5], poly1[11], then 128 pairs (invc, logc).
# The sampler's self-test at every call checks that the result reproduces
# the library's log, so a table of another library is never used silently.
args <- commandArgs(trailingOnly = TRUE)
libm <- if (length(args)) args[[1]] else "/lib/x86_64-linux-gnu/libm.so.6"
raw <- readBin(libm, "raw", file.info(libm)$size)
hex_at <- function(off) {
  b <- raw[off + 8:1]
  paste0("0x", paste(format(as.hexmode(as.integer(b)), width = 2), collapse = ""))
}
key <- c("3fe62e42fefa3800", "3d2ef35793c76730")
ln2hi <- as.raw(strtoi(substring(key[1], seq(15, 1, -2), seq(16, 2, -2)), 16L))
hits <- which(vapply(seq(1, length(raw) - 8, by = 8), function(i) {
  identical(raw[i:(i + 7)], ln2hi)
}, TRUE))
offs <- (hits - 1) * 8
ok <- vapply(offs, function(o) {
  hex_at(o + 8) == paste0("0x", key[2]) && hex_at(o + 7 * 8) == "0xbfe0000000000000" &&
    hex_at(o + 16) == "0xbfe0000000000001"
}, TRUE)
if (sum(ok) != 1) stop("the data block of log was not found exactly once in ", libm)
base <- offs[ok]
vals <- vapply(0:(18 + 256 - 1), function(i) hex_at(base + 8 * i), "")
out <- c(
  "// vector_log_table.h: the coefficients and the table of the C library's",
  "// double logarithm on this machine, written by tools/log_table.R from",
  sprintf("// %s.  Layout: ln2hi, ln2lo, poly[5], poly1[11], then", libm),
  "// 128 pairs (1/c, log c).  Bit patterns, so that no decimal rounds.",
  "#ifndef TARVEX_VECTOR_LOG_TABLE_H",
  "#define TARVEX_VECTOR_LOG_TABLE_H",
  "",
  "#include <cstdint>",
  "",
  "namespace tarvex {",
  "namespace log_table {",
  "",
  sprintf("constexpr std::uint64_t kLn2Hi = %sULL;", vals[1]),
  sprintf("constexpr std::uint64_t kLn2Lo = %sULL;", vals[2]),
  "constexpr std::uint64_t kPoly[5] = {",
  paste0("    ", vals[3:7], "ULL", c(rep(",", 4), "};")),
  "constexpr std::uint64_t kPoly1[11] = {",
  paste0("    ", vals[8:18], "ULL", c(rep(",", 10), "};")),
  "// invc, logc of interval i at [2 i], [2 i + 1].",
  "constexpr std::uint64_t kTable[256] = {",
  paste0("    ", vals[19:274], "ULL", c(rep(",", 255), "};")),
  "",
  "}  // namespace log_table",
  "}  // namespace tarvex",
  "",
  "#endif"
)
dest <- file.path(dirname(normalizePath(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1]))),
                  "..", "src", "model", "vector_log_table.h")
writeLines(out, dest)
cat("wrote", normalizePath(dest), "\n")
