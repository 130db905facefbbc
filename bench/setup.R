# setup.R: what every benchmark script does first.  A script runs it with
#
#   source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE),
#                                                     value = TRUE)[1])), "setup.R"))
#
# and then has its options (`args`, `opt()`, `flag()`), its own folder
# (`bench_dir`) and the repository's root (`root`), and the package loaded
# from the repository's private library .lib/ when there is one (from R's
# library path otherwise), so it runs from the root or from anywhere.

args <- commandArgs(trailingOnly = TRUE)

# The value after --key: a number when the default is one, the text as it
# stands when the default is text; the default when --key is not given.
opt <- function(key, default) {
  i <- match(paste0("--", key), args)
  if (is.na(i)) return(default)
  if (is.character(default)) args[[i + 1L]] else as.numeric(args[[i + 1L]])
}

# Whether --key is given.
flag <- function(key) paste0("--", key) %in% args

bench_dir <- normalizePath(dirname(sub("^--file=", "",
                                       grep("^--file=", commandArgs(FALSE), value = TRUE)[1])))
root <- dirname(bench_dir)
private_lib <- file.path(root, ".lib")
if (dir.exists(private_lib)) .libPaths(c(private_lib, .libPaths()))
suppressPackageStartupMessages(library(tarvex))

# The data set of tarvex_demo() (its proportions, depth and seed) at S loci.
demo_sim <- function(S) {
  f <- formals(tarvex_demo)
  w <- eval(f$w)
  simulate_tarvex(S = S, T = nrow(w), C = ncol(w), w = w, phi = f$phi, seed = f$seed)
}

# A simulated data set (S loci, T samples, C columns, simulate_tarvex()'s
# seed `seed`) and a chain state 50 sweeps from its start, the generator
# seeded with `seed`.
burnt_in <- function(S, T, C, seed) {
  sim <- simulate_tarvex(S = S, T = T, C = C, seed = seed, phi = 100)
  d <- tarvex:::as_tarvex_data(sim)
  set.seed(seed)
  list(sim = sim, data = d, state = tarvex:::native_sweeps(tarvex_init(d, C = C), d, 50))
}
