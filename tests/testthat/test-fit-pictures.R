# Every picture of a fit builds without a warning, whatever the numbers of
# samples, variants and chains; the PNG files are complete.

test_that("every picture builds without warning from 1 to 200 samples and 1 to 10,000 variants", {
  withr::local_pdf(NULL)
  cases <- list(
    list(S = 1, T = 1), list(S = 1, T = 200), list(S = 10000, T = 1),
    list(S = 10000, T = 3, keys = TRUE), list(S = 40, T = 3, C = 1),
    list(S = 40, T = 3, chains = 2)
  )
  types <- c("proportions", "trace", "copy_numbers", "genotypes", "ccf", "vaf")
  for (cs in cases) {
    fit <- quick_fit(cs$S, cs$T, C = cs$C %||% 3, keys = isTRUE(cs$keys))
    if (identical(cs$chains, 2)) {
      fit <- two_chain_fit(fit, quick_fit(cs$S, cs$T, seed = 2))
    }
    for (type in types) {
      label <- sprintf("%s, %d variants, %d samples", type, cs$S, cs$T)
      p <- plot(fit, type = type, draw = FALSE)
      expect_s3_class(p, "ggplot")
      said <- character(0)
      withCallingHandlers(ggplot2::ggplotGrob(p), warning = function(w) {
        said <<- c(said, conditionMessage(w))
        invokeRestart("muffleWarning")
      })
      expect_identical(said, character(0), label = label)
    }
  }
})

test_that("the trace has one line per chain, the proportions a bar per sample", {
  withr::local_pdf(NULL)
  f1 <- quick_fit(30, 2)
  fit <- two_chain_fit(f1, quick_fit(30, 2, seed = 2))
  b <- ggplot2::ggplot_build(plot(fit, type = "trace", draw = FALSE))
  expect_identical(sort(unique(b$data[[1]]$group)), 1:2)
  b <- ggplot2::ggplot_build(plot(quick_fit(1, 7), type = "proportions", draw = FALSE))
  expect_identical(nrow(b$data[[1]]), 7L * 3L)        # a segment per sample and column
  expect_identical(nrow(b$data[[2]]), 7L * 2L)        # a mark per inner boundary
  for (bad in list(list(type = "pie"), list(level = 2), list(colour = "red"), list(draw = NA))) {
    expect_error(do.call(plot, c(list(fit), bad)), class = "tarvex_input_error")
  }
})

test_that("the pictures are written whole, at sizes that grow with what they show", {
  dir <- withr::local_tempdir()
  small <- quick_fit(40, 2)
  paths <- tarvex:::write_fit_pictures(small, dir)
  expect_identical(basename(paths), paste0(c("proportions", "trace", "copy_numbers",
                                             "genotypes", "ccf", "vaf", "tree"), ".png"))
  expect_setequal(list.files(dir, all.files = TRUE, no.. = TRUE), basename(paths))
  png_size <- function(f) {
    b <- readBin(f, "raw", 24L)
    expect_identical(b[2:4], charToRaw("PNG"))
    c(sum(as.integer(b[17:20]) * 256^(3:0)), sum(as.integer(b[21:24]) * 256^(3:0)))
  }
  big <- quick_fit(20, 120)
  big_paths <- tarvex:::write_fit_pictures(big, file.path(dir, "big"))
  expect_gt(png_size(big_paths[1])[2], png_size(paths[1])[2])
  expect_gt(png_size(big_paths[1])[1], png_size(paths[1])[1])
})

test_that("summary gives the purity and intervals named by their level; print shows both checks", {
  fit <- quick_fit(30, 2, n_iter = 40)
  s <- summary(fit, level = 0.8)
  expect_identical(names(s$purity), c("sample", "mean", "lower80", "upper80", "rhat",
                                      "ess_bulk", "ess_tail"))
  bg <- s$proportions[s$proportions$column == "background", ]
  expect_equal(s$purity$mean, 1 - bg$mean)
  expect_equal(s$purity$lower80, 1 - bg$upper80)
  expect_true(all(c("lower80", "upper80") %in% names(s$proportions)))
  expect_output(print(s), "background column is the normal cells")
  expect_output(print(s), "Tumour purity")
  out <- capture.output(print(fit))
  expect_match(out, "purity", all = FALSE)
  expect_match(out, "largest R-hat [0-9.]+ \\(.*\\); smallest ESS bulk", all = FALSE)
  out <- capture.output(print(quick_fit(5, 14)))
  expect_match(out, "and 4 more samples", all = FALSE)
})

test_that("the picture of a choice shows every chain, the means and the recommendation", {
  withr::local_pdf(NULL)
  sim <- api_sim(S = 20, seed = 5)
  sel <- tarvex_select(sim, C = 2:4, chains = 2, n_iter = 10, burn = 10, seed = 2)
  p <- plot(sel, truth = 3, draw = FALSE)
  b <- ggplot2::ggplot_build(p)
  expect_identical(nrow(b$data[[1]]), nrow(sel$table))
  expect_identical(b$data[[1]]$y, sel$table$loglik_test)
  best <- b$data[[4]]$colour == "firebrick"
  expect_identical(b$data[[4]]$x[best], as.numeric(sel$recommended))
  expect_identical(b$data[[5]]$xintercept, 3)
  # One candidate: no line, and a legend of the two keys it has.
  one <- tarvex_select(sim, C = 3, chains = 2, n_iter = 10, burn = 10, seed = 2, refit = FALSE)
  expect_silent(b <- ggplot2::ggplot_build(plot(one, draw = FALSE)))
  expect_identical(b$data[[1]]$y, one$table$loglik_test)
  expect_true(all(b$data[[3]]$colour == "firebrick"))
})
