// block_weights.cpp: fn_update_one_sample_theta and
// fn_update_multi_theta_p0, the per-sample weight block and background
// update.
//
// Target of row theta[t, 0..C-1]: the Gamma(theta_a0, rate 1) prior of every
// entry (the background included: the block move gives every column the
// shape theta_a0) times the full likelihood of the cells of sample t.  Each
// row moves as one: every entry takes its own log-scale step (sd 0.2) and
// one Metropolis test decides the row; with the Jacobian the prior part is
// theta_a0 log x - x per entry.  The background factor is read once at the
// start; the update ends with one background move (sd 0.1,
// updates/background_move.h).
// Draws: C normals and a uniform per sample, then a normal and a uniform for
// p0: T (C + 1) + 2 in all.
#include "model/fp_setup.h"

#include <vector>

#include "tarvex.h"
#include "model/acceptance.h"
#include "updates/background_move.h"
#include "updates/sample_weights_proposal.h"
#include "updates/updates.h"

namespace tarvex {

namespace {

constexpr double kRowStepSd = 0.2;
constexpr double kBackgroundStepSd = 0.1;

// Proposes row t of theta into theta_work and decides it.
template <class Draws>
void move_sample_weights(Draws &draws, const Model &m, State &x, int t,
                         double a, double phi_t, double p0,
                         double *theta_work, SampleWeightsScratch &scratch) {
  const int T = m.T, C = m.C;
  double current = 0.0, proposed = 0.0;
  for (int j = 0; j < C; ++j) {
    const double v = x.theta[t + T * j];
    const double v_new = log_scale_proposal(draws, v, kRowStepSd);
    theta_work[t + T * j] = v_new;
    current = current + weight_log_prior(v, a);
    proposed = proposed + weight_log_prior(v_new, a);
  }
  decide_sample_weights(draws, m, x, t, phi_t, p0, current, proposed, 0,
                        C - 1, theta_work, scratch);
}

}  // namespace

template <class Draws>
void update_weights_blockwise(Draws &draws, const Model &m, State &x) {
  const int T = m.T, C = m.C;
  const double p0_now = *x.p0;
  std::vector<double> theta_work(
      x.theta,
      x.theta + static_cast<size_t>(T > 0 ? T : 0) * (C > 0 ? C : 0));
  SampleWeightsScratch scratch(m.S, C);
  for (int t = 0; t < T; ++t)
    move_sample_weights(draws, m, x, t, m.theta_a0, x.phi[t], p0_now,
                        theta_work.data(), scratch);
  std::vector<double> p_prop;
  move_background(draws, kBackgroundStepSd, m, x, p_prop);
}

TARVEX_INSTANTIATE_UPDATE(update_weights_blockwise)

}  // namespace tarvex

extern "C" void fn_update_one_sample_theta(double *theta, double *theta_work,
                                           int T, int S, int C, int t,
                                           double a, double phi_t, double p0,
                                           const double *L, const double *Z,
                                           double *w, double *M, double *p,
                                           const double *N, const double *n,
                                           const double *depth_scale) {
  tarvex::Model m;
  m.S = S, m.T = T, m.C = C, m.n = n, m.N = N, m.depth_scale = depth_scale;
  tarvex::State x;
  x.theta = theta, x.L = const_cast<double *>(L);
  x.Z = const_cast<double *>(Z), x.w = w, x.M = M, x.p = p;
  tarvex::run_with_bracket([&](tarvex::PerDrawBracket &d) {
    tarvex::SampleWeightsScratch scratch(S, C);
    tarvex::move_sample_weights(d, m, x, t, a, phi_t, p0, theta_work, scratch);
  });
}

// The second parameter (the subclone shape of the element-wise update) is
// not read: the block update gives every column the shape theta_a0.
extern "C" void fn_update_multi_theta_p0(double theta_a0, double /*unused*/,
                                         double p0_a, double p0_b,
                                         const double *Z, const double *L,
                                         const double *phi, int T, int S,
                                         int C, const double *n,
                                         const double *N,
                                         const double *depth_scale,
                                         double *p0, double *theta, double *w,
                                         double *p, double *M) {
  tarvex::Model m;
  m.S = S, m.T = T, m.C = C, m.n = n, m.N = N, m.depth_scale = depth_scale;
  m.theta_a0 = theta_a0, m.p0_a = p0_a, m.p0_b = p0_b;
  tarvex::State x;
  x.Z = const_cast<double *>(Z), x.L = const_cast<double *>(L);
  x.phi = const_cast<double *>(phi), x.p0 = p0, x.theta = theta, x.w = w;
  x.p = p, x.M = M;
  tarvex::run_with_bracket([&](tarvex::PerDrawBracket &d) {
    tarvex::update_weights_blockwise(d, m, x);
  });
}
