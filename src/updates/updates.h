// updates.h: the sampler's updates as templates over their draw source.
//
// Each update is defined in its own file in this folder, instantiated there
// for both draw sources (PerDrawBracket and HeldGenerator), and exported
// with C linkage by a thin wrapper that hands it a PerDrawBracket.  The
// parameter lists are those of the exported routines, with the draw source
// first.  The sweep (src/sampler/sweep.h) calls these templates directly.
#ifndef TARVEX_UPDATES_H
#define TARVEX_UPDATES_H

#include "model/fp_setup.h"

#include "model/draw_source.h"

namespace tarvex {

// Genotype Gibbs update: every Z[s,c], c >= 1, from its full conditional.
template <class Draws>
void update_genotypes_gibbs(Draws &draws, int C, int S, int T, int Q,
                            const double *n, const double *N, const double *w,
                            double *Z, double p0, const double *M, double *p,
                            const double *L);

// Copy-number Gibbs update: every L[s,c], c >= 1, from its full conditional.
template <class Draws>
void update_copy_numbers_gibbs(Draws &draws, int C, int S, int T, int Q,
                               const double *n, const double *N,
                               const double *depth_scale, const double *pi,
                               const double *phi, const double *w,
                               const double *Z, double *L_count, double p0,
                               double *M, double *p, double *L);

// Genotype row random walk: one Metropolis-Hastings move per row of Z.
template <class Draws>
void update_genotype_rows(Draws &draws, int C, int S, int T, const double *n,
                          const double *N, const double *w, double *Z,
                          double p0, const double *M, double *p,
                          const double *L);

// Copy-number row random walk: one Metropolis-Hastings move per row of L.
template <class Draws>
void update_copy_number_rows(Draws &draws, int C, int S, int T, int Q,
                             const double *n, const double *N,
                             const double *depth_scale, const double *pi,
                             const double *phi, const double *w,
                             const double *Z, double *L_count, double p0,
                             double *M, double *p, double *L);

// Joint move of (L[s,c], Z[s,c]) by an independence proposal, Barker's rule.
template <class Draws>
void update_copy_number_genotype_pairs(Draws &draws, int C, int S, int T,
                                       int Q, const double *n, const double *N,
                                       const double *depth_scale,
                                       const double *pi, const double *phi,
                                       const double *w, double *Z,
                                       double *L_count, double p0, double *M,
                                       double *p, double *L);

// Element-wise log-scale moves of theta, then one move of p0 (sd 0.5, 0.2).
template <class Draws>
void update_weights_elementwise(Draws &draws, double theta_a0, double theta_a,
                                double p0_a, double p0_b, const double *Z,
                                const double *L, const double *phi, int T,
                                int S, int C, const double *n, const double *N,
                                const double *depth_scale, double *p0,
                                double *theta, double *w, double *p,
                                double *M);

// Row-wise log-scale moves of theta, then one move of p0 (sd 0.2, 0.1).
template <class Draws>
void update_weights_blockwise(Draws &draws, double theta_a0, double p0_a,
                              double p0_b, const double *Z, const double *L,
                              const double *phi, int T, int S, int C,
                              const double *n, const double *N,
                              const double *depth_scale, double *p0,
                              double *theta, double *w, double *p, double *M);

// Conjugate draw of every subclone row of pi from the tallies.
template <class Draws>
void update_copy_number_prior(Draws &draws, double pi_a, double pi_b,
                              const double *pi_dir, int Q, int C, int S,
                              const double *L_count, double *pi);

// Conjugate Gamma draw of every phi[t].
template <class Draws>
void update_depth(Draws &draws, int S, int T, double phi_a, double phi_b,
                  const double *M, const double *N_sum,
                  const double *depth_scale, double *phi);

}  // namespace tarvex

// Instantiates an update template for every draw source; used once at the
// end of each update's file.
#define TARVEX_INSTANTIATE_FOR_DRAW_SOURCES(INSTANTIATE) \
  INSTANTIATE(::tarvex::PerDrawBracket)                  \
  INSTANTIATE(::tarvex::HeldGenerator)                   \
  INSTANTIATE(::tarvex::BufferedDraws)

#endif
