# The per-variant sums, the variant table and its known-truth behaviour.

test_that("the sums of the kept draws are those of the states, cell by cell", {
  sim <- api_sim(S = 25, seed = 11)
  d <- tarvex:::as_tarvex_data(sim)
  states <- chain_states(sim, C = 3, n = 30)
  tal <- tally_of(states)
  expect_identical(tal$n, 30)
  ccf <- Reduce(`+`, lapply(states, ccf_by_definition))
  expect_equal(tal$ccf, ccf, tolerance = 1e-12)
  expect_equal(tal$p, Reduce(`+`, lapply(states, `[[`, "p")), tolerance = 1e-12)
  ll <- Reduce(`+`, lapply(states, locus_loglik_by_definition, d = d)) / 30
  expect_equal(tarvex:::locus_loglik(tal, d), ll, tolerance = 1e-10)
  # the library's own score of the counts, with the constants added
  lib <- mean(vapply(states, tarvex:::native_loglik, 0, data = d))
  expect_equal(sum(tarvex:::locus_loglik(tal, d)),
               lib + sum(tarvex:::count_log_constants(d)), tolerance = 1e-10)
  codes <- do.call(cbind, lapply(states, set_code))
  tab <- as.data.frame(table(locus = row(codes), code = codes), stringsAsFactors = FALSE)
  tab <- tab[tab$Freq > 0, ]
  got <- tal$sets
  expect_identical(paste(got$locus, got$code, got$count),
                   paste(tab$locus, tab$code, tab$Freq)[order(as.numeric(tab$code),
                                                              as.numeric(tab$locus))])
})

test_that("sums continue from a saved result, add over chains, and follow a relabelling", {
  sim <- api_sim(S = 20, seed = 12)
  sim4 <- simulate_tarvex(S = 20, T = 2, C = 4, seed = 3, phi = 150)
  states <- chain_states(sim4, C = 4, n = 24, seed = 5)
  a <- states[1:10]
  b <- states[11:24]
  whole <- tally_of(states)
  expect_equal(tally_of(b, from = tally_of(a)), whole, tolerance = 1e-12)
  expect_equal(tarvex:::merge_variant_tallies(list(tally_of(a), NULL, tally_of(b))), whole,
               tolerance = 1e-12)
  expect_null(tarvex:::merge_variant_tallies(list(NULL)))
  expect_null(tarvex:::variant_tally(states[[1]], 5)$result())
  for (ord in list(c(1L, 3L, 4L, 2L), c(1L, 4L, 2L, 3L), c(1L, 2L, 4L, 3L))) {
    moved <- lapply(states, tarvex:::relabel_state, ord = ord)
    expect_equal(tarvex:::relabel_variant_tally(whole, ord), tally_of(moved),
                 tolerance = 1e-12, label = paste(ord, collapse = ""))
  }
})

test_that("the interval ends are the quantiles of the set mixture, and close to those of the draws", {
  sim <- api_sim(S = 40, seed = 13)
  states <- chain_states(sim, C = 3, n = 300, seed = 2)
  tal <- tally_of(states)
  w <- aperm(simplify2array(lapply(states, `[[`, "w")), c(3, 1, 2))
  probs <- c(0.05, 0.95)
  ends <- tarvex:::ccf_intervals(tal, w, probs)
  per_draw <- simplify2array(lapply(states, ccf_by_definition))
  for (s in c(1, 7, 19, 40)) for (t in 1:3) {
    sets <- tal$sets[tal$sets$locus == s, ]
    vals <- unlist(lapply(sets$code, function(k) {
      m <- which(bitwAnd(k, c(1, 2)) > 0)
      if (length(m)) rowSums(w[, t, 1 + m, drop = FALSE]) / rowSums(w[, t, -1]) else numeric(300)
    }))
    wt <- rep(sets$count, each = 300)
    for (j in 1:2) {
      expect_identical(ends[[j]][s, t], weighted_quantile(vals, wt, probs[j]))
    }
  }
  # the draw-by-draw fractions, which no fit keeps, give nearly the same ends
  exact <- lapply(probs, function(p) apply(per_draw, 1:2, stats::quantile, probs = p, type = 1))
  expect_lt(max(abs(ends[[1]] - exact[[1]]), abs(ends[[2]] - exact[[2]])), 0.03)
})

test_that("carrying sets and cancer cell fractions recover a known truth", {
  # ten data sets from the model with well-separated subclones
  W <- rbind(c(0.20, 0.50, 0.30), c(0.30, 0.20, 0.50), c(0.25, 0.60, 0.15))
  right <- 0
  inside <- 0
  interior <- 0
  for (r in 1:10) {
    sim <- simulate_tarvex(S = 100, T = 3, C = 3, w = W, seed = r, phi = 150)
    fit <- tarvex_sample(sim, C = 3, n_iter = 500, burn = 300, seed = r, progress = FALSE)
    v <- tarvex_variants(fit, level = 0.9)
    m <- attr(genotype_distance(fit$Z_mode, sim$truth$Z), "matching")
    truth <- sim$truth$Z[, -1] > 0
    carry <- as.matrix(v[, c("carry_prob_subclone1", "carry_prob_subclone2")])[, m] > 0.5
    right <- right + sum(rowSums(carry != truth) == 0)
    # the fraction is the same whatever the labels of the subclones
    tccf <- (truth + 0) %*% t(W[, -1]) / rep(rowSums(W[, -1]), each = 100)
    lo <- as.matrix(v[, paste0("ccf_lower90_sample", 1:3)])
    hi <- as.matrix(v[, paste0("ccf_upper90_sample", 1:3)])
    mid <- tccf > 0 & tccf < 1
    inside <- inside + sum((tccf >= lo & tccf <= hi)[mid])
    interior <- interior + sum(mid)
  }
  # 978 of 1000 sets right; 1239 of 1419 (87%) strictly partial fractions covered
  expect_gte(right / 1000, 0.95)
  expect_gte(inside / interior, 0.78)
  expect_lte(inside / interior, 0.98)
})

test_that("the variant table keys its rows and names its columns", {
  fit <- quick_fit(S = 30, T = 2, keys = TRUE)
  v <- tarvex_variants(fit, level = 0.8)
  expect_identical(names(v)[1:6], c("key", "chrom", "pos", "ref", "alt", "carrying_set"))
  expect_identical(v$key, rownames(fit$data$N))
  expect_identical(v$pos, 1000L * 1:30)
  # the fit's per-locus results carry the same keys
  for (m in list(fit$L_mode, fit$Z_mode, fit$L_prob, fit$Z_prob, summary(fit)$Z_mode)) {
    expect_identical(dimnames(m)[[1]], v$key)
  }
  expect_true(all(c("ccf_mean_sample2", "ccf_lower80_sample2", "ccf_upper80_sample2",
                    "vaf_sample1", "vaf_pred_sample1", "depth_sample1", "L_subclone2",
                    "Z_prob_subclone1", "loglik") %in% names(v)))
  expect_identical(attr(v, "level"), 0.8)
  expect_identical(as.data.frame(fit, level = 0.8), v)
  expect_identical(v$vaf_sample2, unname(fit$data$n[, 2] / fit$data$N[, 2]))
  expect_true(all(v$loglik < 0))
  # keys of the CHROM:POS:REF:ALT form give positions without a variant table
  fit$data$variants <- NULL
  expect_identical(tarvex:::variant_columns(fit), v[, 1:5])
  rownames(fit$data$N) <- NULL
  expect_identical(names(tarvex_variants(fit))[1:2], c("key", "carrying_set"))
  expect_identical(tarvex_variants(fit)$key[3], "locus3")
  for (bad in list(0, 1, c(0.5, 0.9), NA, "0.9")) {
    expect_error(tarvex_variants(fit, level = bad), class = "tarvex_input_error")
  }
  expect_error(tarvex_variants(list()), class = "tarvex_input_error")
})

test_that("the carrying set is every subclone above one half, labelled by number", {
  expect_identical(tarvex:::set_labels(c(0, 1, 2, 3, 5), 3), c("none", "S1", "S2", "S1+S2", "S1+S3"))
  expect_identical(tarvex:::chrom_order(c("chr10", "chrX", "chr2", "chrM", "chrUn_x", "chr1")),
                   c("chr1", "chr2", "chr10", "chrX", "chrM", "chrUn_x"))
})
