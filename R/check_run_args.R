# The arguments of a run that tarvex_sample() and tarvex_select() share, checked
# in one place with one set of messages: the threads, the moves, the number
# of sweeps kept, of burn-in and of refinement sweeps and the thinning
# (refinement within the burn-in, thinning within the kept sweeps), the
# flags, the seed (NULL stays NULL) and the checkpoint interval.  `burn` is
# a number here (tarvex_sample() turns "adapt" into its ceiling before).
# Returns the checked values by name, as integers, flags and doubles.
check_run_args <- function(threads, moves, n_iter, burn, thin, refine, progress,
                           force, seed, checkpoint_every, call) {
  threads <- check_whole(threads, "threads", min = 1, call = call)
  moves <- check_moves(moves, call)
  n_iter <- check_whole(n_iter, "n_iter", min = 1, call = call)
  burn <- check_whole(burn, "burn", min = 0, call = call)
  refine <- check_whole(refine, "refine", min = 0, call = call)
  if (refine > burn) input_error("refine", "must not exceed `burn`.", call)
  thin <- check_whole(thin, "thin", min = 1, call = call)
  if (thin > n_iter) input_error("thin", "must not exceed `n_iter`.", call)
  progress <- check_flag(progress, "progress", call)
  force <- check_flag(force, "force", call)
  if (!is.null(seed)) seed <- check_whole(seed, "seed", call = call)
  checkpoint_every <- check_positive(checkpoint_every, "checkpoint_every", call = call)
  list(threads = threads, moves = moves, n_iter = n_iter, burn = burn, thin = thin,
       refine = refine, progress = progress, force = force, seed = seed,
       checkpoint_every = checkpoint_every)
}
