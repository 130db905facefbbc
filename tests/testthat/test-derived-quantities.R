shapes <- list(
  list(S = 7, T = 3, C = 4, Q = 5),
  list(S = 5, T = 2, C = 1, Q = 3),
  list(S = 0, T = 3, C = 3, Q = 4),
  list(S = 4, T = 0, C = 3, Q = 4)
)

native_w_to_M_p <- function(st, w = st$w, p0 = st$p0) {
  r <- shim("fn_w_to_M_p", as.double(p0), st$L, st$Z, as.integer(st$T),
            as.integer(st$S), as.integer(st$C), w,
            M = matrix(0, st$S, st$T), p = matrix(0, st$S, st$T))
  list(M = r$M, p = r$p)
}

test_that("the transforms match a plain-R computation bit for bit", {
  set.seed(11)
  for (sh in shapes) {
    st <- do.call(random_state, sh)
    w <- shim("fn_theta_to_w", st$theta, as.integer(st$T), as.integer(st$C),
              w = matrix(0, st$T, st$C))$w
    expect_identical(w, r_theta_to_w(st$theta))
    Mp <- native_w_to_M_p(st)
    expect_identical(Mp, r_w_to_M_p(st$p0, st$L, st$Z, st$w))
    p <- shim("fn_w_to_p", as.double(st$p0), st$Z, as.integer(st$T),
              as.integer(st$S), as.integer(st$C), st$w, Mp$M,
              p = matrix(0, st$S, st$T))$p
    expect_identical(p, Mp$p)
  }
})

test_that("one sample's transform equals the matching column of the whole", {
  set.seed(12)
  for (sh in shapes[1:3]) {
    st <- do.call(random_state, sh)
    Mp <- native_w_to_M_p(st)
    for (t in seq_len(st$T)) {
      r <- shim("fn_theta_to_w_M_p_1", st$theta, as.double(st$p0), st$L, st$Z,
                as.integer(t - 1), as.integer(st$T), as.integer(st$S),
                as.integer(st$C), w_row = double(st$C), M_col = double(st$S),
                p_col = double(st$S))
      expect_identical(r$w_row, st$w[t, ])
      expect_identical(r$M_col, Mp$M[, t])
      expect_identical(r$p_col, Mp$p[, t])
    }
  }
})

test_that("scaling a row of theta by a power of two changes nothing", {
  set.seed(13)
  st <- random_state(S = 9, T = 4, C = 5)
  scaled <- st$theta * c(2, 0.25, 1024, 2^-30)
  w <- shim("fn_theta_to_w", scaled, as.integer(st$T), as.integer(st$C),
            w = matrix(0, st$T, st$C))$w
  expect_identical(w, st$w)
  expect_identical(native_w_to_M_p(st, w), native_w_to_M_p(st))
})

test_that("with one column M is 2 and p is p0; with no loci only w is written", {
  st <- random_state(S = 4, T = 2, C = 1)
  Mp <- native_w_to_M_p(st)
  expect_identical(Mp$M, matrix(2, 4, 2))
  expect_identical(Mp$p, matrix(st$p0, 4, 2))
  r <- shim("fn_theta_to_w_M_p_1", c(3, 1, 4, 1, 5, 9), 0.3, double(0),
            double(0), 1L, 2L, 0L, 3L, w_row = double(3), M_col = -1,
            p_col = -1)
  expect_identical(r$w_row, c(1, 1, 9) / 11)
  expect_identical(c(r$M_col, r$p_col), c(-1, -1))
})

test_that("the R layer's derived arrays are the library's transforms and tallies", {
  set.seed(14)
  for (sh in shapes[1:3]) {
    st <- do.call(random_state, sh)
    d <- tarvex:::native_derived(st$theta, st$p0, st$L, st$Z, st$Q)
    expect_bits(d[c("w", "M", "p")],
                c(list(w = r_theta_to_w(st$theta)), r_w_to_M_p(st$p0, st$L, st$Z, st$w)))
    expect_identical(d$L_count, r_tally_L(st$L, st$Q))
  }
  # Tallies truncate toward zero and skip what lies outside 0..Q; column 1,
  # the background, is not tallied.
  L <- cbind(2, c(0, 2.7, -0.5, 3, 4, NaN, -1))
  d <- tarvex:::native_derived(matrix(1, 1, 2), 0.1, L, L * 0, 3L)
  expect_identical(d$L_count, rbind(c(0, 0, 0, 0), c(2, 0, 1, 1)))
})
