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
#include "updates/shell_views.h"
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

// The moves of sample t, column by column.
template <class Draws>
void move_sample_elements(Draws &draws, const Model &m, State &x, int t,
                          double p0, double *theta_work,
                          SampleWeightsScratch &scratch) {
  for (int c = 0; c < m.C; ++c)
    move_one_weight(draws, m, x, t, c, c == 0 ? m.theta_a0 : m.theta_a,
                    x.phi[t], p0, theta_work, scratch);
}

}  // namespace

template <class Draws>
void update_weights_elementwise(Draws &draws, const Model &m, State &x) {
  weights_then_background(draws, m, x, kBackgroundStepSd,
                          move_sample_elements<Draws>);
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
  tarvex::State x;
  tarvex::single_weight_views(theta, T, S, C, L, Z, w, M, p, N, n, depth_scale,
                              m, x);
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
  tarvex::State x;
  tarvex::weight_views(theta_a0, theta_a, p0_a, p0_b, Z, L, phi, T, S, C, n, N,
                       depth_scale, p0, theta, w, p, M, m, x);
  tarvex::run_with_bracket([&](tarvex::PerDrawBracket &d) {
    tarvex::update_weights_elementwise(d, m, x);
  });
}
