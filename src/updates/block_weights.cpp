// block_weights.cpp: fn_update_one_sample_theta and
// fn_update_multi_theta_p0, the per-sample weight block and background
// update.
//
// Each row theta[t, 0..C-1] moves as one: every entry takes its own
// log-scale step (sd 0.2) and one acceptance test decides the row.  Every
// column, the background included, has the Gamma(theta_a0, rate 1) prior
// here; with the Jacobian the prior part is theta_a0 log x - x per entry.
// The background factor is read once at the start; the sweep ends with one
// background move (sd 0.1).  Draws: C normals and a uniform per sample,
// then a normal and a uniform for p0: T (C + 1) + 2 in all.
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

constexpr double kRowStepSd = 0.2;
constexpr double kBackgroundStepSd = 0.1;

template <class Draws>
void move_sample_weights(Draws &draws, double *theta, double *theta_work,
                         int T, int S, int C, int t, double a, double phi_t,
                         double p0, const double *L, const double *Z,
                         double *w, double *M, double *p, const double *N,
                         const double *n, const double *depth_scale,
                         SampleWeightsScratch &scratch) {
  double current = 0.0, proposed = 0.0;
  for (int j = 0; j < C; ++j) {
    const double x = theta[t + T * j];
    const double x_new = log_scale_proposal(draws, x, kRowStepSd);
    theta_work[t + T * j] = x_new;
    current = current + weight_log_prior(x, a);
    proposed = proposed + weight_log_prior(x_new, a);
  }
  decide_sample_weights(draws, current, proposed, 0, C - 1, theta, theta_work,
                        T, S, C, t, phi_t, p0, L, Z, w, M, p, N, n,
                        depth_scale, scratch);
}

}  // namespace

template <class Draws>
void update_weights_blockwise(Draws &draws, double theta_a0, double p0_a,
                              double p0_b, const double *Z, const double *L,
                              const double *phi, int T, int S, int C,
                              const double *n, const double *N,
                              const double *depth_scale, double *p0,
                              double *theta, double *w, double *p, double *M) {
  const double p0_now = *p0;
  std::vector<double> theta_work(theta, theta + static_cast<size_t>(T > 0 ? T : 0) * (C > 0 ? C : 0));
  SampleWeightsScratch scratch(S, C);
  for (int t = 0; t < T; ++t)
    move_sample_weights(draws, theta, theta_work.data(), T, S, C, t, theta_a0,
                        phi[t], p0_now, L, Z, w, M, p, N, n, depth_scale,
                        scratch);
  std::vector<double> p_prop;
  move_background(draws, kBackgroundStepSd, p0_a, p0_b, Z, T, S, C, n, N, p0,
                  w, M, p, p_prop);
}

#define TARVEX_INSTANTIATE(D)                                                 \
  template void update_weights_blockwise<D>(                                  \
      D &, double, double, double, const double *, const double *,            \
      const double *, int, int, int, const double *, const double *,          \
      const double *, double *, double *, double *, double *, double *);
TARVEX_INSTANTIATE_FOR_DRAW_SOURCES(TARVEX_INSTANTIATE)

}  // namespace tarvex

extern "C" void fn_update_one_sample_theta(double *theta, double *theta_work,
                                           int T, int S, int C, int t,
                                           double a, double phi_t, double p0,
                                           const double *L, const double *Z,
                                           double *w, double *M, double *p,
                                           const double *N, const double *n,
                                           const double *depth_scale) {
  if (!tarvex::run_guarded([&] {
        tarvex::PerDrawBracket draws;
        tarvex::SampleWeightsScratch scratch(S, C);
        tarvex::move_sample_weights(draws, theta, theta_work, T, S, C, t, a,
                                    phi_t, p0, L, Z, w, M, p, N, n,
                                    depth_scale, scratch);
      }))
    tarvex::stop_scratch_failure();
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
  if (!tarvex::run_guarded([&] {
        tarvex::PerDrawBracket draws;
        tarvex::update_weights_blockwise(draws, theta_a0, p0_a, p0_b, Z, L,
                                         phi, T, S, C, n, N, depth_scale, p0,
                                         theta, w, p, M);
      }))
    tarvex::stop_scratch_failure();
}
