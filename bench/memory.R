# Memory of one call of a chain entry point, and how it grows with the
# dimensions.
#
#   R_LIBS=.lib Rscript bench/memory.R [entry]  the grid below, a table and a fit
#   source("bench/memory.R"); memory_of_call(S, T, C, Q, entry)
#                                               bytes of one call (from R)
#
# One call is measured in a fresh R process (Rscript bench/memory.R --one
# ...) with bench/heap_counter.c preloaded, which counts the bytes of heap
# memory in use and their peak.  The figure is the peak during the call less
# the use just before it: the memory of the whole call, that is .C's copies
# of the arrays, the list that .C returns and the library's scratch memory
# together, exact to the byte (R's allocations of its own pages included).
# Run from the project's root.
#
# The held entry points are the default: in the per-draw ones every draw
# makes R write its generator state back as a new vector of 626 ints, and
# that garbage piles up until R's next collection, so their peak is R's
# collection threshold (about 60 MB on a fresh R) whatever the dimensions.
# The library's own memory is the same in both.

heap_counter_so <- function() {
  dir <- file.path(tempdir(), "heap-counter")
  so <- file.path(dir, "heap_counter.so")
  if (!file.exists(so)) {
    dir.create(dir, showWarnings = FALSE)
    file.copy(file.path("bench", "heap_counter.c"), dir)
    r <- file.path(R.home("bin"), "R")
    system2(r, c("CMD", "SHLIB", "-o", shQuote(so),
                 shQuote(file.path(dir, "heap_counter.c"))),
            stdout = FALSE, stderr = FALSE)
    if (!file.exists(so)) stop("bench/heap_counter.c did not build")
  }
  so
}

memory_of_call <- function(S, T, C, Q = 4, entry = "fn_CNV_MCMC_1_held",
                           n_iter = 1) {
  so <- heap_counter_so()
  rscript <- file.path(R.home("bin"), "Rscript")
  out <- system2(rscript, c("bench/memory.R", "--one", S, T, C, Q, entry,
                            n_iter, shQuote(so)),
                 env = paste0("LD_PRELOAD=", shQuote(so)), stdout = TRUE)
  as.numeric(tail(out, 1))
}

# The grid: S, T and C varied apart, so that a term in S * T * C (a scratch
# array over all cells and columns) would stand out from S * T and S * C.
memory_grid <- function(entry = "fn_CNV_MCMC_1_held") {
  grid <- rbind(expand.grid(S = c(1000, 2000, 4000), T = 4, C = 4),
                expand.grid(S = 2000, T = c(2, 8), C = 4),
                expand.grid(S = 2000, T = 4, C = c(2, 8)))
  grid$bytes <- mapply(memory_of_call, grid$S, grid$T, grid$C,
                       MoreArgs = list(entry = entry))
  grid$ST <- grid$S * grid$T
  grid$SC <- grid$S * grid$C
  grid$STC <- grid$S * grid$T * grid$C
  grid$bytes_per_cell <- grid$bytes / (grid$ST + grid$SC)
  grid
}

# The memory of one call of `entry` on a random state, in bytes; runs in the
# process that has the counter preloaded.
memory_one <- function(S, T, C, Q, entry, n_iter, so) {
  for (f in c("helper-replay-derived.R", "helper-state.R", "helper-prior.R", "helper-sampler.R"))
    sys.source(file.path("tests", "testthat", f), envir = globalenv())
  suppressPackageStartupMessages(library(tarvex))
  dyn.load(so)
  read <- function() {
    h <- .C("heap_counter_read", numeric(3))[[1]]
    c(now = h[1], top = h[2])
  }
  set.seed(1)
  st <- random_state(S = S, T = T, C = C, Q = Q)
  h <- prior_hyper(Q)
  invisible(gc())
  before <- read()[["now"]]
  .C("heap_counter_reset")
  sampler_call(entry, st, st, h, n_iter)
  read()[["top"]] - before
}

if (sys.nframe() == 0L) {
  args <- commandArgs(trailingOnly = TRUE)
  if (length(args) && args[[1]] == "--one") {
    a <- args[-1]
    cat(memory_one(as.integer(a[1]), as.integer(a[2]), as.integer(a[3]),
                   as.integer(a[4]), a[5], as.integer(a[6]), a[7]), "\n")
  } else {
    entry <- if (length(args)) args[[1]] else "fn_CNV_MCMC_1_held"
    g <- memory_grid(entry)
    print(g, row.names = FALSE)
    fit <- lm(bytes ~ ST + SC + STC, data = g)
    cat("\nbytes ~ a + b S*T + c S*C + d S*T*C (", entry, "):\n", sep = "")
    print(signif(coef(fit), 4))
  }
}
