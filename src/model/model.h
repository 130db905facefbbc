// model.h: the two views that every update and evaluation works on.
//
// Model is what a chain does not change: the dimensions, the counts and
// depth multipliers of the data, and the priors.  State is the arrays that
// the sweeps move.  Neither owns anything: both point into the caller's
// arrays (R's vectors of a .C call, or the arrays of a native caller), with
// the shapes of include/tarvex.h.  A routine that needs only some pieces
// reads only those; the exported by-value routines build views whose other
// pieces are null.
#ifndef TARVEX_MODEL_H
#define TARVEX_MODEL_H

#include "model/fp_setup.h"

namespace tarvex {

struct Model {
  // S loci, T samples, C columns (column 0 the background), copy numbers 0..Q.
  int S = 0, T = 0, C = 0, Q = 0;
  // Data, S x T, and the total counts of every sample, T.
  const double *n = nullptr, *N = nullptr, *depth_scale = nullptr;
  const double *N_sum = nullptr;
  // Copy-number prior: Beta(pi_b, pi_a) for copy number 2, Dirichlet(pi_dir)
  // for the others (Q entries).
  double pi_a = 0, pi_b = 0;
  const double *pi_dir = nullptr;
  // Depth: Gamma(phi_a, rate phi_b).
  double phi_a = 0, phi_b = 0;
  // Weights: Gamma(theta_a0) background, Gamma(theta_a) subclones (the
  // element-wise move); the block move gives every column theta_a0.
  double theta_a0 = 0, theta_a = 0;
  // Background factor: Beta(p0_a, p0_b).
  double p0_a = 0, p0_b = 0;
};

struct State {
  double *pi = nullptr;       // C x (Q + 1)
  double *L_count = nullptr;  // C x (Q + 1), tallies of L by column
  double *phi = nullptr;      // T
  double *L = nullptr;        // S x C
  double *Z = nullptr;        // S x C
  double *theta = nullptr;    // T x C
  double *w = nullptr;        // T x C, theta normalised by row
  double *p0 = nullptr;       // 1
  double *M = nullptr;        // S x T, derived from w and L
  double *p = nullptr;        // S x T, derived from w, L, Z and p0
};

}  // namespace tarvex

#endif
