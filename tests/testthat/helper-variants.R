# Fixtures and by-definition transcriptions for the tests of the variant
# table, the summaries and the pictures.

# `n` consecutive states of a chain on `data` (one sweep apart).
chain_states <- function(data, C, n, seed = 1, burn = 50) {
  set.seed(seed)
  d <- tarvex:::as_tarvex_data(data)
  st <- tarvex:::native_sweeps(tarvex_init(d, C = C), d, burn)
  out <- vector("list", n)
  for (i in seq_len(n)) out[[i]] <- st <- tarvex:::native_sweeps(st, d, 1L)
  out
}

# The sums of a tally over a list of states.
tally_of <- function(states, from = NULL) {
  vt <- tarvex:::variant_tally(states[[1]], length(states), from = from)
  for (st in states) vt$add(st)
  vt$result()
}

# Cancer cell fraction of every locus and sample in one state, cell by cell.
ccf_by_definition <- function(st) {
  out <- matrix(NA_real_, st$S, st$T)
  for (s in seq_len(st$S)) for (t in seq_len(st$T)) {
    sub <- 2:st$C
    out[s, t] <- sum(st$w[t, sub] * (st$Z[s, sub] > 0)) / sum(st$w[t, sub])
  }
  out
}

# Log-likelihood of every locus's counts in one state, constants included.
locus_loglik_by_definition <- function(st, d) {
  vapply(seq_len(st$S), function(s) {
    sum(vapply(seq_len(st$T), function(t) {
      lam <- st$phi[t] * st$M[s, t] * d$depth_scale[s, t] * 0.5
      stats::dpois(d$N[s, t], lam, log = TRUE) +
        stats::dbinom(d$n[s, t], d$N[s, t], st$p[s, t], log = TRUE)
    }, 0))
  }, 0)
}

# Carrying-set code of every locus in one state.
set_code <- function(st) drop((st$Z[, -1, drop = FALSE] > 0) %*% 2^(seq_len(st$C - 1) - 1))

# The inverse-distribution quantile of a weighted sample.
weighted_quantile <- function(x, wt, prob) {
  o <- order(x)
  x <- x[o]
  cw <- cumsum(wt[o])
  x[which(cw >= prob * sum(wt))[1]]
}

# A fit of `S` variants in `T` samples, short: for pictures and tables.
quick_fit <- function(S, T, C = 3, n_iter = 6, seed = 1, keys = FALSE) {
  sim <- simulate_tarvex(S = S, T = T, C = C, seed = seed, phi = 80)
  if (keys) {
    chrom <- c(paste0("chr", 1:22), "chrX")[(seq_len(S) - 1) %% 23 + 1]
    pos <- 1000L * seq_len(S)
    key <- sprintf("%s:%d:A:T", chrom, pos)
    rownames(sim$N) <- rownames(sim$n) <- key
  }
  # one short chain, on as few loci as the picture needs: not converged by
  # design, so the convergence warning is not what these fits are about
  fit <- withCallingHandlers(
    tarvex_sample(sim, C = C, n_iter = n_iter, burn = 2, seed = seed, progress = FALSE,
                  chains = 1, force = TRUE),
    tarvex_convergence_warning = function(w) invokeRestart("muffleWarning")
  )
  if (keys) {
    fit$data$variants <- data.frame(chrom = chrom, pos = pos, id = ".", ref = "A", alt = "T",
                                    filter = "PASS", type = "snv", key = key,
                                    stringsAsFactors = FALSE)
  }
  fit
}

# Two fits of the same data as one fit of two chains: the draws bound along
# the chain dimension and the per-variant sums added.
two_chain_fit <- function(f1, f2) {
  f1$draws <- posterior::bind_draws(f1$draws, f2$draws, along = "chain")
  f1$variant_tally <- tarvex:::merge_variant_tallies(list(f1$variant_tally, f2$variant_tally))
  f1
}
