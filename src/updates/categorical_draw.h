// categorical_draw.h: a draw from K candidates given their log-weights.
//
// Shared by the genotype and copy-number Gibbs updates.  The log-weights are
// turned into cumulative probabilities in place:
//   e_i = exp(x_i - m)             m = the running maximum of the x_i
//   E   = e_0 + ... + e_(K-1)      accumulated from 0.0
//   c_0 = e_0 / E,  c_i = c_(i-1) + e_i / E
// then one uniform u is drawn (also when K = 1) and the result is the
// smallest i with u < c_i.
//
// When no c_i exceeds u:
//   - if the cumulative values are not numbers (NaN log-weights, all of them
//     minus infinity, or an infinite maximum), the current value, index 0, is
//     kept, so a broken state never moves a count;
//   - otherwise rounding left c_(K-1) just below u, and the result is the
//     last candidate whose weight moved the cumulative sum (index 0 if none).
#ifndef TARVEX_CATEGORICAL_DRAW_H
#define TARVEX_CATEGORICAL_DRAW_H

#include "model/fp_setup.h"

#include <cmath>

namespace tarvex {

// exp(d), with exp(+-0) = 1 taken without the call: the maximum's own term
// of a draw or of a two-way choice.
inline double exp_or_one(double d) { return d == 0.0 ? 1.0 : std::exp(d); }

template <class Draws>
int categorical_draw(Draws &draws, double *log_w, int K, double m) {
  // Subtract the maximum so that exp cannot overflow.
  double E = 0.0;
  for (int i = 0; i < K; ++i) {
    log_w[i] = exp_or_one(log_w[i] - m);
    E = E + log_w[i];
  }
  double cum = log_w[0] / E;
  log_w[0] = cum;
  for (int i = 1; i < K; ++i) {
    cum = cum + log_w[i] / E;
    log_w[i] = cum;
  }
  const double u = draws.uniform_variate();
  for (int i = 0; i < K; ++i)
    if (u < log_w[i]) return i;
  if (std::isnan(log_w[K - 1])) return 0;
  for (int i = K - 1; i > 0; --i)
    if (log_w[i] > log_w[i - 1]) return i;
  return 0;
}

}  // namespace tarvex

#endif
