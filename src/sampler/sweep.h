// sweep.h: one sweep of the sampler, the same code for both draw sources.
//
// A sweep is eleven updates in a fixed order:
//    1 genotype Gibbs              7 copy-number row walk
//    2 copy-number Gibbs           8 depth parameter
//    3 depth parameter             9 block weights and background
//    4 element weights and p0     10 copy-number prior
//    5 copy-number prior          11 joint copy-number and genotype move
//    6 genotype row walk
// Updates that take the background factor by value get its content just
// before their call; steps 4 and 9 change it through its address.
#ifndef TARVEX_SWEEP_H
#define TARVEX_SWEEP_H

#include "model/fp_setup.h"

#include "updates/updates.h"

namespace tarvex {

// The arguments shared by the chain entry points, as R passes them.
struct ChainState {
  double pi_a, pi_b;
  const double *pi_dir;
  int Q;
  double phi_a, phi_b, theta_a0, theta_a, p0_a, p0_b;
  int C;
  double *pi, *phi, *L, *Z, *L_count, *p0, *theta, *w, *M, *p;
  int S, T;
  const double *n, *N, *N_sum, *depth_scale;
};

template <class Draws>
void run_sweep(Draws &d, const ChainState &x) {
  update_genotypes_gibbs(d, x.C, x.S, x.T, x.Q, x.n, x.N, x.w, x.Z, *x.p0, x.M,
                         x.p, x.L);
  update_copy_numbers_gibbs(d, x.C, x.S, x.T, x.Q, x.n, x.N, x.depth_scale,
                            x.pi, x.phi, x.w, x.Z, x.L_count, *x.p0, x.M, x.p,
                            x.L);
  update_depth(d, x.S, x.T, x.phi_a, x.phi_b, x.M, x.N_sum, x.depth_scale,
               x.phi);
  update_weights_elementwise(d, x.theta_a0, x.theta_a, x.p0_a, x.p0_b, x.Z,
                             x.L, x.phi, x.T, x.S, x.C, x.n, x.N,
                             x.depth_scale, x.p0, x.theta, x.w, x.p, x.M);
  update_copy_number_prior(d, x.pi_a, x.pi_b, x.pi_dir, x.Q, x.C, x.S,
                           x.L_count, x.pi);
  update_genotype_rows(d, x.C, x.S, x.T, x.n, x.N, x.w, x.Z, *x.p0, x.M, x.p,
                       x.L);
  update_copy_number_rows(d, x.C, x.S, x.T, x.Q, x.n, x.N, x.depth_scale,
                          x.pi, x.phi, x.w, x.Z, x.L_count, *x.p0, x.M, x.p,
                          x.L);
  update_depth(d, x.S, x.T, x.phi_a, x.phi_b, x.M, x.N_sum, x.depth_scale,
               x.phi);
  update_weights_blockwise(d, x.theta_a0, x.p0_a, x.p0_b, x.Z, x.L, x.phi,
                           x.T, x.S, x.C, x.n, x.N, x.depth_scale, x.p0,
                           x.theta, x.w, x.p, x.M);
  update_copy_number_prior(d, x.pi_a, x.pi_b, x.pi_dir, x.Q, x.C, x.S,
                           x.L_count, x.pi);
  update_copy_number_genotype_pairs(d, x.C, x.S, x.T, x.Q, x.n, x.N,
                                    x.depth_scale, x.pi, x.phi, x.w, x.Z,
                                    x.L_count, *x.p0, x.M, x.p, x.L);
}

}  // namespace tarvex

#endif
