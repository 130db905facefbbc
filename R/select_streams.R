# The random-number streams of a model-choice run.  Everything random in
# tarvex_select() comes from L'Ecuyer-CMRG streams derived from one integer
# seed: stream 0 draws the split of the reads, and chain k at C columns runs
# on substream k of stream C.  A chain's stream depends only on the seed, C
# and k, so the same seed gives the same chains however the runs are spread
# over processes or machines, and whichever other candidates are run beside.

# The kind code of the seeds: L'Ecuyer-CMRG uniforms (7), inversion for
# normals (4, times 100) and rejection sampling for sample() (1, times
# 10000).  It is the first element of every seed vector, so a process that
# takes over a seed takes over all three generator kinds with it.
lecuyer_kind_code <- 10407L

# The L'Ecuyer-CMRG seed (a .Random.seed vector) that set.seed(seed) gives,
# computed without disturbing the caller's generator.
lecuyer_seed <- function(seed) {
  with_random_seed(NULL, {
    set.seed(seed, kind = "L'Ecuyer-CMRG", normal.kind = "Inversion",
             sample.kind = "Rejection")
    get(".Random.seed", envir = globalenv())
  })
}

# The seed of chain `chain` (1, 2, ...) at `C` columns.
select_chain_seed <- function(base, C, chain) {
  s <- base
  for (i in seq_len(C)) s <- parallel::nextRNGStream(s)
  for (j in seq_len(chain)) s <- parallel::nextRNGSubStream(s)
  s
}

# Evaluates `expr` with R's generator at `seed` (a .Random.seed vector, or
# NULL to leave it as it is) and puts the caller's generator state back
# afterwards, kind included.
with_random_seed <- function(seed, expr) {
  env <- globalenv()
  # A session that has not used its generator yet gets its time-based seed
  # now, so that there is a state, with its kinds, to restore.
  if (!exists(".Random.seed", envir = env, inherits = FALSE)) stats::runif(1)
  old <- get(".Random.seed", envir = env, inherits = FALSE)
  on.exit(put_back_generator(TRUE, old), add = TRUE)
  if (!is.null(seed)) assign(".Random.seed", seed, envir = env)
  expr
}

# Puts the caller's generator back after code that ran on seeds of its own:
# the saved .Random.seed `old` when the caller had one (`had`), else no
# .Random.seed and the generator kinds `kinds` that RNGkind() gave before.
# Assigning .Random.seed alone is not enough: R keeps the kinds it last read
# from a .Random.seed (here L'Ecuyer-CMRG) until it reads the vector again,
# and a set.seed() after the vector is removed (as `future` removes it after
# every task on a worker that had none) would seed that kind.  RNGkind()
# with no arguments reads the restored vector at once and draws nothing.
put_back_generator <- function(had, old, kinds = NULL) {
  env <- globalenv()
  if (had) {
    assign(".Random.seed", old, envir = env)
    RNGkind()
  } else {
    if (!is.null(kinds)) suppressWarnings(RNGkind(kinds[1], kinds[2], kinds[3]))
    if (exists(".Random.seed", envir = env, inherits = FALSE)) rm(".Random.seed", envir = env)
  }
  invisible()
}
