// depth.cpp: fn_update_phi, the depth parameter update.
//
// Conditional: with N_sum[t] the sum of the total counts of sample t,
// D(t) = sum_s M[s,t] depth_scale[s,t] and a Gamma(phi_a, rate phi_b)
// prior,
//   phi[t] | rest ~ Gamma(shape N_sum[t] + phi_a, rate 0.5 D(t) + phi_b).
// R's generator takes a scale, so the rate is passed as 1 / rate; the old
// phi is not read.
// Draws: one Gamma per sample, in sample order: T in all.
#include "model/fp_setup.h"

#include "tarvex.h"
#include "updates/updates.h"

namespace tarvex {

template <class Draws>
void update_depth(Draws &draws, const Model &m, State &x) {
  const int S = m.S;
  for (int t = 0; t < m.T; ++t) {
    double D = 0.0;
    for (int s = 0; s < S; ++s)
      D = D + x.M[s + S * t] * m.depth_scale[s + S * t];
    x.phi[t] =
        draws.gamma_variate(m.N_sum[t] + m.phi_a, 1.0 / (0.5 * D + m.phi_b));
  }
}

TARVEX_INSTANTIATE_UPDATE(update_depth)

}  // namespace tarvex

extern "C" void fn_update_phi(int S, int T, double phi_a, double phi_b,
                              const double *M, const double *N_sum,
                              const double *depth_scale, double *phi) {
  tarvex::Model m;
  m.S = S, m.T = T, m.phi_a = phi_a, m.phi_b = phi_b, m.N_sum = N_sum;
  m.depth_scale = depth_scale;
  tarvex::State x;
  x.M = const_cast<double *>(M), x.phi = phi;
  tarvex::run_with_bracket(
      [&](tarvex::PerDrawBracket &d) { tarvex::update_depth(d, m, x); });
}
