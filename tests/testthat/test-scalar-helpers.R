test_that("myabs flips the sign bit of everything that is not positive", {
  sign_bit <- function(x) 1 / x < 0 | (is.nan(x) & x != x)
  cases <- list(
    list(x = -3.5, out = 3.5), list(x = 2, out = 2),
    list(x = Inf, out = Inf), list(x = -Inf, out = Inf)
  )
  for (cs in cases) expect_identical(shim("myabs", cs$x, out = 0)$out, cs$out)
  expect_identical(1 / shim("myabs", 0, out = 1)$out, -Inf)
  expect_identical(1 / shim("myabs", -0, out = 1)$out, Inf)
  expect_true(is.nan(shim("myabs", NaN, out = 1)$out))
})

test_that("mymax and mymin return the second argument on ties and NaNs", {
  cases <- data.frame(
    a   = c(1,   2, NaN, 1,   0,  -0, 3),
    b   = c(2,   1, 1,   NaN, -0, 0,  3),
    max = c(2,   2, 1,   NaN, -0, 0,  3),
    min = c(1,   1, 1,   NaN, -0, 0,  3)
  )
  for (i in seq_len(nrow(cases))) {
    mx <- shim("mymax", cases$a[i], cases$b[i], out = 0)$out
    mn <- shim("mymin", cases$a[i], cases$b[i], out = 0)$out
    expect_identical(mx, cases$max[i])
    expect_identical(mn, cases$min[i])
    # the sign of a returned zero is that of b
    if (identical(cases$b[i], 0) || identical(cases$b[i], -0)) {
      expect_identical(1 / mx, 1 / cases$b[i])
      expect_identical(1 / mn, 1 / cases$b[i])
    }
  }
})
