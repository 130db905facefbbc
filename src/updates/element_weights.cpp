// element_weights.cpp: fn_update_one_theta and fn_update_theta_p0, the
// element-wise weight and background update.
//
// Every entry theta[t,c] moves on its own by a log-scale random walk
// (sd 0.5): sample by sample, column by column, each with its own
// acceptance test.  Prior: Gamma(theta_a0, rate 1) for the background
// column, Gamma(theta_a, rate 1) for the subclone columns; with the
// Jacobian of the walk the prior part of the target is a log x - x.  The
// background factor is read once at the start and used by every element
// move; the sweep ends with one background move (sd 0.2).
// Draws: a normal and a uniform per entry, then a normal and a uniform for
// p0: 2 T C + 2 in all.
#include "model/fp_setup.h"

#include <vector>

#include "tarvex.h"
#include "model/acceptance.h"
#include "model/native_guard.h"
#include "updates/background_move.h"
#include "updates/sample_weights_proposal.h"
#include "updates/updates.h"

namespace tarvex {

namespace {

constexpr double kElementStepSd = 0.5;
constexpr double kBackgroundStepSd = 0.2;

template <class Draws>
void move_one_weight(Draws &draws, double *theta, double *theta_work, int T,
                     int S, int C, int t, int c, double a, double phi_t,
                     double p0, const double *L, const double *Z, double *w,
                     double *M, double *p, const double *N, const double *n,
                     const double *depth_scale, SampleWeightsScratch &scratch) {
  const double x = theta[t + T * c];
  const double x_new = log_scale_proposal(draws, x, kElementStepSd);
  theta_work[t + T * c] = x_new;
  decide_sample_weights(draws, weight_log_prior(x, a),
                        weight_log_prior(x_new, a), c, c, theta, theta_work, T,
                        S, C, t, phi_t, p0, L, Z, w, M, p, N, n, depth_scale,
                        scratch);
}

}  // namespace

template <class Draws>
void update_weights_elementwise(Draws &draws, double theta_a0, double theta_a,
                                double p0_a, double p0_b, const double *Z,
                                const double *L, const double *phi, int T,
                                int S, int C, const double *n, const double *N,
                                const double *depth_scale, double *p0,
                                double *theta, double *w, double *p,
                                double *M) {
  const double p0_now = *p0;
  std::vector<double> theta_work(theta, theta + static_cast<size_t>(T > 0 ? T : 0) * (C > 0 ? C : 0));
  SampleWeightsScratch scratch(S, C);
  for (int t = 0; t < T; ++t)
    for (int c = 0; c < C; ++c)
      move_one_weight(draws, theta, theta_work.data(), T, S, C, t, c,
                      c == 0 ? theta_a0 : theta_a, phi[t], p0_now, L, Z, w, M,
                      p, N, n, depth_scale, scratch);
  std::vector<double> p_prop;
  move_background(draws, kBackgroundStepSd, p0_a, p0_b, Z, T, S, C, n, N, p0,
                  w, M, p, p_prop);
}

#define TARVEX_INSTANTIATE(D)                                                 \
  template void update_weights_elementwise<D>(                                \
      D &, double, double, double, double, const double *, const double *,    \
      const double *, int, int, int, const double *, const double *,          \
      const double *, double *, double *, double *, double *, double *);
TARVEX_INSTANTIATE_FOR_DRAW_SOURCES(TARVEX_INSTANTIATE)

}  // namespace tarvex

extern "C" void fn_update_one_theta(double *theta, double *theta_work, int T,
                                    int S, int C, int t, int c, double a,
                                    double phi_t, double p0, const double *L,
                                    const double *Z, double *w, double *M,
                                    double *p, const double *N,
                                    const double *n,
                                    const double *depth_scale) {
  if (!tarvex::run_guarded([&] {
        tarvex::PerDrawBracket draws;
        tarvex::SampleWeightsScratch scratch(S, C);
        tarvex::move_one_weight(draws, theta, theta_work, T, S, C, t, c, a,
                                phi_t, p0, L, Z, w, M, p, N, n, depth_scale,
                                scratch);
      }))
    tarvex::stop_scratch_failure();
}

extern "C" void fn_update_theta_p0(double theta_a0, double theta_a,
                                   double p0_a, double p0_b, const double *Z,
                                   const double *L, const double *phi, int T,
                                   int S, int C, const double *n,
                                   const double *N, const double *depth_scale,
                                   double *p0, double *theta, double *w,
                                   double *p, double *M) {
  if (!tarvex::run_guarded([&] {
        tarvex::PerDrawBracket draws;
        tarvex::update_weights_elementwise(draws, theta_a0, theta_a, p0_a,
                                           p0_b, Z, L, phi, T, S, C, n, N,
                                           depth_scale, p0, theta, w, p, M);
      }))
    tarvex::stop_scratch_failure();
}
