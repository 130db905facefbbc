# The tree of the subclones read from the draws.  The fixtures are fits made
# through the real accumulators from a fixed list of variant-copy matrices,
# one per kept draw, so that every probability can be worked out by hand.

# A fit whose kept draws have the carrying sets `draws` (a list of S x K 0/1
# matrices, one per draw) and the proportions `w` (T x C, every draw).
fit_of_draws <- function(draws, w, pairs = NULL) {
  S <- nrow(draws[[1]])
  K <- ncol(draws[[1]])
  C <- K + 1L
  T <- nrow(w)
  make_state <- function(carry) {
    Z <- cbind(2, carry)
    L <- matrix(2, S, C)
    Mp <- tarvex:::native_derived(w, 0.02, L, Z, 4L)
    list(S = S, T = T, C = C, Q = 4L, L = L, Z = Z, w = w, p0 = 0.02, phi = rep(100, T),
         M = Mp$M, p = Mp$p)
  }
  st <- make_state(draws[[1]])
  rec <- tarvex:::recorder(st, length(draws), pairs = pairs)
  for (d in draws) rec$add(make_state(d), 0, 0)
  samples <- paste0("sample", seq_len(T))
  out <- rec$result(samples)
  N <- matrix(100, S, T, dimnames = list(paste0("v", seq_len(S)), samples))
  out$data <- list(N = N, n = N / 2, depth_scale = matrix(1, S, T))
  out$settings <- list(C = C)
  structure(out, class = "tarvex_fit")
}

# Carrying sets from groups of variants: `sets[[k]]` the groups subclone k
# carries; groups a..f are variants (1,2), (3,4), ... of 12.
carry_of <- function(sets, S = 12L) {
  grp <- split(seq_len(S), rep(letters[1:6], each = 2L)[seq_len(S)])
  m <- matrix(0, S, length(sets))
  for (k in seq_along(sets)) m[unlist(grp[sets[[k]]]), k] <- 1
  m
}

test_that("edge probabilities, ancestors, first appearances and the cycle case match the hand-worked answers", {
  # Three orderings of nested sets: X is 1 < 2 < 3, Y is 2 < 3 < 1, Z is
  # 3 < 1 < 2 (a < b: a is the ancestor).  Drawn X, X, Y, Y, Z, Z, Z, the
  # most probable parents form the cycle 1 -> 2 -> 3 -> 1:
  #   parent of 1: root 2/7, subclone3 5/7
  #   parent of 2: root 2/7, subclone1 5/7
  #   parent of 3: root 3/7, subclone2 4/7
  # and the best spanning tree drops the weakest cycle edge 2 -> 3 for
  # root -> 3 (13/7 against 11/7 for the other two): root -> 3 -> 1 -> 2.
  X <- carry_of(list("a", c("a", "b"), c("a", "b", "c")), 6)
  Y <- carry_of(list(c("a", "b", "c"), "a", c("a", "b")), 6)
  Z <- carry_of(list(c("a", "b"), c("a", "b", "c"), "a"), 6)
  w <- matrix(c(0.1, 0.2, 0.3, 0.4), 1)
  fit <- fit_of_draws(list(X, X, Y, Y, Z, Z, Z), w, pairs = c(1, 3, 5))
  tr <- tarvex_tree(fit)
  expect_s3_class(tr, "tarvex_tree")
  e <- tr$parents
  got <- stats::setNames(e$probability, paste(e$child, e$parent))
  want <- c("subclone1 root" = 2, "subclone1 subclone3" = 5, "subclone2 root" = 2,
            "subclone2 subclone1" = 5, "subclone3 root" = 3, "subclone3 subclone2" = 4) / 7
  expect_equal(got[names(want)], want)
  expect_length(got, 6)
  cons <- e[e$consensus, ]
  expect_equal(stats::setNames(cons$parent, cons$child),
               c(subclone1 = "subclone3", subclone2 = "subclone1", subclone3 = "root"))
  expect_equal(tr$tree$node, c("root", "subclone3", "subclone1", "subclone2"))
  expect_equal(tr$tree$depth, 0:3)
  expect_equal(tr$tree$probability[-1], c(3, 5, 5) / 7)

  anc <- matrix(c(0, 2, 5,
                  5, 0, 3,
                  2, 4, 0) / 7, 3, dimnames = rep(list(paste0("subclone", 1:3)), 2))
  expect_equal(tr$ancestor, anc)

  # In the consensus tree a (carried by all three) first appears on 3
  # always; b on 3 in X and Y, on 1 in Z; c on 3, 1, 2 in X, Y, Z.
  v <- tr$variants
  expect_equal(v$node, rep(c("subclone3", "subclone3", "subclone2"), each = 2))
  expect_equal(v$probability, rep(c(7, 4, 3) / 7, each = 2))
  expect_equal(v$prob_none, rep(0, 6))
  expect_equal(tr$disagreement, 0)

  # clones: 3 holds 1 and 2 below it
  cl <- tr$clones
  expect_equal(cl$mean[match(c("root", "subclone3", "subclone1", "subclone2"), cl$node)],
               c(1, 0.9, 0.5, 0.3))

  # pairs of variants 1 (group a), 3 (b), 5 (c): the sets of a contain those
  # of b, which contain those of c, strictly, in every draw
  expect_equal(tr$pairs$same, diag(3), ignore_attr = TRUE)
  expect_equal(tr$pairs$ancestral, matrix(c(0, 0, 0, 1, 0, 0, 1, 1, 0), 3), ignore_attr = TRUE)
  expect_equal(rownames(tr$pairs$same), c("v1", "v3", "v5"))
  expect_output(print(tr), "\\+- subclone3 .*\\n  \\+- subclone1 .*\\n    \\+- subclone2")
})

test_that("one copy in nested subclones against two copies in one subclone shows as probabilities", {
  # The reads of group a are explained in three draws by one copy in
  # subclones 1 and 2 (1 the parent of 2), in one draw by two copies in
  # subclone 1 alone (then 1 and 2 are siblings below the root).
  nested <- carry_of(list("a", c("a", "b")), 4)
  doubled <- carry_of(list("a", "b"), 4) * c(2, 2, 1, 1)
  fit <- fit_of_draws(list(nested, doubled, nested, nested), matrix(c(0.2, 0.4, 0.4), 1),
                      pairs = c(1, 3))
  tr <- tarvex_tree(fit)
  e <- tr$parents[tr$parents$child == "subclone2", ]
  expect_equal(stats::setNames(e$probability, e$parent), c(root = 0.25, subclone1 = 0.75))
  expect_equal(tr$ancestor["subclone1", "subclone2"], 0.75)
  expect_equal(tr$pairs$ancestral[1, 2], 0.75)
  expect_equal(tr$pairs$ancestral[2, 1], 0)
  expect_equal(tr$variants$node, rep(c("subclone1", "subclone2"), each = 2))
  expect_equal(tr$disagreement, 0)
})

test_that("the tolerance lets a descendant lack a few of its ancestor's variants", {
  # subclone 2 carries 11 of subclone 1's 12 variants plus its own 8: an
  # ancestor at tol = 0.1 (1 <= 1.2), not at tol = 0 (a copy-number loss)
  S <- 20
  carry <- matrix(0, S, 2)
  carry[1:12, 1] <- 1
  carry[c(2:12, 13:20), 2] <- 1
  fit <- fit_of_draws(list(carry), matrix(c(0.2, 0.4, 0.4), 1))
  cases <- data.frame(tol = c(0, 0.05, 0.1), parent = c("root", "root", "subclone1"))
  for (i in seq_len(nrow(cases))) {
    tr <- suppressWarnings(tarvex_tree(fit, tol = cases$tol[i]))
    expect_equal(tr$parents$parent[tr$parents$child == "subclone2"], cases$parent[i],
                 info = paste("tol", cases$tol[i]))
  }
})

test_that("variants shared by subclones that are not ancestors of each other make an inferred ancestor", {
  # 1 carries a, b; 2 carries a, c; 3 carries d: a points to an absent
  # ancestor of 1 and 2, which the tree adds below the root
  draws <- rep(list(carry_of(list(c("a", "b"), c("a", "c"), "d"), 8)), 3)
  w <- matrix(c(0.25, 0.25, 0.25, 0.25, 0.4, 0.3, 0.2, 0.1), 2, byrow = TRUE)
  tr <- tarvex_tree(fit_of_draws(draws, w))
  t <- tr$tree
  expect_equal(t$parent[match(c("ancestor1", "subclone1", "subclone2", "subclone3"), t$node)],
               c("root", "ancestor1", "ancestor1", "root"))
  expect_equal(t$inferred, t$node == "ancestor1")
  expect_true(is.na(t$probability[t$node == "ancestor1"]))
  expect_equal(tr$variants$node,
               rep(c("ancestor1", "subclone1", "subclone2", "subclone3"), each = 2))
  expect_equal(t$n_variants[match(c("ancestor1", "subclone3"), t$node)], c(2L, 2L))
  # its clone is 1 and 2 together; its own proportion is zero
  cl <- tr$clones
  expect_equal(cl$mean[cl$node == "ancestor1"], c(0.5, 0.5))
  expect_equal(t$w_sample2[t$node == "ancestor1"], 0)
  expect_equal(tr$disagreement, 0)
})

test_that("carrying sets that cross are reported as disagreeing with a tree", {
  # a on {1, 2} and e on {2, 3} overlap without nesting: 4 of 10 carried
  # variants cross; the first inferred ancestor is kept, the other cannot
  # be a clade and its variants sit on no node
  d <- carry_of(list(c("a", "b"), c("a", "c", "e"), c("d", "e")), 10)
  fit <- fit_of_draws(list(d, d), matrix(c(0.1, 0.3, 0.3, 0.3), 1))
  expect_warning(tr <- tarvex_tree(fit), class = "tarvex_tree_warning")
  expect_equal(tr$disagreement, 0.4)
  expect_equal(tr$variants$node[c(1, 9)], c("ancestor1", NA))
  expect_output(print(tr), "40.0% on average \\(the draws agree poorly")
  expect_no_warning(tarvex_tree(fit, warn_above = 0.5))
})

test_that("tarvex_tree() and the pair limit refuse bad input", {
  fit <- fit_of_draws(list(carry_of(list("a", "b"), 4)), matrix(c(0.2, 0.4, 0.4), 1))
  bad <- list(list(tol = -0.1), list(tol = 0.5), list(level = 2), list(warn_above = NA))
  for (a in bad) {
    expect_error(do.call(tarvex_tree, c(list(fit), a)), class = "tarvex_input_error")
  }
  expect_error(tarvex_tree(list()), class = "tarvex_input_error")
  data <- list(N = matrix(1, 3000, 1))
  expect_error(tarvex:::check_pairs(TRUE, data, NULL), "at most 2000", class = "tarvex_input_error")
  expect_error(tarvex:::check_pairs(c(1, 1), data, NULL), class = "tarvex_input_error")
  expect_equal(tarvex:::check_pairs(c(5, 2), data, NULL), c(5L, 2L))
})

# Known trees at high depth, each subclone the largest in one sample: the
# chains start at the true state, so that what is tested is the reading of
# the tree from real posterior draws, not the search for the mode.  The
# consensus tree, its subclones matched to the true ones by their carrying
# sets, is the true tree.

# A short fit (two chains of 200 + 300 sweeps) of a simulation with C = 4,
# started at its truth.
fit_from_truth <- function(sim) {
  tr <- sim$truth
  st <- tarvex_init(sim[c("N", "n")], 4, L = tr$L, Z = tr$Z, theta = tr$theta, p0 = tr$p0,
                    phi = tr$phi)
  suppressWarnings(tarvex_sample(sim[c("N", "n")], init = st, n_iter = 300, burn = 200,
                                 chains = 2, seed = 5, progress = FALSE))
}

test_that("linear and branching simulated trees are recovered", {
  w <- rbind(c(.1, .6, .2, .1), c(.1, .1, .6, .2), c(.1, .2, .1, .6))
  for (tree in list(c(0, 1, 2), c(0, 1, 1))) {
    sim <- simulate_tarvex(S = 90, T = 3, C = 4, tree = tree, w = w, phi = 400, seed = 5)
    tr <- sim$truth
    fit <- fit_from_truth(sim)
    tt <- tarvex_tree(fit)
    d <- genotype_distance((fit$Z_mode > 0) + 0, (tr$Z > 0) + 0)
    m <- attr(d, "matching")           # fitted subclone j is true subclone m[j]
    cons <- tt$parents[tt$parents$consensus, ]
    fitted <- match(cons$child, paste0("subclone", 1:3))
    par <- match(cons$parent, paste0("subclone", 1:3))
    got <- integer(3)
    got[m[fitted]] <- ifelse(is.na(par), 0L, m[par])
    info <- paste("tree", paste(tree, collapse = ","))
    expect_equal(got, as.integer(tree), info = info)
    expect_lt(tt$disagreement, 0.05)
    expect_gt(min(cons$probability), 0.9)
    # the variants first appear where they arose
    node <- match(tt$variants$node, paste0("subclone", 1:3))
    expect_gt(mean(m[node] == tr$origin, na.rm = TRUE), 0.9)
  }
})

test_that("simulate_tarvex(tree = ) nests the variants and loses them at the stated rate", {
  sim <- simulate_tarvex(S = 400, T = 2, C = 4, tree = c(0, 1, 2), loss = 0.25, seed = 3)
  Z <- sim$truth$Z[, -1]
  o <- sim$truth$origin
  expect_equal(sim$truth$tree, c(0L, 1L, 2L))
  # carried where it arose; never above it; once lost, lost below too
  expect_true(all(Z[cbind(seq_along(o), o)] == 1))
  expect_true(all(Z[o == 2, 1] == 0) && all(Z[o == 3, 1:2] == 0))
  expect_false(any(Z[, 2] == 0 & Z[, 3] == 1 & o == 1))
  expect_true(all(sim$truth$L[, -1][Z == 0 & col(Z) > o] == 1))
  # losses in subclone 2 of the variants that arose on 1
  expect_equal(mean(Z[o == 1, 2] == 0), 0.25, tolerance = 0.3)
  expect_error(simulate_tarvex(C = 4, tree = c(0, 3, 2)), class = "tarvex_input_error")
  expect_error(simulate_tarvex(C = 4, tree = c(0, 1)), class = "tarvex_input_error")
  expect_error(simulate_tarvex(C = 3, tree = c(0, 1), loss = 2), class = "tarvex_input_error")
})

test_that("plot(fit, type = \"tree\") builds without warning for 1 to 8 subclones", {
  set.seed(4)
  for (K in 1:8) {
    # nested sets along a random tree, plus a few crossing ones
    tree <- c(0L, vapply(seq_len(K - 1L) + 1L, function(k) sample.int(k, 1) - 1L, 1L))[seq_len(K)]
    sim <- simulate_tarvex(S = 40, T = 1 + K %% 3, C = K + 1L, tree = tree, loss = 0.1)
    carry <- (sim$truth$Z[, -1, drop = FALSE] > 0) + 0
    fit <- fit_of_draws(list(carry, carry[sample.int(40), , drop = FALSE]), sim$truth$w)
    p <- expect_no_warning(plot(fit, type = "tree", draw = FALSE))
    expect_s3_class(p, "ggplot")
    f <- withr::local_tempfile(fileext = ".png")
    grDevices::png(f, width = 900, height = 700)
    expect_no_warning(print(p))
    grDevices::dev.off()
    expect_gt(file.size(f), 1000)
  }
})

test_that("the consensus tree of a cycle is the heaviest spanning tree, as a search of all trees finds", {
  # edge probabilities child x parent (root first) with random weights; the
  # arborescence must weigh as much as the best of all parent vectors
  # without a cycle
  set.seed(9)
  for (K in 2:4) {
    for (rep in 1:5) {
      edge <- matrix(stats::runif(K * (K + 1L)), K)
      edge[cbind(seq_len(K), seq_len(K) + 1L)] <- 0
      weight <- function(par) sum(edge[cbind(seq_len(K), par + 1L)])
      all <- as.matrix(expand.grid(rep(list(0:K), K)))
      ok <- apply(all, 1, function(p) all(p != seq_len(K)) && !length(tarvex:::tree_cycle(p)))
      best <- max(apply(all[ok, , drop = FALSE], 1, weight))
      got <- tarvex:::arborescence(K, rep(0:K, each = K)[-(seq_len(K) * (K + 1L))],
                                   rep(seq_len(K), K + 1L)[-(seq_len(K) * (K + 1L))],
                                   as.vector(edge)[-(seq_len(K) * (K + 1L))])
      expect_false(length(tarvex:::tree_cycle(got)) > 0)
      expect_equal(weight(got), best, info = paste("K", K, "rep", rep))
    }
  }
})

test_that("simulated variants that break the four-gamete condition are reported as disagreeing with a tree", {
  # groups of 20 variants carried by subclones {1, 3}, {1, 2}, {2, 3} and
  # {3}: each of the first three sets overlaps the other two without
  # nesting, while {3} lies within two of them and misses the third, so 60
  # of the 80 variants cross
  S <- 80
  grp <- rep(1:4, each = 20)
  carry <- cbind(grp %in% c(1, 2), grp %in% c(2, 3), grp %in% c(1, 3, 4)) + 0
  w <- rbind(c(.1, .6, .2, .1), c(.1, .1, .6, .2), c(.1, .2, .1, .6))
  sim <- simulate_tarvex(S = S, T = 3, C = 4, L = matrix(2, S, 4), Z = cbind(2, carry), w = w,
                         phi = 400, seed = 1)
  fit <- fit_from_truth(sim)
  expect_warning(tt <- tarvex_tree(fit), "agree poorly with a tree", class = "tarvex_tree_warning")
  expect_equal(tt$disagreement, 0.75, tolerance = 0.05)
  expect_output(print(tt), "the draws agree poorly with a tree")
})

test_that("relabelling the subclones of the tree sums equals summing the relabelled draws", {
  d1 <- carry_of(list("a", c("a", "b"), c("c", "d"), "e"), 10)
  d2 <- carry_of(list(c("a", "c"), "b", c("b", "d", "e"), "a"), 10)
  w <- matrix(0.2, 1, 5)
  ord <- c(1L, 4L, 2L, 5L, 3L)                 # column j of the result is column ord[j]
  a <- fit_of_draws(list(d1, d2), w, pairs = 1:10)$tree_tally
  b <- fit_of_draws(list(d1[, ord[-1] - 1], d2[, ord[-1] - 1]), w, pairs = 1:10)$tree_tally
  expect_identical(tarvex:::relabel_tree_tally(a, ord), b)
})
