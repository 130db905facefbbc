# Depth that is not the model's: the per-locus depth scale taken from the
# data, the simulator's depth noise, and the check of the counts' dispersion.

test_that("the depth scale comes from the normal, else the samples; 'none' and a matrix set it", {
  N <- matrix(c(10, 20, 30, 40,
                12, 18, 33, 37,
                0, 25, 28, 47), 4, 3)
  n <- floor(N / 3)
  shrunk <- function(r, v) {
    k <- max(0, 1 - mean(v) / var(r))
    s <- 1 + k * (r - 1)
    s / mean(s)
  }
  x <- N + 0.5
  by_samples <- rowMeans(sweep(x, 2L, colMeans(x), `/`))
  v_samples <- rowSums(sweep(x, 2L, colMeans(x)^2, `/`)) / 9
  normal <- c(5, 0, 30, 45)
  # want NULL: from the normal and the samples, checked below on data with a
  # known efficiency; here one value per locus, mean 1.
  cases <- list(
    list(ds = "data", normal = NULL, source = "samples", want = shrunk(by_samples, v_samples)),
    list(ds = "data", normal = normal, source = "normal", want = NULL),
    list(ds = "data", normal = c(40, 40, 40, 40), source = "normal", want = rep(1, 4)),
    list(ds = "none", normal = normal, source = "none", want = rep(1, 4)),
    list(ds = 2, normal = normal, source = "given", want = rep(2, 4))
  )
  for (k in seq_along(cases)) {
    cs <- cases[[k]]
    d <- tarvex_data(N, n, depth_scale = cs$ds, normal_depth = cs$normal)
    lab <- sprintf("case %d", k)
    expect_identical(d$depth_source, cs$source, label = lab)
    if (is.null(cs$want)) {
      s <- d$depth_scale
      expect_true(all(s == s[, 1L]), label = lab)
      expect_equal(mean(s[, 1L]), 1, tolerance = 1e-12, label = lab)
    } else {
      expect_equal(d$depth_scale, matrix(cs$want, 4, 3), ignore_attr = TRUE, tolerance = 1e-15,
                   label = lab)
    }
  }
  # The shrinkage: counting noise alone gives a scale near 1, an efficiency
  # well above it is kept almost whole.
  set.seed(8)
  flat <- tarvex_data(matrix(rpois(600, 100), 200, 3), matrix(0, 200, 3),
                      normal_depth = rpois(200, 100))$depth_scale[, 1]
  expect_lt(sd(flat), 0.03)
  eff <- exp(rnorm(200, 0, 0.3))
  kept <- tarvex_data(matrix(rpois(600, 100 * eff), 200, 3), matrix(0, 200, 3),
                      normal_depth = rpois(200, 100 * eff))$depth_scale[, 1]
  expect_gt(cor(kept, eff), 0.9)
  expect_gt(sd(kept) / sd(eff / mean(eff)), 0.85)
  m <- matrix(seq(0.5, 1.6, length.out = 12), 4, 3)
  expect_identical(unname(tarvex_data(N, n, depth_scale = m)$depth_scale), m)
  # What a fit is handed: the list of the reader, with the normal's depths.
  d <- tarvex:::as_tarvex_data(list(N = N, n = n, normal_depth = normal))
  expect_identical(d$depth_source, "normal")
  expect_error(tarvex_data(N, n, depth_scale = "auto"), class = "tarvex_input_error")
  expect_error(tarvex_data(N, n, normal_depth = c(1, 2)), "normal_depth",
               class = "tarvex_input_error")
  expect_error(tarvex_data(N, n, normal_depth = c(1, NA, 2, 3)), class = "tarvex_input_error")
})

test_that("with a normal, the scale takes the samples' precision where they agree with it and keeps copy-number changes", {
  # Known truth: per-locus efficiencies (sd 0.3 on the log scale), a normal
  # of depth 100, tumour samples of depth `dep`, and at a third of the loci a
  # copy-number change of each sample's own size (a gain of 1 or 2 copies
  # in a subclone of 20-60%).  On the loci without one the scale must follow
  # the efficiency far closer than the normal's counting noise; on the others
  # it must not take up the change, which the sampler is to read.
  cases <- data.frame(T = c(1, 3, 3, 5), dep = c(1000, 100, 1000, 300),
                      max_flat = c(0.075, 0.07, 0.045, 0.05), max_taken = 0.25)
  for (k in seq_len(nrow(cases))) {
    cs <- cases[k, ]
    set.seed(20 + k)
    S <- 300
    eff <- exp(rnorm(S, 0, 0.3))
    moved <- seq_len(S) %% 3 == 0
    g <- matrix(1, S, cs$T)
    g[moved, ] <- 1 + outer(sample(1:2, sum(moved), TRUE) / 2, runif(cs$T, 0.2, 0.6))
    N <- matrix(rpois(S * cs$T, cs$dep * eff * g), S, cs$T)
    d <- tarvex_data(N, matrix(0, S, cs$T), normal_depth = rpois(S, 100 * eff))
    s <- d$depth_scale[, 1L]
    le <- log(eff) - mean(log(eff))
    err <- log(s) - mean(log(s)) - le
    off <- mean(err[!moved])
    flat <- sqrt(mean((err[!moved] - off)^2))
    lab <- sprintf("T = %d, depth %d", cs$T, cs$dep)
    # the normal alone has a counting noise of sd 0.1 on the log scale
    expect_lt(flat, cs$max_flat, label = lab)
    taken <- unname(stats::coef(stats::lm(I(err[moved] - off) ~ rowMeans(log(g[moved, , drop = FALSE]))))[2])
    expect_lt(taken, cs$max_taken, label = lab)
    expect_gt(cor(s, eff), 0.9, label = lab)
  }
  # Edge cases: one locus, a normal with no reads, loci with no reads.
  expect_identical(unname(tarvex_data(matrix(50, 1, 2), matrix(0, 1, 2),
                                      normal_depth = 7)$depth_scale), matrix(1, 1, 2))
  expect_identical(unname(tarvex_data(matrix(50, 3, 2), matrix(0, 3, 2),
                                      normal_depth = c(0, 0, 0))$depth_scale[, 1]), rep(1, 3))
  z <- tarvex_data(matrix(c(0, 0, 80, 120, 0, 0, 90, 110), 4, 2), matrix(0, 4, 2),
                   normal_depth = c(0, 3, 90, 130))$depth_scale
  expect_true(all(is.finite(z) & z > 0))
  expect_equal(mean(z[, 1]), 1, tolerance = 1e-12)
  # Loci where the normal has no read keep scale 1 (before the scale is
  # divided by its mean), and the others are those of the loci without them.
  set.seed(9)
  eff <- exp(rnorm(60, 0, 0.3))
  N <- matrix(rpois(120, 300 * eff), 60, 2)
  dn <- rpois(60, 100 * eff)
  hole <- c(5, 17, 40)
  with0 <- tarvex_data(N, 0 * N, normal_depth = replace(dn, hole, 0))$depth_scale[, 1]
  without <- tarvex_data(N[-hole, ], 0 * N[-hole, ], normal_depth = dn[-hole])$depth_scale[, 1]
  raw <- tarvex:::depth_scale_normal_samples(N, replace(dn, hole, 0))
  expect_identical(raw[hole], rep(1, 3))
  expect_equal(unname(with0[-hole] / mean(with0[-hole])), unname(without), tolerance = 1e-12)
})

test_that("a fit says which depth scale it uses", {
  sim <- select_sim(S = 20)
  for (ds in c("data", "none")) {
    expect_message(
      suppressWarnings(tarvex_sample(tarvex_data(sim$N, sim$n, depth_scale = ds), C = 2,
                                     n_iter = 4, burn = 2, chains = 1, seed = 1)),
      if (ds == "data") "from each locus's depth across the 3 samples" else "none",
      class = "tarvex_depth_message")
  }
  # a normal whose depth is all counting noise leaves every locus at 1
  flat <- tarvex_data(sim$N, sim$n, normal_depth = rep(c(29, 31), 10))
  expect_identical(unname(flat$depth_scale), matrix(1, 20, 3))
  expect_message(suppressWarnings(tarvex_sample(flat, C = 2, n_iter = 4, burn = 2, chains = 1, seed = 1)),
                 "the normal's depth varies no more than counting noise allows, so every locus keeps scale 1",
                 class = "tarvex_depth_message")
})

test_that("the reader keeps the left-out normal's depths for the scale", {
  f <- "/work/shared/data/vcf-somatic/mutect2_gatk4_filtered_normal_tumor.vcf.gz"
  skip_if_not(file.exists(f))
  m <- suppressMessages(read_vcf_counts(f))
  k <- suppressMessages(read_vcf_counts(f, normal = "keep"))
  nm <- setdiff(colnames(k$N), colnames(m$N))
  expect_length(nm, 1L)
  # The same variants: the normal's column of the file, 0 where it had none.
  want <- k$N[match(rownames(m$N), rownames(k$N)), nm]
  want[is.na(want)] <- 0
  expect_equal(unname(m$normal_depth), unname(want))
  expect_identical(names(m$normal_depth), rownames(m$N))
  expect_null(k$normal_depth)
  expect_identical(tarvex:::as_tarvex_data(m)$depth_source, "normal")
})

test_that("the simulator's depth noise: efficiencies and allele noise of the stated size", {
  base <- simulate_tarvex(S = 50, T = 2, C = 3, seed = 5)
  # Switched off, the data set of a seed is the one without the arguments.
  off <- simulate_tarvex(S = 50, T = 2, C = 3, seed = 5, efficiency_sd = 0, allele_rho = 0)
  expect_identical(off[c("N", "n")], base[c("N", "n")])
  expect_identical(off$truth$efficiency, rep(1, 50))
  # An oracle of the draws with both on.
  got <- simulate_tarvex(S = 50, T = 2, C = 3, seed = 5, efficiency_sd = 0.4, allele_rho = 0.05)
  tr <- base$truth
  set.seed(5)
  L <- matrix(2, 50, 3)
  for (c in 2:3) L[, c] <- sample.int(5, 50, replace = TRUE, prob = tr$pi[c, ]) - 1
  sub <- L[, -1]
  Z <- L
  Z[, -1] <- pmin(floor(runif(100) * (sub + 1)), sub)
  theta <- matrix(rgamma(6, shape = 2, rate = 1), 2, 3)
  eff <- exp(rnorm(50, -0.4^2 / 2, 0.4))
  lambda <- sweep(tr$M, 2L, tr$phi, `*`) * 0.5 * eff
  N <- matrix(rpois(100, lambda), 50, 2)
  k <- 0.95 / 0.05
  q <- matrix(rbeta(100, tr$p * k, (1 - tr$p) * k), 50, 2)
  n <- matrix(rbinom(100, N, q), 50, 2)
  expect_identical(got$truth$L, L)
  expect_identical(got$truth$efficiency, eff)
  expect_identical(unname(got$N), N + 0)
  expect_identical(unname(got$n), n + 0)
  expect_error(simulate_tarvex(S = 5, allele_rho = 1), class = "tarvex_input_error")
  expect_error(simulate_tarvex(S = 5, efficiency_sd = -1), class = "tarvex_input_error")
})

test_that("the dispersion check passes the model's counts and warns on noisy ones", {
  # The truth itself as the fitted state: the check's z-scores are then
  # those of the model's own spread.
  check_truth <- function(sim) {
    d <- tarvex_data(sim$N, sim$n, depth_scale = sim$depth_scale)
    st <- tarvex_init(d, C = 3, L = sim$truth$L, Z = sim$truth$Z, theta = sim$truth$theta,
                      p0 = sim$truth$p0, phi = sim$truth$phi)
    tarvex:::dispersion_check(list(state = st, data = d))
  }
  cases <- list(
    list(eff = 0, rho = 0, fails = c(FALSE, FALSE)),
    list(eff = 0.3, rho = 0, fails = c(TRUE, FALSE)),
    list(eff = 0, rho = 0.03, fails = c(FALSE, TRUE)),
    list(eff = 0.3, rho = 0.03, fails = c(TRUE, TRUE))
  )
  for (seed in 1:3) for (cs in cases) {
    sim <- simulate_tarvex(S = 200, T = 3, C = 3, phi = 300, seed = seed,
                           efficiency_sd = cs$eff, allele_rho = cs$rho)
    ck <- check_truth(sim)
    lab <- sprintf("seed %d, efficiency sd %g, rho %g", seed, cs$eff, cs$rho)
    expect_identical(ck$fails, cs$fails, label = lab)
    if (!cs$eff) expect_lt(abs(ck$z[1]), 4, label = lab)
    if (!cs$rho) expect_lt(abs(ck$z[2]), 4, label = lab)
  }
  expect_warning(tarvex:::warn_dispersion(ck), "more dispersed", class = "tarvex_dispersion_warning")
  # The depth warning's advice follows the scale that was in use: asking for
  # a depth scale when one from the normal was fitted would mislead.
  advice <- list(normal = "scale from the matched normal does not take it up",
                 samples = "across the samples does not take it up: give a matched normal",
                 given = "scale given does not take it up", none = "give a depth scale")
  expect_identical(attr(ck, "depth_source"), "given")
  for (src in names(advice)) {
    attr(ck, "depth_source") <- if (src == "none") NULL else src
    expect_warning(tarvex:::warn_dispersion(ck), advice[[src]], fixed = TRUE,
                   class = "tarvex_dispersion_warning")
  }
})
