# The cheapest pairing of subclones beyond the sizes where every ordering
# is counted, and the alignment of chains with that many subclones.

# Every ordering, in lexicographic order: the first cheapest one.
orderings <- lapply(1:7, function(K) tarvex:::permutations(K))
first_cheapest <- function(cost) {
  K <- nrow(cost)
  if (K == 0L) return(list(total = 0, m = integer(0)))
  P <- orderings[[K]]
  tot <- rowSums(matrix(cost[cbind(rep(seq_len(K), each = nrow(P)), as.vector(P))], nrow(P)))
  list(total = min(tot), m = P[which(tot == min(tot))[1], ])
}

test_that("the assignment has the minimum and the ordering of the full search", {
  set.seed(52)
  # K, range of the costs: narrow ranges give many ties
  cases <- expand.grid(K = 0:7, top = c(0, 1, 3, 40))
  for (r in seq_len(nrow(cases))) for (rep in 1:6) {
    K <- cases$K[r]
    cost <- matrix(as.double(sample(0:cases$top[r], K * K, TRUE)), K, K)
    want <- first_cheapest(cost)
    got <- tarvex:::solve_assignment(cost)
    lab <- sprintf("K = %d, costs 0..%d, case %d", K, cases$top[r], rep)
    expect_identical(sort(got), seq_len(K), label = lab)
    expect_identical(sum(cost[cbind(seq_len(K), got)]), want$total, label = lab)
    expect_identical(got, as.integer(want$m), label = lab)
  }
})

test_that("at 8 subclones the assignment picks the ordering that the enumeration picks", {
  set.seed(8)
  for (top in 1:2) {
    Z1 <- matrix(sample(0:top, 7 * 9, TRUE), 7, 9)
    Z2 <- matrix(sample(0:top, 7 * 9, TRUE), 7, 9)
    d <- genotype_distance(Z1, Z2)
    m <- tarvex:::solve_assignment(tarvex:::mismatch_counts(Z1, Z2))
    expect_identical(attr(d, "matching"), m)
    expect_identical(as.vector(d), as.double(sum(Z1[, 1 + m] != Z2[, -1])))
  }
})

test_that("beyond 8 subclones a known relabelling is recovered at distance 0", {
  set.seed(10)
  for (K in c(9, 10, 12)) {
    Z1 <- cbind(2, matrix(sample(0:3, 40 * K, TRUE), 40, K))
    perm <- sample(K)
    d <- genotype_distance(Z1, Z1[, c(1, 1 + perm)])
    expect_identical(as.vector(d), 0, label = K)
    expect_identical(attr(d, "matching"), perm, label = K)
    # against an unrelated matrix: the count of the ordering it reports
    Z2 <- cbind(2, matrix(sample(0:3, 40 * K, TRUE), 40, K))
    d <- genotype_distance(Z1, Z2)
    m <- attr(d, "matching")
    expect_identical(sort(m), seq_len(K))
    expect_identical(as.vector(d), as.double(sum(Z1[, 1 + m] != Z2[, -1])))
  }
  # identical subclones: every ordering is best, the identity is the first
  same <- cbind(2, matrix(c(0, 1, 2), 3, 11))
  d <- genotype_distance(same, same)
  expect_identical(attr(d, "matching"), 1:11)
  expect_identical(as.vector(d), 0)
})

test_that("several chains with 9 subclones run and are aligned to the first", {
  sim <- simulate_tarvex(S = 30, T = 3, C = 10, seed = 2)
  run <- function(chains) {
    suppressWarnings(tarvex_sample(sim, C = 10, n_iter = 6, burn = 4, seed = 5,
                                   chains = chains, progress = FALSE, refine = 2))
  }
  fit <- run(2)
  one <- run(1)
  expect_identical(posterior::nchains(fit$draws), 2L)
  expect_identical(fit$chains[[1]]$relabel, 1:10)
  expect_identical(unclass(fit$draws)[, 1, ], unclass(one$draws)[, 1, ])
  ord <- fit$chains[[2]]$relabel
  expect_identical(c(ord[1], sort(ord[-1])), 1:10)
  for (nm in c("Z", "L", "theta")) {
    expect_identical(fit$chains[[2]]$state[[nm]], fit$chains[[2]]$last[[nm]][, ord],
                     label = nm)
  }
  # The one-chain fit with its subclones relabelled is mapped back exactly.
  expect_identical(anyDuplicated(t(one$Z_mode[, -1])), 0L)
  twin <- tarvex:::relabel_fit(one, c(1L, 1L + c(4L, 9L, 1L, 7L, 2L, 8L, 3L, 6L, 5L)))
  back <- tarvex_align(list(one, twin))[[2]]
  expect_identical(back$relabel, 1:10)
  for (nm in c("draws", "Z_mode", "L_mode", "Z_prob")) {
    expect_identical(back[[nm]], one[[nm]], label = nm)
  }
})

test_that("the model choice takes candidates with more than 8 subclones", {
  sim <- simulate_tarvex(S = 30, T = 3, C = 10, seed = 2)
  sel <- suppressWarnings(tarvex_select(sim, C = 10, chains = 2, n_iter = 6, burn = 4,
                                        seed = 5, refine = 2))
  al <- sel$fits[[1]]
  ref <- al[[1]]$Z_mode
  # after alignment the given labels are a best ordering
  d <- genotype_distance(al[[2]]$Z_mode, ref)
  expect_identical(as.vector(d), as.double(sum(al[[2]]$Z_mode[, -1] != ref[, -1])))
  expect_false(identical(al[[2]]$relabel, 1:10))
  err <- tryCatch(tarvex_select(sim, C = c(3, 14), chains = 1, n_iter = 2, burn = 0),
                  error = identity)
  expect_s3_class(err, "tarvex_input_error")
  expect_match(conditionMessage(err), "12 subclones", fixed = TRUE)
})
