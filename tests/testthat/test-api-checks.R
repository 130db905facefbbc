# Every input check of the R layer stops with an error that names the
# argument, before anything reaches native code.

test_that("every bad input is refused with an error naming the argument", {
  sim <- api_sim(S = 8)
  N <- sim$N; n <- sim$n
  st <- tarvex_init(sim, C = 3)
  bad_n <- n; bad_n[1, 1] <- N[1, 1] + 1
  na_N <- N; na_N[2, 2] <- NA
  frac_N <- N; frac_N[1, 1] <- 10.5
  neg_n <- n; neg_n[1, 1] <- -1
  L_bg <- st$L; L_bg[1, 1] <- 3
  L_big <- st$L; L_big[1, 2] <- 5
  Z_over <- st$Z; Z_over[1, 2] <- 3
  fit <- tarvex_sample(sim, C = 2, n_iter = 2, burn = 0, seed = 1, progress = FALSE)
  cases <- list(
    list(quote(tarvex_data(N, n[-1, ])), "n"),
    list(quote(tarvex_data(N, bad_n)), "n"),
    list(quote(tarvex_data(na_N, n)), "N"),
    list(quote(tarvex_data(frac_N, n)), "N"),
    list(quote(tarvex_data(N * Inf, n)), "N"),
    list(quote(tarvex_data(N, neg_n)), "n"),
    list(quote(tarvex_data(N, n, depth_scale = 0)), "depth_scale"),
    list(quote(tarvex_data(N, n, depth_scale = matrix(1, 2, 2))), "depth_scale"),
    list(quote(tarvex_data(N[0, , drop = FALSE], n[0, , drop = FALSE])), "N"),
    list(quote(tarvex_data("a", n)), "N"),
    list(quote(tarvex_init(list(N = N), C = 3)), "data"),
    list(quote(tarvex_init(sim, C = 0)), "C"),
    list(quote(tarvex_init(sim, C = 2.5)), "C"),
    list(quote(tarvex_init(sim, C = 3, Q = 1)), "Q"),
    list(quote(tarvex_init(sim, C = 3, L = L_bg)), "L"),
    list(quote(tarvex_init(sim, C = 3, L = L_big)), "L"),
    list(quote(tarvex_init(sim, C = 3, Z = Z_over)), "Z"),
    list(quote(tarvex_init(sim, C = 3, theta = matrix(-1, 3, 3))), "theta"),
    list(quote(tarvex_init(sim, C = 3, p0 = 1)), "p0"),
    list(quote(tarvex_init(sim, C = 3, phi = c(1, 1))), "phi"),
    list(quote(tarvex_init(sim, C = 3, pi = matrix(0.2, 3, 5))), "pi"),
    list(quote(tarvex_init(sim, C = 3, hyper = tarvex_hyper(Q = 3))), "hyper"),
    list(quote(tarvex_init(sim, C = 3, hyper = list(pi_z = 1))), "hyper"),
    list(quote(tarvex_hyper(pi_a = 0)), "pi_a"),
    # shapes whose draws of pi round to 0 or 1
    list(quote(tarvex_hyper(pi_a = 0.5)), "pi_a"),
    list(quote(tarvex_hyper(pi_b = 0.01)), "pi_b"),
    list(quote(tarvex_hyper(pi_dir = 1e-8)), "pi_dir"),
    list(quote(tarvex_sample(sim, C = 3, hyper = list(pi_a = 0.01, pi_b = 0.01))), "pi_a"),
    list(quote(tarvex_hyper(pi_b = NA)), "pi_b"),
    list(quote(tarvex_hyper(Q = 4, pi_dir = c(1, 1))), "pi_dir"),
    list(quote(tarvex_hyper(phi_a = -1)), "phi_a"),
    list(quote(tarvex_hyper(phi_b = Inf)), "phi_b"),
    list(quote(tarvex_hyper(theta_a0 = 0)), "theta_a0"),
    list(quote(tarvex_hyper(p0_a = "1")), "p0_a"),
    list(quote(tarvex_hyper(p0_b = c(1, 2))), "p0_b"),
    list(quote(tarvex_sample(sim, C = 3, n_iter = 0)), "n_iter"),
    list(quote(tarvex_sample(sim, C = 3, n_iter = 5, burn = -1)), "burn"),
    list(quote(tarvex_sample(sim, C = 3, n_iter = 5, thin = 6)), "thin"),
    list(quote(tarvex_sample(sim, C = 3, n_iter = 5, seed = "x")), "seed"),
    list(quote(tarvex_sample(sim, C = 3, n_iter = 5, progress = NA)), "progress"),
    list(quote(tarvex_sample(sim, n_iter = 5)), "C"),
    list(quote(tarvex_sample(sim, n_iter = 5, init = list())), "init"),
    list(quote(tarvex_sample(sim, C = 2, n_iter = 5, init = st)), "C"),
    list(quote(tarvex_sample(api_sim(S = 9), n_iter = 5, init = st)), "init"),
    list(quote(simulate_tarvex(S = 0)), "S"),
    list(quote(simulate_tarvex(p0 = 0)), "p0"),
    list(quote(simulate_tarvex(T = 2, w = matrix(1, 3, 3))), "w"),
    list(quote(genotype_distance(st$Z, st$Z[, 1:2])), "Z2"),
    list(quote(write_vcf(list(N = N), tempfile())), "x"),
    list(quote(read_vcf_counts(tempfile())), "path"),
    list(quote(read_vcf_counts(c("a", "b"))), "path"),
    list(quote(summary(fit, probs = c(0.9, 0.1))), "probs"),
    list(quote(plot(fit, which = "pie")), "which")
  )
  for (cs in cases) {
    err <- tryCatch(eval(cs[[1]]), error = identity)
    label <- deparse(cs[[1]])
    expect_s3_class(err, "tarvex_input_error")
    expect_match(conditionMessage(err), paste0("`", cs[[2]], "`"), fixed = TRUE,
                 label = label)
  }
})

test_that("setting theta_a apart from theta_a0 warns, the default does not", {
  expect_warning(tarvex_hyper(theta_a0 = 1, theta_a = 2), class = "tarvex_theta_shape_warning")
  expect_no_warning(h <- tarvex_hyper(theta_a0 = 3))
  expect_identical(h$theta_a, 3)
})
