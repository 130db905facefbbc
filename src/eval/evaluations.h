// evaluations.h: the library's evaluations of a state, on the model and
// state views.  They draw nothing.
#ifndef TARVEX_EVALUATIONS_H
#define TARVEX_EVALUATIONS_H

#include "model/fp_setup.h"

#include "model/model.h"

namespace tarvex {

// Log-likelihood of the counts of `data` (n, N and depth_scale, S x T)
// under the M, p and phi of x (eval/heldout_likelihood.cpp); never NaN.
double heldout_loglik(const Model &data, const State &x);

// The terms of the log posterior that are not part of the chain's model.
struct LogPosteriorExtras {
  const double *w_dir;              // C
  double cap, cap_a, cap_b;         // Beta(cap_a, cap_b)
  double frac, frac_a, frac_b;      // Beta(frac_a, frac_b) truncated to (0, cap]
};

// Unnormalised log posterior of a complete state (eval/log_posterior.cpp).
double log_posterior(const Model &m, const State &x,
                     const LogPosteriorExtras &e);

}  // namespace tarvex

#endif
