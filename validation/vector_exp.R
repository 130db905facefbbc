# vector_exp.R: the exact vector exponential against the C library's exp
# (a NaN argument kept as it is, as R's exp keeps it), bit for bit, on 10^8
# random arguments and every edge class, the result written over the
# argument (as the moves' row normalisers take it).
#
#   R_LIBS=.lib Rscript validation/vector_exp.R [millions]   # default 100
#
# The vector path is forced (how = 3), so the check holds whatever the
# self-test decides; the last lines say whether the self-test passed, that
# is, whether the moves would use the vector path on this machine.  Bit
# patterns are compared, so signed zeros and NaN payloads count too.
suppressMessages(library(tarvex))
args <- commandArgs(trailingOnly = TRUE)
millions <- if (length(args)) as.numeric(args[[1]]) else 100
vexp <- function(x, how) .Call("tarvex_vector_exp", as.double(x), as.integer(how), PACKAGE = "tarvex")
bits <- function(v) writeBin(v, raw())
from_bits <- function(hi, lo) {
  # doubles from two 32-bit halves (integers in 0..2^32-1 given as doubles)
  r <- writeBin(as.integer(ifelse(lo >= 2^31, lo - 2^32, lo)), raw())
  h <- writeBin(as.integer(ifelse(hi >= 2^31, hi - 2^32, hi)), raw())
  m <- rbind(matrix(r, 4), matrix(h, 4))
  readBin(as.vector(m), "double", length(hi))
}
rbits <- function(n, hi_lo = 0, hi_hi = 2^32 - 1) {
  from_bits(floor(runif(n, hi_lo, hi_hi + 1)), floor(runif(n, 0, 2^32)))
}
check <- function(label, x) {
  a <- vexp(x, 3L)
  b <- vexp(x, 2L)
  differ <- colSums(matrix(bits(a$y) != bits(b$y), 8)) > 0
  bad <- sum(differ)
  r <- data.frame(class = label, arguments = length(x), mismatches = bad)
  if (bad > 0) {
    w <- which(differ)[1]
    cat(sprintf("  first mismatch: exp(%a) = %a, vector %a\n", x[w], b$y[w], a$y[w]))
  }
  r
}
set.seed(20261223)
chunk <- 1e7
n_chunks <- ceiling(millions * 1e6 / chunk)
step <- log(2) / 128
random_classes <- list(
  "the moves' kind, uniform (-745, 0)" = function(n) -runif(n, 0, 745),
  "near the row's largest, -exponential(1)" = function(n) -rexp(n),
  "uniform (-512, 512)" = function(n) runif(n, -512, 512),
  "uniform (-1100, 1100)" = function(n) runif(n, -1100, 1100),
  "every bit pattern of doubles" = function(n) rbits(n, 0, 2^32 - 1),
  "any size, normal x 10^(-20..3)" = function(n) rnorm(n) * 10^runif(n, -20, 3)
)
rows <- list()
t0 <- proc.time()[["elapsed"]]
for (i in seq_len(n_chunks)) {
  nm <- names(random_classes)[(i - 1) %% length(random_classes) + 1]
  rows[[length(rows) + 1]] <- check(nm, random_classes[[nm]](chunk))
}
edges <- list(
  "zeros, infinities, NaNs" = c(0, -0, Inf, -Inf, NaN, NA),
  "subnormals" = c(5e-324, -5e-324, rbits(1e5, 0, 0x000fffff), -rbits(1e5, 0, 0x000fffff)),
  "largest and smallest doubles" = c(.Machine$double.xmax, -.Machine$double.xmax,
                                     .Machine$double.xmin, -.Machine$double.xmin),
  "edges of the main path, 1000 ulps each side" = {
    e <- c(2^-54, 512, 1024)
    u <- c(outer(e, 1 + (-1000:1000) * 2^-53))
    c(u, -u)
  },
  "overflow and underflow thresholds" = c(outer(c(709.782712893384, -708.396418532264,
                                                  -745.1332191019412, -745.1332191019411),
                                                1 + (-1000:1000) * 2^-53)),
  "table interval edges" = c(outer(c(-0.5, 0.5, -0.4999999, 0.4999999) * step,
                                   (-66000:66000) * step, "+")),
  "powers of two" = c(2^(-1074:1023), -2^(-1074:1023)),
  "whole numbers -745..709" = -745:709,
  "NaN payloads" = from_bits(c(rep(0x7ff80000, 100), rep(0xfff80000, 100), rep(0x7ff00000, 100)),
                             c(0:99, 0:99, 1:100))
)
for (nm in names(edges)) rows[[length(rows) + 1]] <- check(nm, edges[[nm]])
res <- do.call(rbind, rows)
agg <- aggregate(cbind(arguments, mismatches) ~ class, data = res, FUN = sum)
agg <- agg[match(unique(res$class), agg$class), ]
print(agg, row.names = FALSE)
cat(sprintf("\n%.0f arguments, %d mismatches, %.0f s\n", sum(res$arguments), sum(res$mismatches),
            proc.time()[["elapsed"]] - t0))
s <- vexp(1, 0L)
cat("processor has AVX2 and FMA:", s$supported, "\n")
cat("self-test passed (the moves use the vector path):", s$vectorised, "\n")
cat("GLIBC_TUNABLES:", Sys.getenv("GLIBC_TUNABLES", "(unset)"), "\n")
