# The HTML report: one self-contained page per run.

test_that("base64 follows the RFC 4648 vectors, high bytes included", {
  cases <- list(
    list("", ""), list("f", "Zg=="), list("fo", "Zm8="), list("foo", "Zm9v"),
    list("foob", "Zm9vYg=="), list("fooba", "Zm9vYmE="), list("foobar", "Zm9vYmFy"),
    list(as.raw(c(0xff, 0xfe, 0x00)), "//4A"), list(as.raw(c(0xfb, 0xff)), "+/8="))
  for (x in cases) {
    raw <- if (is.raw(x[[1]])) x[[1]] else charToRaw(x[[1]])
    expect_identical(tarvex:::base64_encode(raw), x[[2]], info = x[[2]])
  }
})

test_that("the page is self-contained and escapes every name it shows", {
  fit <- report_fit()
  f <- withr::local_tempfile(fileext = ".html")
  expect_identical(tarvex_report(fit, f, input = "in <1>.vcf"), f)
  html <- paste(readLines(f, warn = FALSE), collapse = "\n")
  # Nothing is fetched at view time: no external script, style or picture.
  expect_false(grepl("<(script|img|link|iframe)[^>]*(src|href)=\"(https?:)?//", html))
  expect_false(grepl("<link", html, fixed = TRUE))
  imgs <- regmatches(html, gregexpr("<img [^>]*>", html))[[1]]
  expect_length(imgs, 7L)
  expect_true(all(grepl("src=\"data:image/png;base64,[A-Za-z0-9+/]+=*\"", imgs)))
  # Names are shown as text: the only <script> elements are the page's own.
  expect_identical(lengths(regmatches(html, gregexpr("<script", html, fixed = TRUE))), 2L)
  expect_false(grepl("T<1>", html, fixed = TRUE))
  expect_true(grepl("T&lt;1&gt;", html, fixed = TRUE))
  expect_true(grepl("in &lt;1&gt;.vcf", html, fixed = TRUE))
  data <- sub("(?s).*<script type=\"application/json\" id=\"vdata\">(.*?)</script>.*", "\\1", html,
              perl = TRUE)
  expect_false(grepl("<", data, fixed = TRUE))
  expect_true(grepl("chr1:2000:A:\\u003cscript\\u003e", data, fixed = TRUE))
  expect_true(grepl("\"csv\":\"variants.csv\"", data, fixed = TRUE))
  # The variants in the order of variants.csv, whose row k + 1 is variant k.
  v <- tarvex_variants(fit)
  texts <- regmatches(data, regexpr("\"texts\":\\[\\[[^]]*\\],\\[[^]]*\\]", data))
  shown <- strsplit(sub("^.*\\],\\[", "", texts), "\",\"", fixed = TRUE)[[1]]
  shown <- gsub("^\"|\"\\]?$", "", shown)
  shown <- gsub("\\u003c", "<", gsub("\\u003e", ">", shown, fixed = TRUE), fixed = TRUE)
  expect_identical(shown, v$key)
  # Sections of a fit, no model choice.
  for (id in c("verdict", "proportions", "convergence", "tree", "pictures", "variants", "settings")) {
    expect_true(grepl(sprintf("<section id=\"%s\"", id), html), info = id)
  }
  expect_false(grepl("<section id=\"choice\"", html, fixed = TRUE))
  # The tree: its picture in its own section, the tree as text, the clones.
  tree <- sub("(?s).*(<section id=\"tree\">.*?</section>).*", "\\1", html, perl = TRUE)
  expect_length(regmatches(tree, gregexpr("<img ", tree, fixed = TRUE))[[1]], 1L)
  tr <- tarvex_tree(fit)
  for (node in tr$tree$node[-1L]) expect_true(grepl(sprintf("<td>%s</td>", node), tree), info = node)
  expect_true(grepl("T&lt;1&gt;", tree, fixed = TRUE))
})

test_that("the settings say what the reader read and left out", {
  fit <- report_fit()
  settings_of <- function(fit) {
    f <- withr::local_tempfile(fileext = ".html")
    tarvex_report(fit, f)
    html <- paste(readLines(f, warn = FALSE), collapse = "\n")
    sub("(?s).*(<section id=\"settings\">.*?</section>).*", "\\1", html, perl = TRUE)
  }
  expect_false(grepl("records read", settings_of(fit), fixed = TRUE))
  fit$data$reading <- list(records = 1500, source = "RD+AD",
                           dropped = data.frame(reason = c("filter", "germline"), count = c(2L, 1468L)))
  expect_true(grepl("<td>records read</td><td>1,500, counts from RD+AD; left out 1,470: filter 2, germline 1,468</td>",
                    settings_of(fit), fixed = TRUE))
  fit$data$reading$dropped <- fit$data$reading$dropped[0, ]
  expect_true(grepl("<td>1,500, counts from RD+AD; none left out</td>", settings_of(fit), fixed = TRUE))
  fit$data$reading$alleles <- 1600
  expect_true(grepl("<td>1,500 (1,600 alleles, each ALT allele of a record apart), counts from",
                    settings_of(fit), fixed = TRUE))
  # and what else changes the fit: its moves, start, depth scale and over-dispersion
  fit$settings$moves <- character(0)
  fit$settings$overdispersion <- c(rho = 0.01, v = 0.002)
  for (row in c("<td>moves on whole subclones</td><td>none</td>",
                sprintf("<td>start</td><td>%s</td>", fit$settings$start),
                sprintf("<td>depth scale</td><td>%s</td>", fit$data$depth_source),
                "<td>over-dispersion of the fit (allele rho, depth v)</td><td>rho 0.01, v 0.002</td>")) {
    expect_true(grepl(row, settings_of(fit), fixed = TRUE), label = row)
  }
})

test_that("the verdict names the worst quantities, and says plainly when the chains disagree", {
  fit <- report_fit()
  d <- tarvex_diagnostics(fit)
  cases <- list(
    list(problem = d$problem, head = "Not converged", text = "have not converged"),
    list(problem = rep("", nrow(d)), head = "Converged", text = "2 chains agree"))
  for (cs in cases) {
    fit$diagnostics <- transform(d, problem = cs$problem)
    v <- tarvex:::report_verdict(fit)
    html <- paste(v$html, collapse = "\n")
    expect_identical(v$ok, cs$head == "Converged")
    expect_true(grepl(sprintf("<h2>%s</h2>", cs$head), html, fixed = TRUE), info = cs$head)
    expect_true(grepl(cs$text, html, fixed = TRUE), info = cs$head)
    worst <- d$variable[which.max(d$rhat)]
    expect_true(grepl(sprintf("Largest R-hat %.3f (%s)", max(d$rhat), worst), html, fixed = TRUE))
  }
  # A model choice at the edge of the range warns even when its fit agrees.
  v <- tarvex:::report_verdict(fit, "The recommended C = 4 is the largest tried: try larger C too.")
  expect_false(v$ok)
  expect_true(any(grepl("largest tried", v$html, fixed = TRUE)))
  # ... under a heading that does not call its agreeing chains unconverged
  expect_true(any(grepl("<h2>Converged; the model choice may not be reliable</h2>", v$html, fixed = TRUE)))
  expect_true(any(grepl("<h2>The model choice may not be reliable</h2>",
                        tarvex:::report_verdict(NULL, "edge")$html, fixed = TRUE)))
})

test_that("a model choice reports its table and marks the chosen C", {
  sim <- simulate_tarvex(S = 30, T = 2, C = 3, seed = 1)
  sel <- suppressWarnings(tarvex_select(sim, C = 2:3, chains = 2, n_iter = 30, burn = 30,
                                        seed = 1, refit = TRUE),
                          classes = "tarvex_convergence_warning")
  f <- withr::local_tempfile(fileext = ".html")
  tarvex_report(sel, f)
  html <- paste(readLines(f, warn = FALSE), collapse = "\n")
  expect_true(grepl("<section id=\"choice\"", html, fixed = TRUE))
  row <- regmatches(html, regexpr("<tr class=\"chosen\"><td>[0-9]+</td>", html))
  expect_identical(sub(".*<td>([0-9]+)</td>$", "\\1", row), as.character(sel$recommended))
  # with the columns the rule read
  score <- tarvex:::score_kind(sel$settings$score, sel$overdispersion)
  expect_true(grepl(sprintf("<th>lpd (%s)</th><th>step</th><th>step se</th>", score), html, fixed = TRUE))
  # the held-out picture and those of the final fit
  expect_length(regmatches(html, gregexpr("<img ", html, fixed = TRUE))[[1]], 8L)
})

test_that("run writes report.html, and tarvex report writes it again with links to its variants.csv", {
  dir <- withr::local_tempdir()
  vcf <- cli_vcf(dir)
  out <- file.path(dir, "res")
  r <- cli_run_here(c("run", "--vcf", vcf, "--subclones", "3", "--iter", "30", "--chains", "2",
                      "--out", out, "--quiet"))
  expect_identical(r$status, 0L)
  expect_true(file.exists(file.path(out, "report.html")))
  html <- readLines(file.path(out, "report.html"), warn = FALSE)
  expect_true(any(grepl("\"csv\":\"variants.csv\"", html, fixed = TRUE)))
  expect_true(any(grepl("tarvex report: in.vcf", html, fixed = TRUE)))
  # Elsewhere, the links lead back to the folder.
  other <- file.path(dir, "pages", "again.html")
  dir.create(dirname(other))
  r <- cli_run_here(c("report", out, "--out", other))
  expect_identical(r$status, 0L)
  again <- readLines(other, warn = FALSE)
  expect_true(any(grepl("\"csv\":\"../res/variants.csv\"", again, fixed = TRUE)))
  expect_identical(sum(grepl("<img ", again, fixed = TRUE)), 7L)
  # Folders without results are refused in one line.
  bad <- list(list(file.path(dir, "none"), "is not a folder"),
              list(withr::local_tempdir(), "neither fit.rds nor select.csv"))
  for (b in bad) {
    r <- cli_run_here(c("report", b[[1]]))
    expect_identical(r$status, 1L)
    expect_true(grepl(b[[2]], r$messages, fixed = TRUE), info = b[[2]])
  }
})

test_that("the variant table of many samples shows the first ones and says so", {
  T <- 14L
  sim <- simulate_tarvex(S = 12, T = T, C = 2, seed = 5)
  fit <- suppressWarnings(tarvex_sample(sim, C = 2, n_iter = 20, burn = 10, seed = 1,
                                        chains = 1, progress = FALSE))
  html <- paste(tarvex:::report_variants_section(fit, 0.9, "variants.csv"), collapse = "\n")
  labels <- regmatches(html, gregexpr("\"label\":\"CCF [^\"]+\"", html))[[1]]
  expect_identical(labels, sprintf("\"label\":\"CCF %s\"", utils::head(fit$samples, 12L)))
  expect_true(grepl(sprintf("first 12 of the %d samples", T), html, fixed = TRUE))
})

test_that("the report of a folder repeats the checks that its select.csv shows", {
  dir <- withr::local_tempdir()
  utils::write.csv(data.frame(C = 2:4, max_rhat_w = c(1.002, 1.056, 1.3),
                              recommended = c(FALSE, TRUE, FALSE)),
                   file.path(dir, "select.csv"), row.names = FALSE)
  p <- tarvex:::report_parts_of_folder(dir)
  expect_identical(p$choice_problems,
                   "The largest R-hat of the proportions at the recommended C = 3 is 1.056 (> 1.01): run more sweeps and a longer burn-in.")
})
