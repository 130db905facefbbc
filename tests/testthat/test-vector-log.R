# The exact vector logarithm: bit for bit the C library's log wherever the
# sampler uses it, and the scalar log wherever its self-test fails.

vlog <- function(x, how) .Call("tarvex_vector_log", as.double(x), as.integer(how), PACKAGE = "tarvex")
same_bits <- function(a, b) identical(writeBin(a, raw()), writeBin(b, raw()))
doubles_from_bits <- function(hi, lo) {
  to_int <- function(v) as.integer(ifelse(v >= 2^31, v - 2^32, v))
  m <- rbind(matrix(writeBin(to_int(lo), raw()), 4), matrix(writeBin(to_int(hi), raw()), 4))
  readBin(as.vector(m), "double", length(hi))
}

log_arguments <- function() {
  set.seed(18)
  one <- 1
  list(
    "the sampler's kinds" = c(runif(1e5), 1 - runif(1e5), runif(1e5, 0, 7)),
    "near 1" = c(runif(1e4, 1 - 2^-4, 1 + 0x1.09p-4), one + (-300:300) * 2^-52),
    "edges of the near-1 range" = doubles_from_bits(
      c(rep(0x3fee0000, 5), 0x3fedffff, rep(0x3ff10900, 3), 0x3ff108ff),
      c(0, 1, 2, 3, 4, 2^32 - 1, 0, 1, 2, 2^32 - 1)),
    "table interval edges" = doubles_from_bits(
      rep(0x3fe60000 + (0:127) * 2^13, each = 2) + rep(c(0, -1), 128),
      rep(c(0, 2^32 - 1), 128)),
    "any exponent" = exp(rnorm(1e4, 0, 200)),
    "special values" = c(0, -0, Inf, -Inf, NaN, NA, -1, 5e-324, 2.2e-308,
                         .Machine$double.xmin, .Machine$double.xmax, 2^(-1074:1023)),
    "short tails" = c(0.3, 1.7, 1)
  )
}

test_that("the sampler's logarithms equal log bit for bit, vector path or not", {
  for (x in log_arguments()) {
    scalar <- vlog(x, 2L)$y
    expect_true(same_bits(vlog(x, 0L)$y, scalar))
    for (n in c(1, 2, 3, 5)) expect_true(same_bits(vlog(x[seq_len(min(n, length(x)))], 0L)$y,
                                                   scalar[seq_len(min(n, length(x)))]))
  }
  expect_identical(vlog(double(0), 0L)$y, double(0))
})

test_that("the vector path itself reproduces this library's log", {
  s <- vlog(1, 0L)
  skip_if_not(s$supported, "no AVX2 and FMA on this processor")
  skip_if_not(s$vectorised, "the self-test found another log (another library or variant)")
  for (x in log_arguments()) expect_true(same_bits(vlog(x, 1L)$y, vlog(x, 2L)$y))
})

test_that("with the library's FMA variant switched off the scalar log takes over", {
  s <- vlog(1, 0L)
  skip_if_not(s$supported, "no AVX2 and FMA on this processor")
  tunables <- Sys.getenv("GLIBC_TUNABLES")
  if (grepl("-FMA", tunables, fixed = TRUE)) {
    expect_false(s$vectorised)
    # The forced vector path and this log differ somewhere among the
    # arguments that tell the variants apart.
    set.seed(3)
    x <- c(runif(3e5), 1 - runif(3e5))
    expect_false(same_bits(vlog(x, 1L)$y, vlog(x, 2L)$y))
  } else {
    # Run the suite with GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA to see
    # the other side; here the library's FMA variant is in use.
    expect_true(s$vectorised)
  }
})

test_that("TARVEX_VECTOR_LOG=0 keeps the scalar log, with the same values", {
  x <- log_arguments()[["the sampler's kinds"]]
  on <- vlog(x, 0L)
  off <- withr::with_envvar(c(TARVEX_VECTOR_LOG = "0"), vlog(x, 0L))
  expect_false(off$vectorised)
  expect_true(same_bits(off$y, on$y))
})
