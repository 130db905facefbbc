# The exact vector exponential of the moves' row normalisers: bit for bit
# the C library's exp (a NaN argument kept as it is) wherever the library
# uses it, and the scalar exp wherever its self-test fails.

vexp <- function(x, how) .Call("tarvex_vector_exp", as.double(x), as.integer(how), PACKAGE = "tarvex")
same_bits <- function(a, b) identical(writeBin(a, raw()), writeBin(b, raw()))

exp_arguments <- function() {
  set.seed(19)
  step <- log(2) / 128
  list(
    "the moves' kind" = c(-runif(2e5, 0, 745), -rexp(1e5)),
    "any sign and size" = c(runif(5e4, -1100, 1100), rnorm(5e4) * 10^runif(5e4, -20, 3)),
    "table interval edges" = c(outer(c(-0.49, -0.5, 0.49, 0.5) * step, (-2000:2000) * 37 * step, "+")),
    "edges of the main path" = c(2^-54, -2^-54, 2^-54 * (1 - 2^-53), 512, -512, 512 * (1 - 2^-53),
                                 -512 * (1 - 2^-53), 1024, -1024, 709.78, 709.79,
                                 -708.39, -745.13, -745.14, -745.1332191019412),
    "special values" = c(0, -0, Inf, -Inf, NaN, NA, 5e-324, -5e-324, .Machine$double.xmax,
                         -.Machine$double.xmax, .Machine$double.xmin),
    "short tails" = c(-0.3, -7, 0)
  )
}

test_that("the moves' exponentials equal exp bit for bit, vector path or not", {
  for (nm in names(exp_arguments())) {
    x <- exp_arguments()[[nm]]
    scalar <- vexp(x, 2L)$y
    # The scalar form is R's own exp, NaN payloads and all.
    expect_true(same_bits(scalar, exp(x)), label = nm)
    expect_true(same_bits(vexp(x, 0L)$y, scalar), label = nm)
    for (n in c(1, 2, 3, 5, 9)) {
      k <- seq_len(min(n, length(x)))
      expect_true(same_bits(vexp(x[k], 0L)$y, scalar[k]), label = sprintf("%s, %d", nm, n))
    }
  }
  expect_identical(vexp(double(0), 0L)$y, double(0))
})

test_that("the vector paths reproduce this library's exp and log, in place too", {
  s <- vexp(1, 0L)
  skip_if_not(s$supported, "no AVX2 and FMA on this processor")
  skip_if_not(s$vectorised, "the self-test found another exp (another library or variant)")
  for (nm in names(exp_arguments())) {
    x <- exp_arguments()[[nm]]
    expect_true(same_bits(vexp(x, 1L)$y, vexp(x, 2L)$y), label = nm)
    expect_true(same_bits(vexp(x, 3L)$y, vexp(x, 2L)$y), label = nm)
  }
  # The logarithm's lanes off its main path (negative, subnormal, infinite,
  # NaN) beside ordinary ones, in place: each from its own argument.
  vlog <- function(x, how) .Call("tarvex_vector_log", as.double(x), as.integer(how), PACKAGE = "tarvex")
  x <- c(0.3, -1, 5e-324, Inf, NaN, 2, -Inf, 0, NA, 1, 7e-310, -0, 0.99)
  expect_true(same_bits(vlog(x, 3L)$y, vlog(x, 2L)$y))
  expect_true(same_bits(vlog(rev(x), 3L)$y, vlog(rev(x), 2L)$y))
})

test_that("with the library's FMA variant switched off the scalar exp takes over", {
  s <- vexp(1, 0L)
  skip_if_not(s$supported, "no AVX2 and FMA on this processor")
  tunables <- Sys.getenv("GLIBC_TUNABLES")
  if (grepl("-FMA", tunables, fixed = TRUE)) {
    expect_false(s$vectorised)
    # The forced vector path and this exp differ somewhere among random
    # arguments of the moves' kind (about one in 2,000).
    x <- exp_arguments()[["the moves' kind"]]
    expect_false(same_bits(vexp(x, 1L)$y, vexp(x, 2L)$y))
  } else {
    # Run the suite with GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA to see
    # the other side; here the library's FMA variant is in use.
    expect_true(s$vectorised)
  }
})

test_that("TARVEX_VECTOR_EXP=0 keeps the scalar exp, with the same values", {
  x <- exp_arguments()[["the moves' kind"]]
  on <- vexp(x, 0L)
  off <- withr::with_envvar(c(TARVEX_VECTOR_EXP = "0"), vexp(x, 0L))
  expect_false(off$vectorised)
  expect_true(same_bits(off$y, on$y))
})
