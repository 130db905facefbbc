# exp_table.R: writes src/model/vector_exp_table.h, the coefficients and
# the 128-entry table of the C library's double exponential, read from this
# machine's libm, for the exact vector exponential (src/model/vector_exp.cpp).
#
#   Rscript tools/exp_table.R [/lib/x86_64-linux-gnu/libm.so.6]
#
# The data block of the exponential is found by its first values: 128 /
# log(2), -log(2) / 128 in two parts, and, 7 doubles on, the rounding shift
# 1.5 * 2^52, with the table's first pair (0, 1) 14 doubles on.  Its layout:
# invln2N, negln2hiN, negln2loN, poly[4], shift, the base-2 function's
# shift and poly[5], then 128 pairs (tail, scale bits).  The self-test of
# every vector exponential object checks that the result reproduces the
# library's exp, so a table of another library is never used silently.
args <- commandArgs(trailingOnly = TRUE)
libm <- if (length(args)) args[[1]] else "/lib/x86_64-linux-gnu/libm.so.6"
raw <- readBin(libm, "raw", file.info(libm)$size)
hex_at <- function(off) {
  b <- raw[off + 8:1]
  paste0("0x", paste(format(as.hexmode(as.integer(b)), width = 2), collapse = ""))
}
first <- "40671547652b82fe"
key <- as.raw(strtoi(substring(first, seq(15, 1, -2), seq(16, 2, -2)), 16L))
hits <- which(vapply(seq(1, length(raw) - 8, by = 8), function(i) {
  identical(raw[i:(i + 7)], key)
}, TRUE))
offs <- (hits - 1) * 8
ok <- vapply(offs, function(o) {
  hex_at(o + 8) == "0xbf762e42fefa0000" && hex_at(o + 7 * 8) == "0x4338000000000000" &&
    hex_at(o + 14 * 8) == "0x0000000000000000" && hex_at(o + 15 * 8) == "0x3ff0000000000000"
}, TRUE)
if (sum(ok) != 1) stop("the data block of exp was not found exactly once in ", libm)
base <- offs[ok]
vals <- vapply(0:(14 + 256 - 1), function(i) hex_at(base + 8 * i), "")
out <- c(
  "// vector_exp_table.h: the coefficients and the table of the C library's",
  "// double exponential on this machine, written by tools/exp_table.R from",
  sprintf("// %s.  Layout: invln2N, negln2hiN, negln2loN, poly[4],", libm),
  "// shift, then 128 pairs (tail, scale bits).  Bit patterns, so that no",
  "// decimal rounds.",
  "#ifndef TARVEX_VECTOR_EXP_TABLE_H",
  "#define TARVEX_VECTOR_EXP_TABLE_H",
  "",
  "#include <cstdint>",
  "",
  "namespace tarvex {",
  "namespace exp_table {",
  "",
  sprintf("constexpr std::uint64_t kInvLn2N = %sULL;", vals[1]),
  sprintf("constexpr std::uint64_t kNegLn2HiN = %sULL;", vals[2]),
  sprintf("constexpr std::uint64_t kNegLn2LoN = %sULL;", vals[3]),
  "constexpr std::uint64_t kPoly[4] = {",
  paste0("    ", vals[4:7], "ULL", c(rep(",", 3), "};")),
  sprintf("constexpr std::uint64_t kShift = %sULL;", vals[8]),
  "// tail, scale bits of interval i at [2 i], [2 i + 1].",
  "constexpr std::uint64_t kTable[256] = {",
  paste0("    ", vals[15:270], "ULL", c(rep(",", 255), "};")),
  "",
  "}  // namespace exp_table",
  "}  // namespace tarvex",
  "",
  "#endif"
)
writeLines(out, file.path("src", "model", "vector_exp_table.h"))
