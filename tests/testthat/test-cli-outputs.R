# The files of `tarvex run` and `tarvex select` read back to the fit they
# came from.

# One run of the command line, shared by the tests of this file.
cli_outputs_run <- local({
  made <- NULL
  function() {
    if (is.null(made)) {
      dir <- tempfile("tarvex-cli-outputs-")
      dir.create(dir)
      vcf <- cli_vcf(dir, S = 25, seed = 11)
      out <- file.path(dir, "out")
      r <- cli_run_here(c("run", "--vcf", vcf, "--subclones", "3", "--iter", "30",
                          "--burn", "20", "--seed", "3", "--level", "0.8", "--out", out,
                          "--quiet"))
      made <<- list(r = r, vcf = vcf, out = out, fit = readRDS(file.path(out, "fit.rds")))
    }
    made
  }
})

read_out <- function(run, name) {
  utils::read.csv(file.path(run$out, name), check.names = FALSE, stringsAsFactors = FALSE)
}

test_that("draws.csv holds every kept draw of every chain in long form", {
  run <- cli_outputs_run()
  expect_identical(run$r$status, 0L)
  d <- read_out(run, "draws.csv")
  expect_identical(names(d), c("chain", "iteration", "variable", "value"))
  a <- posterior::as_draws_array(run$fit$draws)
  vars <- posterior::variables(a)
  expect_identical(nrow(d), length(a))
  idx <- cbind(d$iteration, d$chain, match(d$variable, vars))
  expect_false(anyNA(idx))
  expect_equal(d$value, unclass(a)[idx], tolerance = 1e-14)
  expect_false(anyDuplicated(idx[, 1:3, drop = FALSE]) > 0)

  # Several chains, every value distinct: each row names its own cell.
  x <- array(seq_len(5 * 3 * 2) + 0.5, c(5, 3, 2),
             dimnames = list(NULL, NULL, c("w[1,0]", "loglik")))
  long <- tarvex:::output_long_draws(posterior::as_draws_array(x))
  expect_identical(long$value, x[cbind(long$iteration, long$chain,
                                       match(long$variable, c("w[1,0]", "loglik")))])
  expect_identical(long$chain, rep(1:3, each = 10))
  expect_identical(long$iteration[1:4], c(1L, 1L, 2L, 2L))
})

test_that("proportions.csv gives the means and quantiles of the draws at the asked level", {
  run <- cli_outputs_run()
  p <- read_out(run, "proportions.csv")
  lower <- grep("80", names(p), value = TRUE)
  expect_length(lower, 2L)
  expect_false(any(grepl("90", names(p))))
  props <- p[p$column != "purity", ]
  fit <- run$fit
  samples <- colnames(fit$data$N)
  cols <- tarvex:::column_names(fit$settings$C)
  expect_identical(nrow(props), length(samples) * length(cols))
  a <- posterior::as_draws_array(fit$draws)
  for (i in seq_len(nrow(props))) {
    v <- sprintf("w[%d,%d]", match(props$sample[i], samples), match(props$column[i], cols) - 1L)
    x <- as.vector(a[, , v])
    expect_equal(props$mean[i], mean(x), tolerance = 1e-12)
    expect_equal(unname(unlist(props[i, lower])), unname(stats::quantile(x, c(0.1, 0.9))),
                 tolerance = 1e-12)
  }
})

test_that("the copy-number and genotype tables are keyed by variant and hold the fit's modes", {
  run <- cli_outputs_run()
  fit <- run$fit
  keys <- rownames(fit$data$N)
  if (is.null(keys)) keys <- paste0("locus", seq_len(nrow(fit$L_mode)))
  cols <- tarvex:::column_names(fit$settings$C)
  for (f in list(c("copy_numbers.csv", "L_mode"), c("genotypes.csv", "Z_mode"))) {
    t <- read_out(run, f[1])
    expect_identical(names(t)[1], "key")
    expect_identical(t$key, keys)
    expect_equal(unname(as.matrix(t[cols])), unname(fit[[f[2]]]), info = f[1])
  }
  diag <- read_out(run, "diagnostics.csv")
  expect_true(all(c("variable", "rhat", "ess_bulk", "ess_tail") %in% names(diag)))
  expect_true(all(grep("^w\\[", posterior::variables(fit$draws), value = TRUE) %in% diag$variable))
})

test_that("README.txt names every file of the folder and explains the background column", {
  run <- cli_outputs_run()
  readme <- readLines(file.path(run$out, "README.txt"))
  files <- setdiff(list.files(run$out), "README.txt")
  for (f in files) expect_true(any(startsWith(readme, paste0(f, ": "))), info = f)
  expect_true(any(grepl("background", readme)))
  expect_true(any(grepl("purity", readme)))
  expect_identical(cli_leftovers(run$out), character(0))
})

test_that("variants.csv and the purity rows read back to tarvex_variants() and summary()", {
  run <- cli_outputs_run()
  fit <- run$fit
  v <- tarvex_variants(fit, level = 0.8)
  # Text columns read as text: read.csv would take an allele T for TRUE.
  text <- names(v)[vapply(v, is.character, logical(1))]
  csv <- utils::read.csv(file.path(run$out, "variants.csv"), check.names = FALSE,
                         stringsAsFactors = FALSE,
                         colClasses = stats::setNames(rep("character", length(text)), text))
  expect_identical(names(csv), names(v))
  expect_identical(names(csv)[1], "key")
  expect_identical(csv$key, rownames(read_vcf_counts(run$vcf)$N))
  for (k in names(v)) {
    if (is.numeric(v[[k]])) {
      expect_equal(csv[[k]], as.vector(v[[k]]), tolerance = 1e-12, info = k)
    } else {
      expect_identical(as.character(csv[[k]]), as.character(v[[k]]), info = k)
    }
  }
  p <- read_out(run, "proportions.csv")
  pur <- p[p$column == "purity", ]
  expect_identical(pur$sample, colnames(fit$data$N))
  a <- posterior::as_draws_array(fit$draws)
  for (t in seq_len(nrow(pur))) {
    x <- 1 - as.vector(a[, , sprintf("w[%d,0]", t)])
    expect_equal(pur$mean[t], mean(x), tolerance = 1e-12)
  }
})

test_that("select writes the outputs of its final fit beside the tables of the choice", {
  skip_if_not("refit" %in% names(formals(tarvex_select)), "no final fit in tarvex_select()")
  dir <- withr::local_tempdir()
  vcf <- cli_vcf(dir, S = 20)
  out <- file.path(dir, "sel")
  r <- cli_run_here(c("select", "--vcf", vcf, "--subclones", "2:3", "--chains", "2",
                      "--iter", "10", "--burn", "5", "--seed", "4", "--out", out, "--quiet"))
  expect_identical(r$status, 0L)
  expect_true(all(c("select.csv", "select_chains.csv", "variants.csv", "proportions.csv",
                    "draws.csv", "fit.rds", "README.txt") %in% list.files(out)))
  by_C <- read_out(list(out = out), "select.csv")
  fit <- readRDS(file.path(out, "fit.rds"))
  expect_identical(fit$settings$C, by_C$C[by_C$recommended])
  expect_identical(posterior::nchains(fit$draws), 2L)

  # A later command into the same folder replaces the earlier one's results:
  # a choice without a refit leaves no fit behind, a run no choice; files
  # that are not tarvex's stay.
  writeLines("mine", file.path(out, "notes.txt"))
  r <- cli_run_here(c("select", "--vcf", vcf, "--subclones", "2:3", "--chains", "2",
                      "--iter", "10", "--burn", "5", "--seed", "5", "--no-refit",
                      "--out", out, "--quiet"))
  expect_identical(r$status, 0L)
  expect_true(all(c("select.csv", "report.html", "notes.txt") %in% list.files(out)))
  expect_false(any(c("fit.rds", "variants.csv", "draws.csv", "trace.png") %in% list.files(out)))
  r <- cli_run_here(c("run", "--vcf", vcf, "--subclones", "2", "--iter", "10", "--burn", "5",
                      "--out", out, "--quiet"))
  expect_identical(r$status, 0L)
  expect_false(any(grepl("^select", list.files(out))))
  expect_true(all(c("fit.rds", "notes.txt") %in% list.files(out)))
  expect_null(tarvex:::report_parts_of_folder(out)$choice)
})

test_that("tree.csv and clones.csv read back to tarvex_tree() of the fit", {
  run <- cli_outputs_run()
  tr <- suppressWarnings(tarvex_tree(run$fit, level = 0.8))
  edges <- read_out(run, "tree.csv")
  expect_identical(names(edges), c("child", "parent", "probability", "consensus", "inferred",
                                   "n_variants"))
  cons <- edges[edges$consensus, ]
  expect_identical(cons$child, tr$tree$node[-1])
  expect_identical(cons$parent, tr$tree$parent[-1])
  # every edge seen appears once: in the consensus tree or after it
  seen <- paste(tr$parents$child, tr$parents$parent)
  rest <- edges[!edges$consensus, ]
  expect_setequal(paste(rest$child, rest$parent), seen[!tr$parents$consensus])
  expect_equal(rest$probability, tr$parents$probability[!tr$parents$consensus], tolerance = 1e-12)
  clones <- read_out(run, "clones.csv")
  expect_identical(names(clones), c("sample", "node", "mean", "lower80", "upper80"))
  expect_equal(clones$mean, tr$clones$mean, tolerance = 1e-12)
  expect_true(all(clones$lower80 <= clones$mean & clones$mean <= clones$upper80))
  expect_true(file.exists(file.path(run$out, "tree.png")))
})
