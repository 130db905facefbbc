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
#include "model/derived_rows.h"
#include "model/log_batch.h"
#include "model/model.h"
#include "updates/background_move.h"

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
  // The four products of every cell's log-likelihood, current then
  // proposed, when the loci are shared out on threads.
  std::vector<double> terms;
};

// The products that add_cell_loglik adds to its accumulator, in its order:
// N log m, ((phi m) depth_scale) 0.5 (subtracted), n log q, (N - n) log(1 - q).
inline void cell_loglik_terms(double N, double n, double m, const CellLogs &lg,
                              double phi, double depth_scale, double *out) {
  out[0] = N * lg.log_m;
  out[1] = ((phi * m) * depth_scale) * 0.5;
  out[2] = n * lg.log_q;
  out[3] = (N - n) * lg.log_1mq;
}

// acc with the terms of one cell added as add_cell_loglik adds them.
inline double add_cell_loglik_terms(double acc, const double *terms) {
  acc = acc + terms[0];
  acc = acc - terms[1];
  acc = acc + terms[2];
  acc = acc + terms[3];
  return acc;
}

// The proposal's rows of M and p, the logarithms and the products of every
// cell on the threads of the model's LogBatch, and the two sums in locus
// order here, piece after piece as the threads finish them: the same doubles
// as the loop of decide_sample_weights below.
inline void score_sample_weights_shared(const Model &m, State &x, int t,
                                        double phi_t, double p0,
                                        const double *theta_work,
                                        double &current, double &proposed,
                                        SampleWeightsScratch &scratch) {
  const int S = m.S, T = m.T, C = m.C;
  const double *N = m.N, *n = m.n, *depth_scale = m.depth_scale;
  const double *M = x.M, *p = x.p, *L = x.L, *Z = x.Z;
  // The row of w alone (no locus).
  fn_theta_to_w_M_p_1(theta_work, p0, L, Z, t, T, 0, C, scratch.w_row.data(),
                      scratch.M_col.data(), scratch.p_col.data());
  const bool take_current = scratch.logs_sample != t;
  scratch.terms.resize(8 * static_cast<size_t>(S));
  const LogBatch &logs = *m.logs;
  auto piece = [&](size_t b, size_t e) {
    const Strided w_t{scratch.w_row.data(), 1};
    for (size_t s = b; s < e; ++s)
      cell_M_p(w_t, p0, L, Z, static_cast<int>(s), S, C, scratch.M_col[s],
               scratch.p_col[s]);
    if (take_current) {
      for (size_t s = b; s < e; ++s)
        scratch.current_logs[s] =
            cell_log_arguments(M[s + S * static_cast<size_t>(t)], p[s + S * static_cast<size_t>(t)]);
      logs.apply_here(&scratch.current_logs[b].log_m, 3 * (e - b));
    }
    for (size_t s = b; s < e; ++s)
      scratch.proposed_logs[s] = cell_log_arguments(scratch.M_col[s], scratch.p_col[s]);
    logs.apply_here(&scratch.proposed_logs[b].log_m, 3 * (e - b));
    for (size_t s = b; s < e; ++s) {
      const size_t cell = s + S * static_cast<size_t>(t);
      cell_loglik_terms(N[cell], n[cell], M[cell], scratch.current_logs[s], phi_t,
                        depth_scale[cell], &scratch.terms[8 * s]);
      cell_loglik_terms(N[cell], n[cell], scratch.M_col[s], scratch.proposed_logs[s],
                        phi_t, depth_scale[cell], &scratch.terms[8 * s + 4]);
    }
  };
  auto sum = [&](size_t b, size_t e) {
    // The totals in locals, so that they stay in registers (through the
    // references every locus would store and reload them); the same sums.
    double c = current, q = proposed;
    const double *terms = scratch.terms.data();
    for (size_t s = b; s < e; ++s) {
      c = add_cell_loglik_terms(c, &terms[8 * s]);
      q = add_cell_loglik_terms(q, &terms[8 * s + 4]);
    }
    current = c;
    proposed = q;
  };
  logs.for_ranges_in_order(static_cast<size_t>(S), piece, sum);
  scratch.logs_sample = t;
}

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
  if (m.logs != nullptr && m.logs->shares(static_cast<size_t>(S > 0 ? S : 0))) {
    score_sample_weights_shared(m, x, t, phi_t, p0, theta_work, current, proposed, scratch);
  } else {
    fn_theta_to_w_M_p_1(theta_work, p0, x.L, x.Z, t, T, S, C,
                        scratch.w_row.data(), scratch.M_col.data(),
                        scratch.p_col.data());
    // The logarithms of every locus in one batch (on several threads when
    // the model's LogBatch has them); the sums below stay in locus order.
    if (scratch.logs_sample != t) {
      for (int s = 0; s < S; ++s)
        scratch.current_logs[s] = cell_log_arguments(M[s + S * t], p[s + S * t]);
      if (S > 0)
        take_logs_in_place(m, &scratch.current_logs[0].log_m, 3 * static_cast<size_t>(S));
      scratch.logs_sample = t;
    }
    for (int s = 0; s < S; ++s)
      scratch.proposed_logs[s] = cell_log_arguments(scratch.M_col[s], scratch.p_col[s]);
    if (S > 0)
      take_logs_in_place(m, &scratch.proposed_logs[0].log_m, 3 * static_cast<size_t>(S));
    for (int s = 0; s < S; ++s) {
      const int cell = s + S * t;
      current = add_cell_loglik(current, N[cell], n[cell], M[cell],
                                scratch.current_logs[s], phi_t, depth_scale[cell]);
      proposed = add_cell_loglik(proposed, N[cell], n[cell], scratch.M_col[s],
                                 scratch.proposed_logs[s], phi_t,
                                 depth_scale[cell]);
    }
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

// The frame of both weight updates: move_sample(draws, m, x, t, p0,
// theta_work, scratch) proposes and decides the moves of sample t, sample by
// sample, with the background factor as the update found it and theta_work
// a copy of theta; then one background move with step sd background_sd.
template <class Draws, class MoveSample>
void weights_then_background(Draws &draws, const Model &m, State &x,
                             double background_sd, MoveSample &&move_sample) {
  const double p0_now = *x.p0;
  std::vector<double> theta_work(
      x.theta,
      x.theta + static_cast<size_t>(m.T > 0 ? m.T : 0) * (m.C > 0 ? m.C : 0));
  SampleWeightsScratch scratch(m.S, m.C);
  for (int t = 0; t < m.T; ++t)
    move_sample(draws, m, x, t, p0_now, theta_work.data(), scratch);
  std::vector<double> p_prop;
  move_background(draws, background_sd, m, x, p_prop);
}

// The weight prior with the Jacobian of the log-scale walk: a log x - x.
inline double weight_log_prior(double x, double a) {
  return a * std::log(x) - x;
}

}  // namespace tarvex

#endif
