# Small internal helpers.

`%||%` <- function(a, b) if (is.null(a)) b else a

# All orderings of 1..k, one per row, in lexicographic order.
permutations <- function(k) {
  if (k <= 1L) return(matrix(seq_len(k), nrow = 1L))
  sub <- permutations(k - 1L)
  do.call(rbind, lapply(seq_len(k), function(first) {
    rest <- setdiff(seq_len(k), first)
    unname(cbind(first, matrix(rest[sub], nrow = nrow(sub))))
  }))
}
