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
#include "updates/shell_views.h"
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

// The move of row t as the sweep makes it.
template <class Draws>
void move_sample_row(Draws &draws, const Model &m, State &x, int t, double p0,
                     double *theta_work, SampleWeightsScratch &scratch) {
  move_sample_weights(draws, m, x, t, m.theta_a0, x.phi[t], p0, theta_work,
                      scratch);
}

}  // namespace

template <class Draws>
void update_weights_blockwise(Draws &draws, const Model &m, State &x) {
  weights_then_background(draws, m, x, kBackgroundStepSd,
                          move_sample_row<Draws>);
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
  tarvex::State x;
  tarvex::single_weight_views(theta, T, S, C, L, Z, w, M, p, N, n, depth_scale,
                              m, x);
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
  tarvex::State x;
  tarvex::weight_views(theta_a0, 0.0, p0_a, p0_b, Z, L, phi, T, S, C, n, N,
                       depth_scale, p0, theta, w, p, M, m, x);
  tarvex::run_with_bracket([&](tarvex::PerDrawBracket &d) {
    tarvex::update_weights_blockwise(d, m, x);
  });
}
