// acceptance.h: the Metropolis acceptance test and the log-scale
// random-walk proposal, shared by the Metropolis moves.
#ifndef TARVEX_ACCEPTANCE_H
#define TARVEX_ACCEPTANCE_H

#include "model/fp_setup.h"

#include <cmath>

namespace tarvex {

// Draws U ~ Uniform(0, 1) (always, also when the proposal is better) and
// accepts when proposed - current > log U.  The comparison is strict and
// false when the difference is NaN, so a NaN target rejects; equal targets
// accept, since log U < 0.
template <class Draws>
inline bool metropolis_accept(Draws &draws, double proposed, double current) {
  const double u = draws.uniform_variate();
  return (proposed - current) > std::log(u);
}

// x' = exp(z + log x) with z ~ Normal(0, sd): a random walk on log x.  The
// target of such a move carries the Jacobian log x.
template <class Draws>
inline double log_scale_proposal(Draws &draws, double x, double sd) {
  const double z = draws.normal_variate(sd);
  return std::exp(z + std::log(x));
}

}  // namespace tarvex

#endif
