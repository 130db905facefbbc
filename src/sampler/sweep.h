// sweep.h: one sweep of the sampler, the same code for both draw sources.
//
// A sweep is its eleven updates in a fixed order; every update reads the
// state the one before it left (the background factor too, which the
// weight updates move).
#ifndef TARVEX_SWEEP_H
#define TARVEX_SWEEP_H

#include "model/fp_setup.h"

#include "model/model.h"
#include "updates/updates.h"

namespace tarvex {

// The five updates that work locus by locus (each locus's update reads and
// writes its own rows only), which the threaded sweep shares out in blocks.
enum class LocusUpdate {
  kGenotypeGibbs,
  kCopyNumberGibbs,
  kGenotypeRows,
  kCopyNumberRows,
  kJointMove
};

template <class Draws>
inline void update_loci(Draws &d, const Model &m, State &x, LocusUpdate u) {
  switch (u) {
    case LocusUpdate::kGenotypeGibbs:
      update_genotypes_gibbs(d, m, x);
      break;
    case LocusUpdate::kCopyNumberGibbs:
      update_copy_numbers_gibbs(d, m, x);
      break;
    case LocusUpdate::kGenotypeRows:
      update_genotype_rows(d, m, x);
      break;
    case LocusUpdate::kCopyNumberRows:
      update_copy_number_rows(d, m, x);
      break;
    case LocusUpdate::kJointMove:
      update_copy_number_genotype_pairs(d, m, x);
      break;
  }
}

// The order of a sweep, with the per-locus updates run by loci(u): the
// serial sweep runs them as they are, the threaded sweep block by block.
template <class Draws, class Loci>
inline void run_sweep_with(Draws &d, const Model &m, State &x, Loci &&loci) {
  loci(LocusUpdate::kGenotypeGibbs);
  loci(LocusUpdate::kCopyNumberGibbs);
  update_depth(d, m, x);
  update_weights_elementwise(d, m, x);
  update_copy_number_prior(d, m, x);
  loci(LocusUpdate::kGenotypeRows);
  loci(LocusUpdate::kCopyNumberRows);
  update_depth(d, m, x);
  update_weights_blockwise(d, m, x);
  update_copy_number_prior(d, m, x);
  loci(LocusUpdate::kJointMove);
}

template <class Draws>
void run_sweep(Draws &d, const Model &m, State &x) {
  run_sweep_with(d, m, x, [&](LocusUpdate u) { update_loci(d, m, x, u); });
}

}  // namespace tarvex

#endif
