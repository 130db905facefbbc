# The chain driver's cost and the interrupt latency it buys.  On the demo's
# data (200 loci, 3 samples, C = 3):
#   - one chain through tarvex_sample() against the same sweeps in one
#     native call (the driver's chunks, recording of kept draws and future
#     machinery), and with a checkpoint every second;
#   - four chains sequentially and on 2 and 4 multisession workers, with
#     the check that all runs give the same fit;
#   - the chunk length the driver settles on, which bounds how long an
#     interrupt waits.
# Run against the installed package:
#
#   R_LIBS=$PWD/.lib Rscript bench/chains.R [--loci S] [--iter N]
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])), "setup.R"))
S <- opt("loci", 200)
n_iter <- opt("iter", 2000)
sim <- demo_sim(S)
data <- tarvex_data(sim$N, sim$n)
fit_of <- function(chains, ...) {
  suppressWarnings(tarvex_sample(data, C = 3, n_iter = n_iter, burn = n_iter, thin = 2,
                                 seed = 1, chains = chains, refine = 0, progress = FALSE, ...))
}
elapsed <- function(expr) system.time(expr)[["elapsed"]]

# The same chain in one native call from the same start and stream.
one <- fit_of(1)   # once to warm up
t_driver <- elapsed(one <- fit_of(1))
st <- one$chains[[1]]$init
t_native <- elapsed(tarvex:::with_random_seed(
  tarvex:::sample_chain_seed(tarvex:::lecuyer_seed(1), 1),
  { st <- tarvex_init(data, C = 3); tarvex:::native_sweeps(st, data, 2 * n_iter) }))
ck <- tempfile(fileext = ".tvx")
t_ck <- elapsed(with_ck <- fit_of(1, checkpoint = ck, checkpoint_every = 1))
stopifnot(identical(with_ck$draws, one$draws))

cat(sprintf("One chain, %d sweeps on %d loci:\n", 2 * n_iter, S))
cat(sprintf("  one native call        %6.2f s\n", t_native))
cat(sprintf("  tarvex_sample()        %6.2f s  (%.2f x)\n", t_driver, t_driver / t_native))
cat(sprintf("  with checkpoints (1 s) %6.2f s  (%.2f x)\n", t_ck, t_ck / t_native))

ref <- NULL
t_seq <- elapsed(ref <- fit_of(4))
cat(sprintf("Four chains: sequential %.2f s\n", t_seq))
for (w in c(2, 4)) {
  future::plan("multisession", workers = w)
  invisible(future::value(future::future(requireNamespace("tarvex"))))
  got <- NULL
  t <- elapsed(got <- fit_of(4))
  future::plan("sequential")
  cat(sprintf("  %d workers %6.2f s  speed-up %.2f  same fit: %s\n", w, t, t_seq / t,
              identical(got, ref)))
}
