#' One HTML page with the results of a run
#'
#' Writes a single self-contained HTML file for the people who read the
#' results: the run's settings and versions, the tumour purity and the
#' proportions of every sample, the model-choice table (for a model choice),
#' the convergence verdict in words with the worst quantities, the pictures,
#' and the variant table, which can be searched and sorted in the browser.
#' Every picture is embedded as PNG data and the page's small script is
#' inline, so the file opens anywhere, with no network, and can be sent as it
#' is.  `tarvex run` and `tarvex select` write it as `report.html` beside
#' their other outputs.
#'
#' The key of every variant links to its row of `variants_csv`, a path
#' relative to the report, as a fragment `#row=<k>` of the CSV file (row 1 is
#' the header, so the first variant is row 2).  The table in the page shows
#' the same rows, numbered as in that file.
#'
#' @param x A fit from [tarvex_sample()] or a model choice from
#'   [tarvex_select()] (its final fit, when it has one, is reported too).
#' @param path The HTML file to write.
#' @param level Probability of the central intervals.
#' @param title Title of the page; by default one that names the input
#'   file when it is known.
#' @param variants_csv Where, relative to the report, the variant table is
#'   found as CSV for the links of the variant keys; `NULL` leaves the links
#'   out.
#' @param input The input file (a VCF path), shown among the settings.
#' @return `path`, invisibly.
#' @seealso [tarvex_variants()], [tarvex_diagnostics()], [plot.tarvex_fit()].
#' @examples
#' sim <- simulate_tarvex(S = 30, T = 2, C = 3, seed = 1)
#' fit <- suppressWarnings(tarvex_sample(sim, C = 3, n_iter = 40, burn = 20,
#'                         seed = 2, chains = 2, progress = FALSE))
#' f <- tarvex_report(fit, tempfile(fileext = ".html"), variants_csv = NULL)
#' file.size(f)
#' @export
tarvex_report <- function(x, path = "report.html", level = 0.9, title = NULL,
                          variants_csv = "variants.csv", input = NULL) {
  call <- rlang::current_env()
  if (!inherits(x, c("tarvex_fit", "tarvex_select"))) {
    input_error("x", "must be a fit from `tarvex_sample()` or a result of `tarvex_select()`.", call)
  }
  level <- check_level(level, call)
  check_report_string(path, "path", call)
  if (!is.null(title)) check_report_string(title, "title", call)
  if (!is.null(variants_csv)) check_report_string(variants_csv, "variants_csv", call)
  if (!is.null(input)) check_report_string(input, "input", call)
  if (!dir.exists(dirname(path))) {
    input_error("path", sprintf("is in a folder that does not exist: '%s'.", dirname(path)), call)
  }
  html <- report_html(report_parts(x), level = level, title = title,
                      variants_csv = variants_csv, input = input)
  write_atomic(path, function(f) writeLines(html, f, useBytes = TRUE))
  invisible(path)
}

check_report_string <- function(x, arg, call) {
  if (!is.character(x) || length(x) != 1L || is.na(x) || !nzchar(x)) {
    input_error(arg, "must be one non-empty string.", call)
  }
  x
}

# What a report shows, from a fit or a model choice: the fit (or NULL), the
# model-choice table and its problems, and the pictures to draw, as
# functions (so that the command line can hand over the files it wrote).
report_parts <- function(x) {
  if (inherits(x, "tarvex_fit")) {
    return(list(fit = x, choice = NULL, choice_problems = character(0), select = NULL))
  }
  list(fit = x[["fit"]], choice = choice_table(x),
       choice_problems = select_problems(x), select = x)
}

# The model choice's table as select.csv holds it: by_C, whether each C is
# the recommended one, and the score the choice read (its lpd columns).
choice_table <- function(sel) {
  s <- sel$settings
  score <- score_kind(s$score %||% "mean_loglik", sel$overdispersion)
  cbind(sel$by_C, recommended = sel$by_C$C == sel$recommended, score = score,
        rule = s$rule %||% "", stringsAsFactors = FALSE)
}

# The report of a folder written by `tarvex run` or `tarvex select`: its
# fit.rds, and for a model choice its select.csv (the warnings that need
# the chains of every candidate are then not repeated; those that the table
# shows are).
report_parts_of_folder <- function(dir) {
  fit_file <- file.path(dir, "fit.rds")
  sel_file <- file.path(dir, "select.csv")
  fit <- if (file.exists(fit_file)) tryCatch(readRDS(fit_file), error = function(e) NULL)
  if (file.exists(fit_file) && !inherits(fit, "tarvex_fit")) {
    input_error("dir", sprintf("holds a fit.rds that is not a tarvex fit: '%s'.", fit_file))
  }
  choice <- if (file.exists(sel_file)) utils::read.csv(sel_file, stringsAsFactors = FALSE)
  if (is.null(fit) && is.null(choice)) {
    input_error("dir", sprintf("holds neither fit.rds nor select.csv of a tarvex run: '%s'.", dir))
  }
  problems <- character(0)
  if (!is.null(choice)) {
    rec <- choice$C[as.logical(choice$recommended)]
    if (length(choice$C) > 1L && length(rec) == 1L) {
      if (rec == max(choice$C)) problems <- c(problems, sprintf("The recommended C = %d is the largest tried: try larger C too.", rec))
      if (rec == min(choice$C) && rec > 1L) problems <- c(problems, sprintf("The recommended C = %d is the smallest tried: try smaller C too.", rec))
    }
    r <- choice$max_rhat_w[as.logical(choice$recommended)]
    if (length(r) == 1L && !is.na(r) && r > rhat_limit) {
      problems <- c(problems, sprintf("The largest R-hat of the proportions at the recommended C = %d is %.3f (> %.2f): run more sweeps and a longer burn-in.",
                                      rec, r, rhat_limit))
    }
  }
  pictures <- file.path(dir, paste0(c(report_picture_types, "select"), ".png"))
  pictures <- pictures[file.exists(pictures)]
  names(pictures) <- sub("\\.png$", "", basename(pictures))
  list(fit = fit, choice = choice, choice_problems = problems, select = NULL,
       pictures = pictures)
}

# The pictures of a fit, in the order of the page; the tree's is shown in
# the tree's section (report_tree_section).
report_picture_types <- c("proportions", "trace", "copy_numbers", "genotypes", "ccf", "vaf", "tree")

report_picture_titles <- c(
  proportions = "Proportions of the columns in every sample",
  trace = "Traces, one line per chain",
  copy_numbers = "Copy numbers of the subclones along the genome",
  genotypes = "Variant copies of the subclones along the genome",
  ccf = "Cancer cell fractions, pairs of samples",
  vaf = "Observed against predicted VAF",
  tree = "Subclone tree",
  select = "Held-out log-likelihood against C"
)

# ---- the page ---------------------------------------------------------------

report_html <- function(parts, level = 0.9, title = NULL, variants_csv = "variants.csv",
                        input = NULL) {
  fit <- parts$fit
  pictures <- parts$pictures %||% report_render_pictures(parts, level)
  title <- title %||% paste0("tarvex report", if (!is.null(input)) paste0(": ", input_label(input)))
  verdict <- report_verdict(fit, parts$choice_problems,
                            if (!is.null(parts$choice)) "chains of the final fit" else "chains")
  body <- c(
    sprintf("<header><h1>%s</h1><p class=\"sub\">%s</p></header>", html_escape(title),
            html_escape(report_subtitle(parts))),
    report_nav(parts),
    verdict$html,
    if (!is.null(fit)) report_proportions_section(fit, level),
    if (!is.null(parts$choice)) report_choice_section(parts$choice),
    if (!is.null(fit)) report_convergence_section(fit),
    if (!is.null(fit)) report_tree_section(fit, level, pictures["tree"]),
    report_pictures_section(pictures[names(pictures) != "tree"]),
    if (!is.null(fit)) report_variants_section(fit, level, variants_csv),
    report_settings_section(parts, input),
    # No date: the same run gives the same page, byte for byte.
    sprintf("<footer>Written by tarvex %s.</footer>",
            html_escape(format(utils::packageVersion("tarvex"))))
  )
  c("<!DOCTYPE html>", "<html lang=\"en\">", "<head>", "<meta charset=\"utf-8\">",
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">",
    sprintf("<title>%s</title>", html_escape(title)),
    "<style>", report_asset("report.css"), "</style>", "</head>", "<body>", "<main>", body, "</main>",
    "<script>", report_asset("report.js"), "</script>", "</body>", "</html>")
}

report_subtitle <- function(parts) {
  fit <- parts$fit
  if (is.null(fit)) {
    return(sprintf("Model choice over C = %s; no final fit", paste(parts$choice$C, collapse = ", ")))
  }
  s <- fit$settings
  chosen <- if (!is.null(parts$choice)) {
    sprintf("; C chosen from %s", paste(parts$choice$C, collapse = ", "))
  } else ""
  sprintf("%d variants, %d sample%s, %d subclone%s (C = %d with the background); %d chain%s%s",
          nrow(fit$Z_mode), length(fit$samples), if (length(fit$samples) == 1L) "" else "s",
          s$C - 1L, if (s$C == 2L) "" else "s", s$C, posterior::nchains(fit$draws),
          if (posterior::nchains(fit$draws) == 1L) "" else "s", chosen)
}

report_nav <- function(parts) {
  items <- c(
    verdict = "Verdict",
    if (!is.null(parts$fit)) c(proportions = "Purity and proportions"),
    if (!is.null(parts$choice)) c(choice = "Model choice"),
    if (!is.null(parts$fit)) c(convergence = "Convergence"),
    if (!is.null(parts$fit) && !is.null(parts$fit$tree_tally)) c(tree = "Tree"),
    pictures = "Pictures",
    if (!is.null(parts$fit)) c(variants = "Variants"),
    settings = "Settings"
  )
  paste0("<nav>", paste0(sprintf("<a href=\"#%s\">%s</a>", names(items), items), collapse = " "),
         "</nav>")
}

# ---- the convergence verdict -------------------------------------------------

# The verdict in words: whether the chains agree, by the checks of
# tarvex_diagnostics(), with the worst quantities, and what to do.
report_verdict <- function(fit, choice_problems = character(0), what = "chains") {
  lines <- character(0)
  ok <- TRUE
  chains_ok <- TRUE
  if (!is.null(fit)) {
    d <- tarvex_diagnostics(fit)
    K <- posterior::nchains(fit$draws)
    bad <- d[nzchar(d$problem), , drop = FALSE]
    worst <- report_worst(d)
    if (!nrow(bad)) {
      lines <- c(lines, sprintf(
        "The %s agree: every proportion passes the checks (R-hat at most %.2f, bulk and tail effective sample sizes at least %d per chain). %s",
        if (K == 1L) "halves of the single chain" else sprintf("%d %s", K, what),
        rhat_limit, ess_per_chain, worst))
      if (K == 1L) lines <- c(lines, "A single chain cannot show that other starts end in the same place; run several chains (--chains) to check it.")
    } else {
      ok <- chains_ok <- FALSE
      lines <- c(lines, sprintf(
        "The %s have not converged: %d of %d proportions fail the checks (R-hat above %.2f or an effective sample size below %d per chain). %s Do not read the results below as final: run more sweeps and a longer burn-in (--iter and --burn on the command line, n_iter and burn in R).",
        what, nrow(bad), nrow(d), rhat_limit, ess_per_chain, worst))
    }
  }
  if (length(choice_problems)) {
    ok <- FALSE
    lines <- c(lines, paste("The model choice may not be reliable:", paste(choice_problems, collapse = " ")))
  }
  cls <- if (ok) "verdict ok" else "verdict warn"
  # Only the choice's own checks failing is not a failure of the chains.
  head <- if (is.null(fit)) {
    if (ok) "Model choice" else "The model choice may not be reliable"
  } else if (ok) {
    "Converged"
  } else if (chains_ok) {
    "Converged; the model choice may not be reliable"
  } else {
    "Not converged"
  }
  html <- c(sprintf("<section id=\"verdict\" class=\"%s\"><h2>%s</h2>", cls, head),
            sprintf("<p>%s</p>", html_escape(lines)), "</section>")
  list(ok = ok, html = html)
}

# The worst quantities of the checks in words: the largest R-hat and the
# smallest effective sample sizes, and where.
report_worst <- function(d) {
  r <- d[!is.na(d$rhat), , drop = FALSE]
  if (!nrow(r)) {
    return(if (any(nzchar(d$problem))) "No check can be formed from so few draws per chain." else
      "No proportion moves, so there is nothing to check.")
  }
  i <- which.max(r$rhat)
  j <- which.min(r$ess_bulk)
  k <- which.min(r$ess_tail)
  sprintf("Largest R-hat %.3f (%s); smallest bulk ESS %.0f (%s); smallest tail ESS %.0f (%s).",
          r$rhat[i], r$variable[i], r$ess_bulk[j], r$variable[j], r$ess_tail[k], r$variable[k])
}

report_convergence_section <- function(fit) {
  d <- tarvex_diagnostics(fit)
  ess <- pmin(d$ess_bulk, d$ess_tail)
  o <- order(nzchar(d$problem), replace(d$rhat, is.na(d$rhat), -Inf), -ess, decreasing = TRUE)
  d <- d[o, , drop = FALSE]
  shown <- utils::head(d, 10L)
  tab <- data.frame(quantity = shown$variable, `R-hat` = report_num(shown$rhat, 3),
                    `bulk ESS` = report_num(shown$ess_bulk, 0),
                    `tail ESS` = report_num(shown$ess_tail, 0),
                    problem = shown$problem, check.names = FALSE)
  c("<section id=\"convergence\"><h2>Convergence</h2>",
    sprintf("<p>The checks of every proportion w[sample, column] over the chains, worst first (%d of %d shown; tarvex_diagnostics() in R, and diagnostics.csv of a command's folder, have all). R-hat compares the chains with each other and with themselves; the effective sample sizes say how many independent draws the chains are worth.</p>",
            nrow(shown), nrow(d)),
    html_table(tab, class = "num"), "</section>")
}

# ---- the tables ---------------------------------------------------------------

report_proportions_section <- function(fit, level) {
  s <- summary(fit, level = level)
  p <- s$proportions
  lv <- level_label(level)
  cell <- function(m, lo, hi) sprintf("%.3f <span class=\"ci\">[%.3f, %.3f]</span>", m, lo, hi)
  cols <- column_names(fit$settings$C)
  tab <- data.frame(sample = html_escape(fit$samples), stringsAsFactors = FALSE)
  pur <- s$purity
  tab$purity <- cell(pur$mean, pur[[paste0("lower", lv)]], pur[[paste0("upper", lv)]])
  for (k in cols) {
    r <- p[p$column == k, , drop = FALSE]
    r <- r[match(fit$samples, r$sample), , drop = FALSE]
    tab[[k]] <- cell(r$mean, r[[paste0("lower", lv)]], r[[paste0("upper", lv)]])
  }
  c("<section id=\"proportions\"><h2>Purity and proportions</h2>",
    sprintf("<p>Posterior means with %s%% intervals. The purity is the share of cells outside the background column, which stands for the normal cells; the subclones share the rest.</p>", lv),
    html_table(tab, escape = FALSE, class = "num"), "</section>")
}

report_choice_section <- function(choice) {
  rec <- as.logical(choice$recommended)
  tab <- data.frame(C = choice$C, subclones = choice$subclones,
                    `held-out log-likelihood` = report_num(choice$mean, 2),
                    `standard error` = report_num(choice$se, 2),
                    check.names = FALSE)
  # The columns the choice read: the lpd of its score, and the steps of the
  # forward rule or the differences to the best of the others.
  score <- if (!is.null(choice$score)) choice$score[1]
  lpd <- if (!is.null(score)) paste0("lpd_", score)
  if (!is.null(lpd) && !is.null(choice[[lpd]])) {
    tab[[sprintf("lpd (%s)", score)]] <- report_num(choice[[lpd]], 2)
    ext <- if (identical(choice$rule[1], "forward")) c("step", "step_se") else c("diff", "diff_se")
    for (e in ext) {
      col <- paste0(lpd, "_", e)
      if (!is.null(choice[[col]])) tab[[sub("_", " ", e)]] <- report_num(choice[[col]], 2)
    }
  }
  tab$`largest R-hat` <- report_num(choice$max_rhat_w, 3)
  tab$chosen <- ifelse(rec, "chosen", "")
  c("<section id=\"choice\"><h2>Model choice</h2>",
    "<p>Every candidate number of columns C (the background and C - 1 subclones) was fitted to the reads that were not held out; the held-out log-likelihood (mean over the chains, higher is better) scores how well it predicts the held-out reads. The choice itself reads the predictive density of the held-out reads over the kept draws of all chains (the lpd column, with the steps or differences its rule reads, where the choice says which score it took) by its rule, which by default steps from the smallest C to the next while one more subclone gains more than one standard error of that gain, so the chosen C need not have the highest score.</p>",
    html_table(tab, class = "num", row_class = ifelse(rec, "chosen", "")), "</section>")
}

# What the reader read and left out, in one line: "500, counts from RD+AD;
# left out 470: not a kept type 1, germline 468, ...".
reading_text <- function(reading) {
  d <- reading$dropped
  paste0(format(reading$records, big.mark = ","),
         if (!is.null(reading$alleles)) {
           paste0(" (", format(reading$alleles, big.mark = ","),
                  " alleles, each ALT allele of a record apart)")
         },
         if (!is.null(reading$source)) paste0(", counts from ", reading$source),
         if (nrow(d)) paste0("; left out ", format(sum(d$count), big.mark = ","), ": ",
                             paste(d$reason, format(d$count, big.mark = ",", trim = TRUE),
                                   collapse = ", ")) else "; none left out")
}

# An over-dispersion setting c(rho =, v =) in words; none when NULL.
report_overdispersion <- function(od) {
  if (is.null(od)) return("none")
  od <- unlist(od)
  paste(sprintf("%s %s", names(od), vapply(od, format, "")), collapse = ", ")
}

report_settings_section <- function(parts, input) {
  fit <- parts$fit
  s <- fit$settings %||% list()
  sel <- parts$select$settings
  rows <- c(
    if (!is.null(input)) c(input = input),
    if (!is.null(fit$data$reading)) c(`records read` = reading_text(fit$data$reading)),
    if (!is.null(fit)) c(
      variants = nrow(fit$Z_mode),
      samples = paste(fit$samples, collapse = ", "),
      `columns C` = s$C,
      chains = posterior::nchains(fit$draws),
      `sweeps after burn-in / burn-in / thin` = sprintf("%s / %s / %s", s$n_iter, s$burn, s$thin),
      `kept draws per chain` = posterior::niterations(fit$draws),
      `largest copy number Q` = s$Q,
      `locus search after sweep` = s$refine %||% "",
      `moves on whole subclones` = if (is.character(s$moves)) {
        if (length(s$moves)) paste(s$moves, collapse = ", ") else "none"
      } else "",
      `start` = s$start %||% "",
      `depth scale` = fit$data$depth_source %||% "",
      `over-dispersion of the fit (allele rho, depth v)` = report_overdispersion(s$overdispersion),
      seed = s$seed %||% ""),
    if (!is.null(sel)) c(
      `model choice: candidates C` = paste(sel$C, collapse = ", "),
      `model choice: chains, sweeps, burn-in` = sprintf("%s, %s, %s", sel$chains, sel$n_iter, sel$burn),
      `model choice: reads held out` = sprintf("%g%%", 100 * sel$holdout),
      `model choice: score, rule` = sprintf("%s, %s", sel$score %||% "", sel$rule %||% ""),
      `model choice: over-dispersion` = if (identical(sel$overdispersion, "data")) "from the data" else
        report_overdispersion(sel$overdispersion),
      `model choice: seed` = sel$seed),
    tarvex = format(utils::packageVersion("tarvex")),
    R = R.version.string,
    posterior = format(utils::packageVersion("posterior")),
    ggplot2 = format(utils::packageVersion("ggplot2")),
    platform = R.version$platform
  )
  tab <- data.frame(setting = names(rows), value = unname(rows))
  c("<section id=\"settings\"><h2>Settings and versions</h2>", html_table(tab), "</section>")
}

# ---- the tree -------------------------------------------------------------------

# The subclone tree of the fit (tarvex_tree()): its picture, the tree as
# text with the probabilities of its edges, and the clones' cell fractions.
# A warning of the tree (variants whose carrying sets cross it) is shown in
# the section, not raised.  NULL when the fit holds no tree.
report_tree_section <- function(fit, level = 0.9, picture = NULL) {
  warned <- character(0)
  tr <- tryCatch(withCallingHandlers(
    tarvex_tree(fit, level = level),
    warning = function(w) {
      warned <<- c(warned, cli::ansi_strip(conditionMessage(w)))
      invokeRestart("muffleWarning")
    }), tarvex_input_error = function(e) NULL)
  if (is.null(tr)) return(NULL)
  text <- cli::ansi_strip(utils::capture.output(print(tr)))
  lv <- level_label(level)
  cl <- tr$clones
  samples <- utils::head(unique(cl$sample), report_max_samples)
  nodes <- tr$tree$node[tr$tree$node != "root"]
  tab <- data.frame(node = nodes, stringsAsFactors = FALSE)
  for (t in samples) {
    r <- cl[cl$sample == t, , drop = FALSE]
    r <- r[match(nodes, r$node), , drop = FALSE]
    tab[[t]] <- sprintf("%.3f <span class=\"ci\">[%.3f, %.3f]</span>", r$mean,
                        r[[paste0("lower", lv)]], r[[paste0("upper", lv)]])
  }
  tab$node <- html_escape(tab$node)
  fig <- if (length(picture) && !is.na(picture) && file.exists(picture)) {
    sprintf("<figure><img alt=\"Subclone tree\" src=\"data:image/png;base64,%s\"></figure>",
            base64_encode(readBin(picture, "raw", file.size(picture))))
  }
  c("<section id=\"tree\"><h2>Tree</h2>",
    "<p>The consensus tree of the subclones over the kept draws: p is the share of draws in which a subclone hangs from the parent shown, and the variants of a node are those that first appear on it. An inferred ancestor carries the variants that all its descendants share without being a subclone of its own.</p>",
    if (length(warned)) sprintf("<p class=\"warn\">%s</p>", html_escape(warned)),
    fig,
    sprintf("<pre>%s</pre>", html_escape(paste(text, collapse = "\n"))),
    if (nrow(tab) && length(samples)) c(
      sprintf("<p>The cell fraction of every clone (the node with all its descendants) per sample, mean and %s%% interval%s:</p>",
              lv, if (length(samples) < length(unique(cl$sample))) "; clones.csv has every sample" else ""),
      html_table(tab, escape = FALSE, class = "num")),
    "</section>")
}

# ---- the pictures -----------------------------------------------------------------

# PNG files of the pictures, drawn into a temporary folder.
report_render_pictures <- function(parts, level) {
  dir <- tempfile("tarvex-report-")
  dir.create(dir)
  out <- character(0)
  if (!is.null(parts$fit)) {
    out <- write_fit_pictures(parts$fit, dir, level = level)
    names(out) <- sub("\\.png$", "", basename(out))
  }
  if (!is.null(parts$select)) {
    f <- file.path(dir, "select.png")
    write_png_atomic(f, function() plot(parts$select))
    out <- c(out, select = f)
  }
  out
}

report_pictures_section <- function(pictures) {
  if (!length(pictures)) return(NULL)
  order <- intersect(c("select", report_picture_types), names(pictures))
  order <- c(order, setdiff(names(pictures), order))
  figs <- vapply(order, function(k) {
    f <- pictures[[k]]
    cap <- report_picture_titles[k]
    if (is.na(cap)) cap <- k
    sprintf("<figure><img alt=\"%s\" src=\"data:image/png;base64,%s\"></figure>",
            html_escape(cap), base64_encode(readBin(f, "raw", file.size(f))))
  }, character(1))
  c("<section id=\"pictures\"><h2>Pictures</h2>", figs, "</section>")
}

# ---- the variant table ----------------------------------------------------------------

# Samples whose columns the variant table shows.
report_max_samples <- 12L

# The variants as data for the page's script: the columns (label, kind)
# and the rows (display text and sort value of every cell).
report_variants_section <- function(fit, level, variants_csv) {
  v <- tarvex_variants(fit, level = level)
  lv <- level_label(level)
  C <- fit$settings$C
  subs <- column_names(C)[-1L]
  cols <- list(list("row", "num", seq_len(nrow(v)), as.character(seq_len(nrow(v)))),
               list("variant", "key", v$key, v$key),
               list("carried by", "text", v$carrying_set, v$carrying_set))
  for (k in subs) {
    p <- v[[paste0("carry_prob_", k)]]
    cols[[length(cols) + 1L]] <- list(paste0("P(", k, ")"), "num", p, report_num(p, 2))
  }
  # Three columns per sample: a page of many samples shows the first ones.
  samples <- utils::head(fit$samples, report_max_samples)
  for (t in samples) {
    m <- v[[paste0("ccf_mean_", t)]]
    lo <- v[[paste0("ccf_lower", lv, "_", t)]]
    hi <- v[[paste0("ccf_upper", lv, "_", t)]]
    cols[[length(cols) + 1L]] <- list(paste0("CCF ", t), "num", m,
                                      sprintf("%s [%s, %s]", report_num(m, 2), report_num(lo, 2),
                                              report_num(hi, 2)))
    a <- v[[paste0("vaf_", t)]]
    cols[[length(cols) + 1L]] <- list(paste0("VAF ", t), "num", a, report_num(a, 2))
    dp <- v[[paste0("depth_", t)]]
    cols[[length(cols) + 1L]] <- list(paste0("depth ", t), "num", dp, report_num(dp, 0))
  }
  json <- report_table_json(cols, variants_csv)
  c("<section id=\"variants\"><h2>Variants</h2>",
    sprintf("<p>One row per variant, in the order of variants.csv: row k is its k-th variant%s. P(subclone) is the posterior probability that the subclone carries the variant; \"carried by\" lists those that carry it with probability above one half. CCF is the cancer cell fraction, the share of tumour cells that carry the variant (mean and %s%% interval); VAF the observed share of variant reads. Click a column's header to sort by it; type to filter.%s</p>",
            if (is.null(variants_csv)) "" else ", to which the key links", lv,
            if (length(samples) < length(fit$samples)) {
              sprintf(" The table shows the first %d of the %d samples; variants.csv has all.",
                      length(samples), length(fit$samples))
            } else ""),
    "<div class=\"tools\"><label>Filter <input id=\"vfilter\" type=\"search\" placeholder=\"key, chromosome, subclone...\" autocomplete=\"off\"></label> <span id=\"vcount\" aria-live=\"polite\"></span></div>",
    "<div class=\"scroll\"><table id=\"vtable\" class=\"num\"><thead></thead><tbody></tbody></table></div>",
    "<p class=\"more\"><button id=\"vmore\" type=\"button\" hidden>Show more rows</button></p>",
    sprintf("<script type=\"application/json\" id=\"vdata\">%s</script>", json),
    "</section>")
}

report_table_json <- function(cols, variants_csv) {
  n <- length(cols[[1]][[3]])
  sort_val <- function(x, kind) {
    if (kind %in% c("num")) {
      out <- ifelse(is.finite(x), format(x, digits = 15, scientific = FALSE, trim = TRUE), "null")
      gsub(" ", "", out)
    } else json_string(as.character(x))
  }
  header <- paste0("[", paste(vapply(cols, function(c) {
    sprintf("{\"label\":%s,\"kind\":%s}", json_string(c[[1]]), json_string(c[[2]]))
  }, character(1)), collapse = ","), "]")
  # One array per column: sort values and shown texts.
  vals <- vapply(cols, function(c) paste0("[", paste(sort_val(c[[3]], c[[2]]), collapse = ","), "]"), character(1))
  texts <- vapply(cols, function(c) paste0("[", paste(json_string(c[[4]]), collapse = ","), "]"), character(1))
  link <- if (is.null(variants_csv)) "null" else json_string(variants_csv)
  sprintf("{\"n\":%d,\"columns\":%s,\"values\":[%s],\"texts\":[%s],\"csv\":%s}",
          n, header, paste(vals, collapse = ","), paste(texts, collapse = ","), link)
}

# The style sheet and the script of the page, inlined into every report.
report_asset <- function(name) {
  f <- system.file("report", name, package = "tarvex", mustWork = TRUE)
  readLines(f, encoding = "UTF-8", warn = FALSE)
}

# `path` as seen from the folder `from`: relative when both are under a
# common folder, else absolute as a file: URL.
report_relative_path <- function(path, from) {
  a <- strsplit(normalizePath(path, mustWork = FALSE), "/", fixed = TRUE)[[1]]
  b <- strsplit(normalizePath(from, mustWork = FALSE), "/", fixed = TRUE)[[1]]
  k <- 0L
  while (k < min(length(a), length(b)) && a[k + 1L] == b[k + 1L]) k <- k + 1L
  if (k <= 1L) return(paste0("file://", paste(a, collapse = "/")))
  paste(c(rep("..", length(b) - k), a[-seq_len(k)]), collapse = "/")
}

# ---- small writers ------------------------------------------------------------------------

report_num <- function(x, digits) {
  ifelse(is.na(x), "", formatC(x, format = "f", digits = digits))
}

html_escape <- function(x) {
  x <- gsub("&", "&amp;", as.character(x), fixed = TRUE)
  x <- gsub("<", "&lt;", x, fixed = TRUE)
  x <- gsub(">", "&gt;", x, fixed = TRUE)
  x <- gsub("\"", "&quot;", x, fixed = TRUE)
  gsub("'", "&#39;", x, fixed = TRUE)
}

# A data frame as an HTML table; `escape = FALSE` for cells that hold
# markup already.
html_table <- function(d, escape = TRUE, class = NULL, row_class = NULL) {
  cell <- function(x) if (escape) html_escape(x) else as.character(x)
  head <- paste0("<tr>", paste0("<th>", html_escape(names(d)), "</th>", collapse = ""), "</tr>")
  body <- if (nrow(d)) {
    cells <- do.call(paste0, lapply(d, function(col) paste0("<td>", cell(col), "</td>")))
    rc <- if (is.null(row_class)) "" else ifelse(nzchar(row_class), sprintf(" class=\"%s\"", row_class), "")
    paste0("<tr", rc, ">", cells, "</tr>")
  }
  c("<div class=\"scroll\">",
    sprintf("<table%s><thead>%s</thead><tbody>", if (is.null(class)) "" else sprintf(" class=\"%s\"", class), head),
    body, "</tbody></table></div>")
}

# A JSON string literal that cannot end the <script> element it sits in.
json_string <- function(x) {
  x <- as.character(x)
  x[is.na(x)] <- ""
  x <- gsub("\\", "\\\\", x, fixed = TRUE)
  x <- gsub("\"", "\\\"", x, fixed = TRUE)
  x <- gsub("\n", "\\n", x, fixed = TRUE)
  x <- gsub("\r", "\\r", x, fixed = TRUE)
  x <- gsub("\t", "\\t", x, fixed = TRUE)
  x <- gsub("<", "\\u003c", x, fixed = TRUE)
  x <- gsub(">", "\\u003e", x, fixed = TRUE)
  x <- gsub("&", "\\u0026", x, fixed = TRUE)
  x <- gsub("\u2028", "\\u2028", x, fixed = TRUE)
  x <- gsub("\u2029", "\\u2029", x, fixed = TRUE)
  paste0("\"", x, "\"")
}

# Base64 (RFC 4648, with padding) of a raw vector.
base64_encode <- function(x) {
  alphabet <- c(LETTERS, letters, 0:9, "+", "/")
  x <- as.integer(x)
  n <- length(x)
  if (!n) return("")
  pad <- (3L - n %% 3L) %% 3L
  m <- matrix(c(x, integer(pad)), nrow = 3L)
  v <- m[1L, ] * 65536L + m[2L, ] * 256L + m[3L, ]
  idx <- rbind(v %/% 262144L, (v %/% 4096L) %% 64L, (v %/% 64L) %% 64L, v %% 64L)
  out <- alphabet[as.vector(idx) + 1L]
  if (pad) out[length(out) - seq_len(pad) + 1L] <- "="
  paste(out, collapse = "")
}
