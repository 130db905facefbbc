# large_branches.R: the model choice's scores take R's lbeta() and lgamma()
# on large arguments from a transcription of R's own branch for them
# (src/eval/heldout_scores.cpp), so that threads can form them; here the
# transcription against R's functions, bit for bit, on 10^8 random pairs
# and the edges of the branches.
#
#   R_LIBS=.lib Rscript validation/large_branches.R [millions]   # default 100
#
# The arguments: read counts plus kappa p as the allele terms make them
# (10 to 10^4), uniform on the log scale from 10 to 10^12, and near the
# branches' own limits (10, 4934720, 94906265.6, 10^17).
suppressMessages(library(tarvex))
args <- commandArgs(trailingOnly = TRUE)
millions <- if (length(args)) as.numeric(args[[1]]) else 100
probe <- function(x, y) .Call("tarvex_large_branches", as.double(x), as.double(y), PACKAGE = "tarvex")
bits_differ <- function(a, b) sum(colSums(matrix(writeBin(a, raw()) != writeBin(b, raw()), 8)) > 0)
set.seed(20261224)
classes <- list(
  counts = function(n) 10 + c(rpois(n / 2, 40), rgamma(n / 2, 2, 0.01)) + runif(n) * 999,
  log_uniform = function(n) 10^runif(n, 1, 12),
  near_limits = function(n) sample(c(10, 4934720, 94906265.62425156, 1e17), n, TRUE) *
    (1 + sample(c(-1, 1), n, TRUE) * 2^-runif(n, 20, 52)))
rows <- list()
chunk <- 1e6
for (cl in names(classes)) {
  n_total <- if (cl == "near_limits") max(1, millions / 10) * 1e6 else millions / 2 * 1e6
  bad_b <- bad_g <- done_b <- done_g <- 0
  for (k in seq_len(ceiling(n_total / chunk))) {
    x <- classes[[cl]](chunk)
    y <- classes[[sample(names(classes), 1)]](chunk)
    got <- probe(x, y)
    b <- x >= 10 & y >= 10
    g <- x > 10 & x <= 2.5327372760800758e305
    bad_b <- bad_b + bits_differ(got$lbeta[b], lbeta(x[b], y[b]))
    bad_g <- bad_g + bits_differ(got$lgamma[g], lgamma(x[g]))
    done_b <- done_b + sum(b)
    done_g <- done_g + sum(g)
  }
  rows[[cl]] <- data.frame(class = cl, lbeta_pairs = done_b, lbeta_mismatches = bad_b,
                           lgamma_arguments = done_g, lgamma_mismatches = bad_g)
}
tab <- do.call(rbind, rows)
print(tab, row.names = FALSE)
cat(sprintf("%s, %s\n", R.version.string, utils::sessionInfo()$running))
if (any(tab$lbeta_mismatches > 0 | tab$lgamma_mismatches > 0)) {
  cat("the transcription differs from R's functions\n")
  quit(status = 1)
}
cat("every value identical\n")
