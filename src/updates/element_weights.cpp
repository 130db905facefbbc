// element_weights.cpp: fn_update_one_theta and fn_update_theta_p0, the
// element-wise weight and background update.
//
// Target of theta[t,c]: the Gamma(a, rate 1) prior, a = theta_a0 for the
// background column and theta_a for the subclone columns, times the full
// likelihood of the cells of sample t (only they depend on row t of theta
// through w, M and p).  Every entry moves on its own by a log-scale random
// walk (sd 0.5), sample by sample and column by column, each with its own
// Metropolis test; with the Jacobian of the walk the prior part is
// a log x - x.  The background factor is read once at the start and used by
// every element move; the update ends with one background move (sd 0.2,
// updates/background_move.h).
// Draws: a normal and a uniform per entry, then a normal and a uniform for
// p0: 2 T C + 2 in all.
#include "model/fp_setup.h"

#include <vector>

#include "tarvex.h"
#include "model/acceptance.h"
#include "updates/background_move.h"
#include "updates/sample_weights_proposal.h"
#include "updates/updates.h"

namespace tarvex {

namespace {

constexpr double kElementStepSd = 0.5;
constexpr double kBackgroundStepSd = 0.2;

// Proposes theta[t,c] into theta_work and decides it.
template <class Draws>
void move_one_weight(Draws &draws, const Model &m, State &x, int t, int c,
                     double a, double phi_t, double p0, double *theta_work,
                     SampleWeightsScratch &scratch) {
  const double v = x.theta[t + m.T * c];
  const double v_new = log_scale_proposal(draws, v, kElementStepSd);
  theta_work[t + m.T * c] = v_new;
  decide_sample_weights(draws, m, x, t, phi_t, p0, weight_log_prior(v, a),
                        weight_log_prior(v_new, a), c, c, theta_work, scratch);
}

}  // namespace

template <class Draws>
void update_weights_elementwise(Draws &draws, const Model &m, State &x) {
  const int T = m.T, C = m.C;
  const double p0_now = *x.p0;
  std::vector<double> theta_work(
      x.theta,
      x.theta + static_cast<size_t>(T > 0 ? T : 0) * (C > 0 ? C : 0));
  SampleWeightsScratch scratch(m.S, C);
  for (int t = 0; t < T; ++t)
    for (int c = 0; c < C; ++c)
      move_one_weight(draws, m, x, t, c, c == 0 ? m.theta_a0 : m.theta_a,
                      x.phi[t], p0_now, theta_work.data(), scratch);
  std::vector<double> p_prop;
  move_background(draws, kBackgroundStepSd, m, x, p_prop);
}

TARVEX_INSTANTIATE_UPDATE(update_weights_elementwise)

}  // namespace tarvex

extern "C" void fn_update_one_theta(double *theta, double *theta_work, int T,
                                    int S, int C, int t, int c, double a,
                                    double phi_t, double p0, const double *L,
                                    const double *Z, double *w, double *M,
                                    double *p, const double *N,
                                    const double *n,
                                    const double *depth_scale) {
  tarvex::Model m;
  m.S = S, m.T = T, m.C = C, m.n = n, m.N = N, m.depth_scale = depth_scale;
  tarvex::State x;
  x.theta = theta, x.L = const_cast<double *>(L);
  x.Z = const_cast<double *>(Z), x.w = w, x.M = M, x.p = p;
  tarvex::run_with_bracket([&](tarvex::PerDrawBracket &d) {
    tarvex::SampleWeightsScratch scratch(S, C);
    tarvex::move_one_weight(d, m, x, t, c, a, phi_t, p0, theta_work, scratch);
  });
}

extern "C" void fn_update_theta_p0(double theta_a0, double theta_a,
                                   double p0_a, double p0_b, const double *Z,
                                   const double *L, const double *phi, int T,
                                   int S, int C, const double *n,
                                   const double *N, const double *depth_scale,
                                   double *p0, double *theta, double *w,
                                   double *p, double *M) {
  tarvex::Model m;
  m.S = S, m.T = T, m.C = C, m.n = n, m.N = N, m.depth_scale = depth_scale;
  m.theta_a0 = theta_a0, m.theta_a = theta_a, m.p0_a = p0_a, m.p0_b = p0_b;
  tarvex::State x;
  x.Z = const_cast<double *>(Z), x.L = const_cast<double *>(L);
  x.phi = const_cast<double *>(phi), x.p0 = p0, x.theta = theta, x.w = w;
  x.p = p, x.M = M;
  tarvex::run_with_bracket([&](tarvex::PerDrawBracket &d) {
    tarvex::update_weights_elementwise(d, m, x);
  });
}
