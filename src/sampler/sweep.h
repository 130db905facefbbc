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

template <class Draws>
void run_sweep(Draws &d, const Model &m, State &x) {
  update_genotypes_gibbs(d, m, x);
  update_copy_numbers_gibbs(d, m, x);
  update_depth(d, m, x);
  update_weights_elementwise(d, m, x);
  update_copy_number_prior(d, m, x);
  update_genotype_rows(d, m, x);
  update_copy_number_rows(d, m, x);
  update_depth(d, m, x);
  update_weights_blockwise(d, m, x);
  update_copy_number_prior(d, m, x);
  update_copy_number_genotype_pairs(d, m, x);
}

}  // namespace tarvex

#endif
