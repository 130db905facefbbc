# The locus search of a model-choice chain.  The sampler changes the copy
# number or the variant copies of one column at a time (or a whole row by
# one step), so a locus whose change belongs to the other subclone, or
# needs the copy number and the variant copies of two subclones to move
# together, can stay wrong for thousands of sweeps.  A chain at the true
# number of columns stuck in such states scores the held-out reads worse
# than it should, and a chain with one column more makes up for it by
# splitting a subclone: the model choice then picks too many columns.
#
# Once a short first stretch of the burn-in has found the weights, the
# search resets every locus to the best joint value of its copy numbers and
# variant copies given the rest of the state, pair of subclone columns by
# pair, scored by the sampler's own target for the row (the library's
# routine, src/eval/locus_search.cpp, says how).  It draws no random
# numbers; the returned state is built by tarvex_init() from the new L and
# Z and the old theta, p0, pi and phi, so its derived arrays are the
# library's.  `threads`: the threads the search may use (a chain's own, see
# task_threads()); the result is the same for every number.

# Rounds of the search at most; a round that moves nothing ends it sooner.
refine_max_rounds <- 20L

refine_start <- function(state, data, threads = 1L) {
  if (state$C < 2L) return(state)
  found <- .Call("tarvex_locus_search", state$L, state$Z, state$w, state$p0,
                 state$pi, state$phi, data$n, data$N, data$depth_scale,
                 state$Q, refine_max_rounds, as.integer(threads), PACKAGE = "tarvex")
  tarvex_init(data, state$C, Q = state$Q, hyper = state$hyper, L = found$L,
              Z = found$Z, theta = state$theta, p0 = state$p0, pi = state$pi,
              phi = state$phi)
}
