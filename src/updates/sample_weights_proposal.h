// sample_weights_proposal.h: scoring and write-back of a proposed row t of
// theta, shared by the element-wise and the block weight moves.
//
// The proposal sits in row t of theta_work (which equals theta elsewhere).
// Its row of w and its columns t of M and p are computed into scratch, the
// full cell log-likelihood of every locus of sample t is added to both
// log-targets (only sample t's cells depend on row t of theta), and the
// acceptance test decides.  On acceptance theta, w and columns t of M and p
// take the proposal; on rejection row t of theta_work is restored.
#ifndef TARVEX_SAMPLE_WEIGHTS_PROPOSAL_H
#define TARVEX_SAMPLE_WEIGHTS_PROPOSAL_H

#include "model/fp_setup.h"

#include <cmath>
#include <vector>

#include "tarvex.h"
#include "model/acceptance.h"
#include "model/cell_loglik.h"
#include "model/model.h"

namespace tarvex {

// Scratch of the weight moves of one call: the proposed row of w and
// columns of M and p, and the logarithms of the cells of sample
// logs_sample under the stored state (current_logs) and under the proposal
// (proposed_logs).  The current logarithms stay valid across the moves of
// one sample until a move is accepted, when the proposal's take their place.
struct SampleWeightsScratch {
  SampleWeightsScratch(int S, int C)
      : w_row(C > 0 ? C : 1),
        M_col(S > 0 ? S : 0),
        p_col(S > 0 ? S : 0),
        current_logs(S > 0 ? S : 0),
        proposed_logs(S > 0 ? S : 0) {}
  std::vector<double> w_row, M_col, p_col;
  std::vector<CellLogs> current_logs, proposed_logs;
  int logs_sample = -1;
};

// Decides the proposal in row t of theta_work for the columns first..last
// (inclusive) that moved; current and proposed hold the prior terms, phi_t
// and p0 the depth and background factor the move is scored with.
template <class Draws>
void decide_sample_weights(Draws &draws, const Model &m, State &x, int t,
                           double phi_t, double p0, double current,
                           double proposed, int first, int last,
                           double *theta_work, SampleWeightsScratch &scratch) {
  const int S = m.S, T = m.T, C = m.C;
  const double *N = m.N, *n = m.n, *depth_scale = m.depth_scale;
  double *theta = x.theta, *w = x.w, *M = x.M, *p = x.p;
  fn_theta_to_w_M_p_1(theta_work, p0, x.L, x.Z, t, T, S, C,
                      scratch.w_row.data(), scratch.M_col.data(),
                      scratch.p_col.data());
  if (scratch.logs_sample != t) {
    for (int s = 0; s < S; ++s)
      scratch.current_logs[s] = take_cell_logs(M[s + S * t], p[s + S * t]);
    scratch.logs_sample = t;
  }
  for (int s = 0; s < S; ++s) {
    const int cell = s + S * t;
    scratch.proposed_logs[s] = take_cell_logs(scratch.M_col[s], scratch.p_col[s]);
    current = add_cell_loglik(current, N[cell], n[cell], M[cell],
                              scratch.current_logs[s], phi_t, depth_scale[cell]);
    proposed = add_cell_loglik(proposed, N[cell], n[cell], scratch.M_col[s],
                               scratch.proposed_logs[s], phi_t,
                               depth_scale[cell]);
  }
  if (metropolis_accept(draws, proposed, current)) {
    scratch.current_logs.swap(scratch.proposed_logs);
    for (int j = first; j <= last; ++j) theta[t + T * j] = theta_work[t + T * j];
    for (int j = 0; j < C; ++j) w[t + T * j] = scratch.w_row[j];
    for (int s = 0; s < S; ++s) {
      M[s + S * t] = scratch.M_col[s];
      p[s + S * t] = scratch.p_col[s];
    }
  } else {
    for (int j = first; j <= last; ++j) theta_work[t + T * j] = theta[t + T * j];
  }
}

// The weight prior with the Jacobian of the log-scale walk: a log x - x.
inline double weight_log_prior(double x, double a) {
  return a * std::log(x) - x;
}

}  // namespace tarvex

#endif
