// background_move.h: the log-scale Metropolis move of the background
// factor p0, the last step of both weight updates.
//
// p0' = exp(z + log p0), z ~ Normal(0, sd).  Target: the Beta(p0_a, p0_b)
// prior with the Jacobian of the log-scale walk,
//   p0_a log p0 + (p0_b - 1) log(1 - p0),
// plus the binomial part of every cell (M does not depend on p0).  p under
// p0' is formed from the current w and M into scratch and copied into p only
// on acceptance.  Draws: the normal, then the acceptance uniform.
#ifndef TARVEX_BACKGROUND_MOVE_H
#define TARVEX_BACKGROUND_MOVE_H

#include "model/fp_setup.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tarvex.h"
#include "model/acceptance.h"
#include "model/cell_loglik.h"
#include "model/model.h"

namespace tarvex {

inline double background_log_prior(double p0, double p0_a, double p0_b) {
  return p0_a * std::log(p0) + (p0_b - 1) * std::log(1.0 - p0);
}

template <class Draws>
void move_background(Draws &draws, double sd, const Model &m, State &x,
                     std::vector<double> &p_prop) {
  const int S = m.S, T = m.T;
  const double *n = m.n, *N = m.N;
  double *p0 = x.p0, *p = x.p;
  const double p0_a = m.p0_a, p0_b = m.p0_b;
  const double current_p0 = *p0;
  const double proposed_p0 = log_scale_proposal(draws, current_p0, sd);
  const size_t cells = static_cast<size_t>(S > 0 ? S : 0) * (T > 0 ? T : 0);
  p_prop.resize(cells);
  fn_w_to_p(proposed_p0, x.Z, T, S, m.C, x.w, x.M, p_prop.data());

  double current = background_log_prior(current_p0, p0_a, p0_b);
  double proposed = background_log_prior(proposed_p0, p0_a, p0_b);
  for (int s = 0; s < S; ++s)
    for (int t = 0; t < T; ++t) {
      const int cell = s + S * t;
      current = add_binomial_part(current, N[cell], n[cell], p[cell]);
      proposed = add_binomial_part(proposed, N[cell], n[cell], p_prop[cell]);
    }
  if (metropolis_accept(draws, proposed, current)) {
    *p0 = proposed_p0;
    std::copy(p_prop.begin(), p_prop.end(), p);
  }
}

}  // namespace tarvex

#endif
