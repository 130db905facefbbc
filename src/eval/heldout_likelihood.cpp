// heldout_likelihood.cpp: fn_eval_like, the log-likelihood of held-out
// read counts under the M, p and phi of a state.
//
// For every cell (locus outer, sample inner), with the held-out n, N and
// depth multiplier and lambda = phi[t] M[s,t] depth_scale[s,t] 0.5
// (multiplied in that order):
//   N log lambda - lambda + n log p + (N - n) log(1 - p)
// (log N! and the binomial coefficient are dropped).  A NaN total of either
// sign becomes minus infinity, so model choice can compare the result;
// infinities pass through.
#include "model/fp_setup.h"

#include <cmath>

#include "tarvex.h"
#include "eval/evaluations.h"
#include "model/host_api.h"

namespace tarvex {

double heldout_loglik(const Model &data, const State &x) {
  const int S = data.S, T = data.T;
  const double *n = data.n, *N = data.N, *depth_scale = data.depth_scale;
  const double *M = x.M, *p = x.p, *phi = x.phi;
  double acc = 0.0;
  for (int s = 0; s < S; ++s)
    for (int t = 0; t < T; ++t) {
      const int cell = s + S * t;
      const double lambda = phi[t] * M[cell] * depth_scale[cell] * 0.5;
      acc += N[cell] * std::log(lambda) - lambda + n[cell] * std::log(p[cell]) +
             (N[cell] - n[cell]) * std::log(1.0 - p[cell]);
    }
  if (std::isnan(acc)) return R_NegInf;
  return acc;
}

}  // namespace tarvex

extern "C" double fn_eval_like(const double *n, const double *N,
                               const double *depth_scale, const double *p,
                               const double *phi, const double *M, int T,
                               int S) {
  tarvex::Model data;
  data.S = S, data.T = T, data.n = n, data.N = N, data.depth_scale = depth_scale;
  tarvex::State x;
  x.p = const_cast<double *>(p), x.phi = const_cast<double *>(phi);
  x.M = const_cast<double *>(M);
  return tarvex::heldout_loglik(data, x);
}
