#' Convergence checks of a fit or a model choice
#'
#' The checks that decide whether the chains of a fit can be trusted: for
#' every subclone proportion `w[t,c]`, R-hat over the chains (the rank-
#' normalised split R-hat of the `posterior` package, so defined for one
#' chain too) and the bulk and tail effective sample sizes.  A proportion
#' fails when its R-hat is above 1.01 or either effective sample size is
#' below 100 per chain, the thresholds in common use for Markov chain Monte
#' Carlo.  [tarvex_sample()] and [tarvex_select()] warn with a condition of
#' class `"tarvex_convergence_warning"` when a check fails.
#'
#' @param x A fit from [tarvex_sample()] or a model choice from
#'   [tarvex_select()].
#' @return A data frame with one row per proportion: `variable`, `rhat`,
#'   `ess_bulk`, `ess_tail` and `problem` (empty when the checks pass, else
#'   what failed).  For a model choice, one block per candidate with its
#'   number of columns `C` first, and, when the choice refitted the
#'   recommended `C` on all reads, the rows of that fit with `C` = `"fit"`.
#'   Proportions that do not move (the background of a fit with no
#'   subclone) have `NA` checks and no problem; those that move but have too
#'   few draws per chain to form a check fail.
#' @examples
#' sim <- simulate_tarvex(S = 30, T = 2, C = 3, seed = 1)
#' fit <- suppressWarnings(tarvex_sample(sim, C = 3, n_iter = 40, burn = 20,
#'                         seed = 2, chains = 2, progress = FALSE))
#' tarvex_diagnostics(fit)
#' @export
tarvex_diagnostics <- function(x) {
  if (inherits(x, "tarvex_fit")) {
    return(x$diagnostics %||% fit_diagnostics(x$draws))
  }
  if (inherits(x, "tarvex_select")) {
    d <- do.call(rbind, lapply(names(x$draws), function(k) {
      data.frame(C = k, fit_diagnostics(x$draws[[k]]), stringsAsFactors = FALSE)
    }))
    if (!is.null(x$fit)) {
      d <- rbind(d, data.frame(C = "fit", tarvex_diagnostics(x$fit), stringsAsFactors = FALSE))
    }
    rownames(d) <- NULL
    return(d)
  }
  input_error("x", "must be a fit from `tarvex_sample()` or a result of `tarvex_select()`.",
              rlang::current_env())
}

# Thresholds of the checks.
rhat_limit <- 1.01
ess_per_chain <- 100

# The checks of the proportions of a draws array (chains as its chain axis).
fit_diagnostics <- function(draws) {
  vars <- posterior::variables(draws)
  w <- vars[startsWith(vars, "w[")]
  K <- posterior::nchains(draws)
  sm <- summarise_draws_quietly(posterior::subset_draws(draws, variable = w),
                                "rhat", "ess_bulk", "ess_tail")
  rhat <- as.numeric(sm$rhat)
  eb <- as.numeric(sm$ess_bulk)
  et <- as.numeric(sm$ess_tail)
  need <- ess_per_chain * K
  problem <- character(length(w))
  add <- function(hit, text) {
    hit[is.na(hit)] <- FALSE
    problem[hit] <<- ifelse(nzchar(problem[hit]), paste0(problem[hit], "; ", text[hit]), text[hit])
  }
  # A proportion that moves but whose checks cannot be formed (too few
  # draws per chain) has not passed them.
  moves <- vapply(w, function(v) {
    x <- as.numeric(posterior::extract_variable(draws, v))
    length(x) > 0L && any(x != x[1])
  }, logical(1))
  add(moves & (is.na(rhat) | is.na(eb) | is.na(et)),
      rep("too few draws per chain to check", length(w)))
  add(rhat > rhat_limit, sprintf("R-hat %.3f > %.2f", rhat, rhat_limit))
  add(eb < need, sprintf("bulk ESS %.0f < %d", eb, need))
  add(et < need, sprintf("tail ESS %.0f < %d", et, need))
  data.frame(variable = as.character(sm$variable), rhat = rhat, ess_bulk = eb,
             ess_tail = et, problem = problem, stringsAsFactors = FALSE)
}

# Warns when some checks failed, naming the worst quantities and what to try.
warn_convergence <- function(diag, what = "fit") {
  bad <- diag[nzchar(diag$problem), , drop = FALSE]
  if (!nrow(bad)) return(invisible(FALSE))
  # worst first: the largest R-hat, then the smallest ESS
  ess <- pmin(bad$ess_bulk, bad$ess_tail)
  o <- order(-ifelse(is.na(bad$rhat), 0, bad$rhat), ess)
  bad <- bad[o, , drop = FALSE]
  top <- utils::head(bad, 3L)
  where <- if (!is.null(top$C)) paste0(" at C = ", top$C) else ""
  lines <- sprintf("%s%s: %s", top$variable, where, top$problem)
  cli::cli_warn(c(
    sprintf("The chains of the %s have not converged: %d of %d proportions fail the checks; the worst:",
            what, nrow(bad), nrow(diag)),
    stats::setNames(lines, rep("*", length(lines))),
    i = "Run more sweeps (`n_iter`) and a longer burn-in (`burn`); `tarvex_diagnostics()` lists every check."
  ), class = "tarvex_convergence_warning")
  invisible(TRUE)
}

# The checks of a model choice beyond those of each candidate's chains: a
# recommended C at the edge of the range tried, chains of a candidate whose
# held-out scores are far apart, and R-hat at the recommended C.  Returns
# the messages (empty when all is well).
select_problems <- function(sel) {
  C <- sel$settings$C
  rec <- sel$recommended
  out <- character(0)
  if (length(C) > 1L && rec == max(C)) {
    out <- c(out, sprintf("The recommended C = %d is the largest tried: try larger C too.", rec))
  }
  if (length(C) > 1L && rec == min(C) && rec > 1L) {
    out <- c(out, sprintf("The recommended C = %d is the smallest tried: try smaller C too.", rec))
  }
  skipped <- forward_skipped(sel)
  if (length(skipped)) {
    out <- c(out, sprintf(paste("C = %d scores higher than the recommended C = %d by more than one standard",
                                "error of the difference, though the step to C = %d gains less than its own",
                                "error: the chains of the candidates between them may have missed their mode;",
                                "run longer chains."),
                          skipped[1], rec, skipped[2]))
  }
  far <- select_disagreement(sel)
  if (length(far)) {
    out <- c(out, sprintf("The chains of C = %s disagree: their held-out scores are far apart (%s); run longer chains.",
                          paste(far$C, collapse = ", "),
                          paste(sprintf("C = %d: %.1f to %.1f", far$C, far$lo, far$hi), collapse = "; ")))
  }
  r <- sel$by_C$max_rhat_w[sel$by_C$C == rec]
  if (length(r) && !is.na(r) && r > rhat_limit) {
    out <- c(out, sprintf("The largest R-hat of the proportions at the recommended C = %d is %.3f (> %.2f): run more sweeps and a longer burn-in.",
                          rec, r, rhat_limit))
  }
  out
}

# Under rule "forward": the best-scoring candidate and the candidate after
# the recommended one, when the best is larger than the recommended C and
# beats it by more than one standard error (the step after the recommended C
# fell short, yet a larger C is clearly better: the chains of the candidate
# in between may have missed its mode); NULL otherwise.
forward_skipped <- function(sel) {
  if (!identical(sel$settings$rule, "forward")) return(NULL)
  b <- sel$by_C
  kind <- score_kind(sel$settings$score, sel$overdispersion)
  sc <- b[[paste0("lpd_", kind)]]
  if (is.null(sc) || nrow(b) < 2L) return(NULL)
  i <- match(sel$recommended, b$C)
  best <- which.max(sc)
  diff <- b[[paste0("lpd_", kind, "_diff")]][i]
  dse <- b[[paste0("lpd_", kind, "_diff_se")]][i]
  if (best <= i || !isTRUE(diff < -dse)) return(NULL)
  c(b$C[best], b$C[i + 1L])
}

# Candidates whose chains' held-out scores are far apart: further than the
# spread that the chains' own Monte Carlo error allows (four standard
# errors of the difference) and by more than one unit of log-likelihood.
select_disagreement <- function(sel) {
  if (sel$settings$chains < 2L) return(NULL)
  rows <- lapply(names(sel$draws), function(k) {
    d <- sel$draws[[k]]
    m <- posterior::extract_variable_matrix(d, "loglik_test")
    means <- colMeans(m)
    se <- vapply(seq_len(ncol(m)), function(j) {
      x <- m[, j]
      if (length(unique(x)) < 2L) return(0)
      suppressWarnings(posterior::mcse_mean(x))
    }, 0)
    se[!is.finite(se)] <- 0
    gap <- max(means) - min(means)
    lim <- 4 * sqrt(se[which.max(means)]^2 + se[which.min(means)]^2)
    if (isTRUE(is.finite(gap) && gap > max(1, lim))) {
      data.frame(C = as.integer(k), lo = min(means), hi = max(means))
    }
  })
  do.call(rbind, rows)
}

warn_select <- function(sel) {
  msgs <- select_problems(sel)
  if (length(msgs)) {
    cli::cli_warn(c("The model choice may not be reliable:",
                    stats::setNames(msgs, rep("*", length(msgs)))),
                  class = "tarvex_convergence_warning")
  }
  if (!is.null(sel$fit)) warn_convergence(sel$fit$diagnostics, "final fit")
  if (!is.null(sel$fit$dispersion)) warn_dispersion(sel$fit$dispersion, "final fit")
  invisible(length(msgs) > 0L)
}
