#' Distance between two genotype matrices, whatever the order of subclones
#'
#' Counts the (locus, subclone) cells in which two variant-copy matrices
#' disagree, minimised over every ordering of the subclone columns.  The
#' background column (column 1) is not compared.  The subclones of a fitted
#' model carry no fixed labels, so this is the way to compare a fit with a
#' known truth or two fits with each other.
#'
#' The count under an ordering is a sum of the mismatches of its pairs of
#' subclones, so the best ordering is a linear assignment.  Up to 8
#' subclones every ordering is counted; beyond, the assignment is solved
#' exactly (by shortest augmenting paths), which gives the same minimum and
#' the same ordering (the first best one) without listing the orderings.
#'
#' @param Z1,Z2 Matrices of whole numbers with the same dimensions, loci in
#'   rows and columns as in the model: column 1 the background, columns 2 to
#'   `C` the subclones.
#' @return The smallest number of mismatching cells (a double), with the
#'   attribute `matching`: for each subclone j of `Z2`, the subclone of `Z1`
#'   that it is paired with in a best ordering (the first one in
#'   lexicographic order when several are best), so that
#'   `Z1[, c(1, 1 + matching)]` is `Z1` relabelled to match `Z2`.
#' @examples
#' Z <- cbind(2, c(0, 1, 1, 2), c(1, 1, 0, 0))
#' genotype_distance(Z[, c(1, 3, 2)], Z)
#' @export
genotype_distance <- function(Z1, Z2) {
  call <- rlang::current_env()
  Z1 <- check_count_matrix(Z1, "Z1", call)
  Z2 <- check_count_matrix(Z2, "Z2", call)
  check_same_dim(Z2, Z1, "Z2", "Z1", call)
  if (ncol(Z1) < 1L) input_error("Z1", "must have at least the background column.", call)
  K <- ncol(Z1) - 1L
  if (any(Z1 > .Machine$integer.max) || any(Z2 > .Machine$integer.max)) {
    input_error("Z1", "holds values too large for integers.", call)
  }
  if (K <= 8L) {
    perm <- permutations(K)
    each <- native_sum_Z(Z1, Z2, perm, each = TRUE)
    best <- native_sum_Z(Z1, Z2, perm)
    return(structure(best, matching = perm[which(each == best)[1], ]))
  }
  matching <- solve_assignment(mismatch_counts(Z1, Z2))
  structure(native_sum_Z(Z1, Z2, matrix(matching, nrow = 1L)), matching = matching)
}

# cost[j, i]: the number of loci at which subclone j of Z2 and subclone i of
# Z1 differ, the cost of pairing them.
mismatch_counts <- function(Z1, Z2) {
  K <- ncol(Z1) - 1L
  cost <- matrix(0, K, K)
  for (j in seq_len(K)) for (i in seq_len(K)) {
    cost[j, i] <- sum(Z1[, i + 1L] != Z2[, j + 1L])
  }
  cost
}
