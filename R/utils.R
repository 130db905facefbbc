# Small internal helpers.

`%||%` <- function(a, b) if (is.null(a)) b else a

# "1 sample", "3 samples", "1 locus", "2 loci": a count with its noun.
counted <- function(n, noun, plural = paste0(noun, "s")) {
  sprintf("%d %s", n, if (n == 1L) noun else plural)
}

# posterior::summarise_draws() of short or nearly independent chains caps
# their ESS and warns about it once per quantity and chain piece, dozens of
# times per fit; the capped value is what is reported, and the fit's own
# convergence check speaks about the ESS, so those warnings are muffled.
summarise_draws_quietly <- function(...) {
  withCallingHandlers(
    posterior::summarise_draws(...),
    warning = function(w) {
      if (grepl("ESS has been capped", conditionMessage(w), fixed = TRUE)) {
        invokeRestart("muffleWarning")
      }
    }
  )
}

# All orderings of 1..k, one per row, in lexicographic order.
permutations <- function(k) {
  if (k <= 1L) return(matrix(seq_len(k), nrow = 1L))
  sub <- permutations(k - 1L)
  do.call(rbind, lapply(seq_len(k), function(first) {
    rest <- setdiff(seq_len(k), first)
    unname(cbind(first, matrix(rest[sub], nrow = nrow(sub))))
  }))
}

# The name of an input file for messages and titles: its base name, or the
# whole path of a device, a pipe or a process substitution (/dev/fd/63),
# whose base name says nothing.
input_label <- function(path) {
  if (startsWith(path, "/dev/") || startsWith(path, "/proc/")) path else basename(path)
}
