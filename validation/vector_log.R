# vector_log.R: the exact vector logarithm against the C library's log,
# bit for bit, on 10^8 random arguments and every edge class.
#
#   R_LIBS=.lib Rscript validation/vector_log.R [millions]   # default 100
#
# The vector path is forced (how = 1), so the check holds whatever the
# self-test decides; the last lines say whether the self-test passed, that
# is, whether the sampler would use the vector path on this machine.  Bit
# patterns are compared, so signed zeros and NaN payloads count too.
suppressMessages(library(tarvex))
args <- commandArgs(trailingOnly = TRUE)
millions <- if (length(args)) as.numeric(args[[1]]) else 100
vlog <- function(x, how) .Call("tarvex_vector_log", as.double(x), as.integer(how), PACKAGE = "tarvex")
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
  a <- vlog(x, 1L)
  b <- vlog(x, 2L)
  differ <- colSums(matrix(bits(a$y) != bits(b$y), 8)) > 0
  bad <- sum(differ)
  r <- data.frame(class = label, arguments = length(x), mismatches = bad)
  if (bad > 0) {
    w <- which(differ)[1]
    cat(sprintf("  first mismatch: log(%a) = %a, vector %a\n", x[w], b$y[w], a$y[w]))
  }
  r
}
set.seed(20261222)
chunk <- 1e7
n_chunks <- ceiling(millions * 1e6 / chunk)
random_classes <- list(
  "uniform (0, 1)" = function(n) runif(n),
  "1 - uniform (0, 1)" = function(n) 1 - runif(n),
  "copy-number means (0, 7)" = function(n) runif(n, 0, 7),
  "near 1 (1 - 2^-4, 1 + 0x1.09p-4)" = function(n) runif(n, 1 - 2^-4, 1 + 0x1.09p-4),
  "every bit pattern of positive doubles" = function(n) rbits(n, 0, 0x7fefffff),
  "log-normal, sd 30" = function(n) exp(rnorm(n, 0, 30))
)
rows <- list()
t0 <- proc.time()[["elapsed"]]
for (i in seq_len(n_chunks)) {
  nm <- names(random_classes)[(i - 1) %% length(random_classes) + 1]
  rows[[length(rows) + 1]] <- check(nm, random_classes[[nm]](chunk))
}
one <- 1
edges <- list(
  "zeros, infinities, NaNs, negatives" = c(0, -0, Inf, -Inf, NaN, NA, -1, -.Machine$double.xmax,
                                           -.Machine$double.xmin, -5e-324),
  "subnormals" = c(5e-324, rbits(1e5, 0, 0x000fffff)),
  "smallest and largest normals" = c(.Machine$double.xmin, .Machine$double.xmax,
                                     .Machine$double.xmin * (1 + (1:1000) * 2^-52),
                                     .Machine$double.xmax * (1 - (1:1000) * 2^-53)),
  "powers of two" = 2^(-1074:1023),
  "whole numbers 1..10^6" = 1:1e6,
  "around 1, 1000 ulps each side" = c(one + (-1000:1000) * 2^-52, one - (1:1000) * 2^-53),
  "edges of the near-1 range" = c(from_bits(rep(0x3fee0000, 2001), c(2^32 - (1000:1), 0:1000)),
                                  from_bits(rep(0x3ff10900, 1001), 0:1000),
                                  from_bits(rep(0x3ff108ff, 1000), 2^32 - (1000:1))),
  "table interval edges" = {
    hi <- rep(0x3fe60000 + (0:127) * 2^13, each = 3) + rep(c(0, 0, -1), 128)
    lo <- rep(c(0, 1, 2^32 - 1), 128)
    v <- from_bits(hi, lo)
    c(v, v * 2^(rep(-20:20, each = length(v))))
  },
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
s <- vlog(1, 0L)
cat("processor has AVX2 and FMA:", s$supported, "\n")
cat("self-test passed (the sampler uses the vector path):", s$vectorised, "\n")
cat("GLIBC_TUNABLES:", Sys.getenv("GLIBC_TUNABLES", "(unset)"), "\n")
