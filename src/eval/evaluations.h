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

// Log posterior of a state with every normalising constant, the counts
// included (eval/full_log_posterior.cpp); reads theta, p0, pi, phi, L, M and
// p of x and the data and priors of m.
double full_log_posterior(const Model &m, const State &x);

// Scores of every locus at every joint value of the columns cols
// (eval/column_scores.cpp), into out, S x K^n_cols.
void column_scores(const Model &m, const State &x, const int *cols, int n_cols,
                   double *out);

// The terms of the log posterior that are not part of the chain's model.
struct LogPosteriorExtras {
  const double *w_dir;              // C
  double cap, cap_a, cap_b;         // Beta(cap_a, cap_b)
  double frac, frac_a, frac_b;      // Beta(frac_a, frac_b) truncated to (0, cap]
};

// Unnormalised log posterior of a complete state (eval/log_posterior.cpp).
double log_posterior(const Model &m, const State &x,
                     const LogPosteriorExtras &e);

// Its prior terms alone (steps 1 to 4 of eval/log_posterior.cpp): the
// accumulator from which log_posterior adds the likelihood of every cell,
// in locus-major order, one cell's term at a time.
double log_posterior_prior(const Model &m, const State &x,
                           const LogPosteriorExtras &e);

}  // namespace tarvex

#endif
