# A burn-in that adapts (tarvex_sample(burn = "adapt")).
#
# The chains run the first `refine` sweeps and the locus search as usual,
# then windows of `adapt$window` sweeps.  After every window the draws of
# the proportions in that window, every chain's subclones given the labels
# of chain 1 (tarvex_align()), are checked: when the largest R-hat of the
# proportions across chains is below `adapt$rhat` and their smallest bulk
# ESS is at least `adapt$ess` per chain, the burn-in ends there; otherwise
# the next window runs, up to `adapt$max` sweeps of burn-in in all, the
# `refine` sweeps included.  A fit with no subclone has no proportion that
# moves, and its burn-in ends after the first window.  Then
# the `n_iter` kept sweeps run from where the burn-in stopped.
#
# The windows end at fixed sweep numbers and the test reads the chains'
# own draws only, so where the burn-in ends is decided by `seed` alone: the
# fit is the same, bit for bit, under every `future` plan, and it equals a
# fit with the fixed `burn` at which the adaptive burn-in stopped.

adapt_defaults <- list(rhat = 1.01, ess = 100, window = 500L, max = 20000L)

check_adapt <- function(adapt, call) {
  if (!is.list(adapt) || (length(adapt) && (is.null(names(adapt)) ||
                                            !all(names(adapt) %in% names(adapt_defaults))))) {
    input_error("adapt", "must be a list with some of `rhat`, `ess`, `window`, `max`.", call)
  }
  a <- utils::modifyList(adapt_defaults, adapt)
  a$rhat <- check_positive(a$rhat, "adapt$rhat", call = call)
  if (a$rhat <= 1) input_error("adapt", "`rhat` must be above 1.", call)
  a$ess <- check_positive(a$ess, "adapt$ess", call = call)
  a$window <- check_whole(a$window, "adapt$window", min = 4, call = call)
  a$max <- check_whole(a$max, "adapt$max", min = 1, call = call)
  a
}

# The check of one window: the largest R-hat and the smallest bulk ESS of
# the proportions over the aligned chains.
window_check <- function(cps, job) {
  fits <- lapply(cps, chain_fit, job = job)
  p <- pool_chains(fits)
  cv <- p$convergence[startsWith(p$convergence$variable, "w["), , drop = FALSE]
  r <- cv$rhat[!is.na(cv$rhat)]
  e <- cv$ess_bulk[!is.na(cv$ess_bulk)]
  c(rhat = if (length(r)) max(r) else NA_real_, ess = if (length(e)) min(e) else NA_real_)
}

# A record ready for the next stretch of its chain: its state and generator
# kept, its sweep count and kept draws reset.
restart_record <- function(cp) {
  # The sweeps run so far move into the offset, so that the moves between
  # chunks fall on the sweeps of one long run.
  cp$offset <- (cp$offset %||% 0L) + cp$sweeps
  cp$sweeps <- 0L
  cp$rec <- NULL
  cp$final_test <- NULL
  cp$lpd <- NULL
  cp
}

# Runs the chains of `start` with an adaptive burn-in, then the kept
# sweeps, and returns the pooled fit with `burn_in`, one row per window.
adaptive_chains <- function(job0, start, adapt, settings, progress) {
  n_iter <- job0$n_iter
  thin <- job0$thin
  refine <- job0$refine
  K <- length(start)
  total <- K * (adapt$max + n_iter)
  with_chain_progress(progress, total, 0, function(p) {
    say <- function(text, amount = 0) if (is.function(p)) p(message = text, amount = amount)
    cps <- start
    done <- 0L
    trace <- NULL
    converged <- FALSE
    while (!converged && done < adapt$max) {
      first <- done == 0L && refine > 0L
      # At most `max` sweeps in all, the first `refine` of them included.
      # (one sweep of window even when `refine` takes the whole maximum).
      w <- max(1L, min(adapt$window, adapt$max - done - if (first) refine else 0L))
      job <- utils::modifyList(job0, list(n_iter = w, burn = if (first) refine else 0L,
                                          thin = 1L, refine = if (first) refine else 0L))
      cps <- run_chains(lapply(cps, restart_record), job, progress = p)
      done <- done + w + if (first) refine else 0L
      chk <- window_check(cps, job)
      # With no subclone no proportion moves: there is nothing to wait for.
      converged <- start[[1]]$C == 1L ||
        isTRUE(chk[["rhat"]] < adapt$rhat && chk[["ess"]] >= adapt$ess * K)
      trace <- rbind(trace, data.frame(sweeps = done, max_rhat_w = chk[["rhat"]],
                                       min_ess_bulk_w = chk[["ess"]], converged = converged))
      say(sprintf("burn-in: %d sweeps, R-hat %.3f, bulk ESS %.0f (target R-hat < %.3f, ESS >= %.0f; at most %d)%s",
                  done, chk[["rhat"]], chk[["ess"]], adapt$rhat, adapt$ess * K, adapt$max,
                  if (converged) ": reached" else if (done >= adapt$max) ": not reached" else ""))
    }
    # The bar counts the maximum burn-in; skip what was not needed.
    if (done < adapt$max) say("burn-in done; kept sweeps", amount = K * (adapt$max - done))
    job <- utils::modifyList(job0, list(n_iter = n_iter, burn = 0L, thin = thin, refine = 0L))
    cps <- run_chains(lapply(cps, restart_record), job, progress = p)
    # The fits count their sweeps from the start of the chain.
    job$burn <- done
    settings$burn <- done
    box <- chain_box(cps)
    rm(cps)
    fit <- fit_chains(box, job, settings)
    fit$dispersion <- dispersion_check(fit)
    fit$burn_in <- trace
    fit
  })
}
