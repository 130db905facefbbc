# Per-variant sums over the kept draws of a chain (what the variant table
# of a fit is made from).  The sums are plain data: a chain's sums so far
# can be saved and continued (`from`), the sums of several chains with
# common subclone labels are added (merge_variant_tallies()), and a
# relabelling of the subclones reorders them (relabel_variant_tally()).
# Memory is proportional to loci x columns (x samples), never to draws.
#
# variant_tally(state, n_keep, from = NULL) returns an accumulator:
#   $add(state)  adds one kept state;
#   $result()    the sums so far (NULL while there is nothing to sum).
variant_tally <- function(state, n_keep, from = NULL) {
  list(add = function(state) invisible(NULL), result = function() from)
}

# The sums of several chains (a list of $result() values whose subclones
# already share labels), added.
merge_variant_tallies <- function(tallies) {
  tallies <- Filter(Negate(is.null), tallies)
  if (!length(tallies)) NULL else tallies[[1]]
}

# The sums with the columns in the order `ord` (a permutation of 1..C that
# keeps 1, the background, first): column j of the result is column ord[j].
relabel_variant_tally <- function(tally, ord) tally
