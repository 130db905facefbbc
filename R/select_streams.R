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
  on.exit(assign(".Random.seed", old, envir = env), add = TRUE)
  if (!is.null(seed)) assign(".Random.seed", seed, envir = env)
  expr
}
