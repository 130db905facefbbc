nat_sum_Z_1 <- function(perm, Z1, Z2) {
  storage.mode(perm) <- "integer"
  storage.mode(Z1) <- "integer"; storage.mode(Z2) <- "integer"
  .C("fn_sum_Z_1", int(nrow(Z1)), int(ncol(perm)), int(nrow(perm)), perm, Z1, Z2,
     z_dist = 0, PACKAGE = "tarvex", NAOK = TRUE)$z_dist
}

all_orders <- function(K) {
  if (K <= 1) return(matrix(seq_len(K) - 1L, 1, K))
  sub <- all_orders(K - 1)
  do.call(rbind, lapply(seq_len(K) - 1L, function(first)
    cbind(first, matrix(setdiff(seq_len(K) - 1L, first)[sub + 1], nrow(sub)))))
}

test_that("the distance replays bit for bit on random matrices and matchings", {
  set.seed(91)
  for (K in 1:4) {
    Z1 <- matrix(sample(0:3, 12 * (K + 1), TRUE), 12, K + 1)
    Z2 <- matrix(sample(0:3, 12 * (K + 1), TRUE), 12, K + 1)
    perm <- all_orders(K)
    expect_bits(nat_sum_Z_1(perm, Z1, Z2), r_sum_Z_1(perm, Z1, Z2))
    some <- perm[sample(nrow(perm), min(2, nrow(perm))), , drop = FALSE]
    expect_identical(nat_sum_Z_1(some, Z1, Z2), r_sum_Z_1(some, Z1, Z2))
    repeated <- matrix(0L, 1, K)
    expect_identical(nat_sum_Z_1(repeated, Z1, Z2), r_sum_Z_1(repeated, Z1, Z2))
  }
})

test_that("swapped subclones are at distance 0; the identity counts the swap", {
  Z1 <- cbind(2, c(0, 1, 2, 1), c(1, 1, 0, 0))
  Z2 <- Z1[, c(1, 3, 2)]
  both <- matrix(c(0, 1, 1, 0), 2, 2)
  expect_identical(nat_sum_Z_1(both, Z1, Z2), 0)
  expect_identical(nat_sum_Z_1(both[1, , drop = FALSE], Z1, Z2), 6)
  expect_identical(nat_sum_Z_1(both[1, , drop = FALSE], Z1, Z1), 0)
  # column 0 is never compared
  Z3 <- Z2; Z3[, 1] <- c(9, 8, 7, 6)
  expect_identical(nat_sum_Z_1(both[1, , drop = FALSE], Z1, Z3), 6)
})

test_that("no matching gives Inf; K = 0 or S = 0 give 0", {
  Z <- cbind(2, c(1, 0), c(0, 1))
  expect_identical(nat_sum_Z_1(matrix(0L, 0, 2), Z, Z), Inf)
  expect_identical(nat_sum_Z_1(matrix(0L, 3, 0), Z[, 1, drop = FALSE],
                               Z[, 1, drop = FALSE] + 1), 0)
  empty <- matrix(0L, 0, 3)
  expect_identical(nat_sum_Z_1(matrix(c(0, 1), 1, 2), empty, empty), 0)
})
