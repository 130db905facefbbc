// updates.h: the sampler's updates as templates over their draw source.
//
// Every update takes the draw source, the model and the state, and moves
// the state in place; its file names the conditional it draws from and the
// number of draws it takes.  Each is instantiated at the end of its file for
// both draw sources (PerDrawBracket and HeldGenerator) and exported with C
// linkage by a thin shell that builds the views from the routine's
// arguments and hands the update a PerDrawBracket.  The sweep
// (src/sampler/sweep.h) is the list of these calls.
#ifndef TARVEX_UPDATES_H
#define TARVEX_UPDATES_H

#include "model/fp_setup.h"

#include "model/draw_source.h"
#include "model/model.h"
#include "model/native_guard.h"

namespace tarvex {

// Every Z[s,c], c >= 1, from its full conditional (reads n, N, w, L, M, p0).
template <class Draws>
void update_genotypes_gibbs(Draws &draws, const Model &m, State &x);

// Every L[s,c], c >= 1, from its full conditional given Z.
template <class Draws>
void update_copy_numbers_gibbs(Draws &draws, const Model &m, State &x);

// One Metropolis-Hastings move per row of Z.
template <class Draws>
void update_genotype_rows(Draws &draws, const Model &m, State &x);

// One Metropolis-Hastings move per row of L.
template <class Draws>
void update_copy_number_rows(Draws &draws, const Model &m, State &x);

// (L[s,c], Z[s,c]) together by an independence proposal, Barker's rule.
template <class Draws>
void update_copy_number_genotype_pairs(Draws &draws, const Model &m, State &x);

// Element-wise log-scale moves of theta, then one move of p0.
template <class Draws>
void update_weights_elementwise(Draws &draws, const Model &m, State &x);

// Row-wise log-scale moves of theta, then one move of p0.
template <class Draws>
void update_weights_blockwise(Draws &draws, const Model &m, State &x);

// Conjugate draw of every subclone row of pi from the tallies.
template <class Draws>
void update_copy_number_prior(Draws &draws, const Model &m, State &x);

// Conjugate Gamma draw of every phi[t].
template <class Draws>
void update_depth(Draws &draws, const Model &m, State &x);

// Runs work(draws) with a per-draw bracket, for the exported shells of the
// updates; a failed scratch allocation raises R's error once everything has
// unwound.
template <class Work>
void run_with_bracket(Work &&work) {
  if (!run_guarded([&] {
        PerDrawBracket draws;
        work(draws);
      }))
    stop_scratch_failure();
}

}  // namespace tarvex

// Instantiates an update for both draw sources; used once at the end of each
// update's file, inside namespace tarvex.
#define TARVEX_INSTANTIATE_UPDATE(update)                                 \
  template void update<PerDrawBracket>(PerDrawBracket &, const Model &,   \
                                       State &);                          \
  template void update<HeldGenerator>(HeldGenerator &, const Model &, State &);

#endif
