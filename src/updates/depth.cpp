// depth.cpp: fn_update_phi, the depth parameter update.
//
// Each phi[t] has a Gamma full conditional: with N_sum[t] the sum of the
// total counts of sample t, D(t) = sum_s M[s,t] depth_scale[s,t] and a
// Gamma(phi_a, rate phi_b) prior,
//   phi[t] ~ Gamma(shape N_sum[t] + phi_a, rate 0.5 D(t) + phi_b).
// R's generator takes a scale, so the rate is passed as 1 / rate.  One Gamma
// draw per sample, in sample order; the old phi is not read.
#include "model/fp_setup.h"

#include "tarvex.h"
#include "updates/updates.h"

namespace tarvex {

template <class Draws>
void update_depth(Draws &draws, int S, int T, double phi_a, double phi_b,
                  const double *M, const double *N_sum,
                  const double *depth_scale, double *phi) {
  for (int t = 0; t < T; ++t) {
    double D = 0.0;
    for (int s = 0; s < S; ++s) D = D + M[s + S * t] * depth_scale[s + S * t];
    phi[t] = draws.gamma_variate(N_sum[t] + phi_a, 1.0 / (0.5 * D + phi_b));
  }
}

#define TARVEX_INSTANTIATE(D)                                              \
  template void update_depth<D>(D &, int, int, double, double,             \
                                const double *, const double *,            \
                                const double *, double *);
TARVEX_INSTANTIATE_FOR_DRAW_SOURCES(TARVEX_INSTANTIATE)

}  // namespace tarvex

extern "C" void fn_update_phi(int S, int T, double phi_a, double phi_b,
                              const double *M, const double *N_sum,
                              const double *depth_scale, double *phi) {
  tarvex::PerDrawBracket draws;
  tarvex::update_depth(draws, S, T, phi_a, phi_b, M, N_sum, depth_scale, phi);
}
