// cell_loglik.h: the log-likelihood terms of one cell (locus s, sample t).
//
// N ~ Poisson(0.5 * phi * depth_scale * m), n | N ~ Binomial(N, q), with
// every term dropped that stays fixed while L, Z, theta and p0 move.  The
// term is added to a running log-target in four steps, each rounded before
// the next; moves that leave M alone (Z and p0) add the binomial part only.
#ifndef TARVEX_CELL_LOGLIK_H
#define TARVEX_CELL_LOGLIK_H

#include "model/fp_setup.h"

#include <cmath>

namespace tarvex {

// acc + n log q + (N - n) log(1 - q), first term added first.
inline double add_binomial_part(double acc, double N, double n, double q) {
  acc = acc + n * std::log(q);
  acc = acc + (N - n) * std::log(1.0 - q);
  return acc;
}

// acc + N log m - 0.5 phi m depth_scale + the binomial part.
inline double add_cell_loglik(double acc, double N, double n, double m,
                              double q, double phi, double depth_scale) {
  acc = acc + N * std::log(m);
  acc = acc - ((phi * m) * depth_scale) * 0.5;
  return add_binomial_part(acc, N, n, q);
}

}  // namespace tarvex

#endif
