// background_move.h: the log-scale Metropolis move of the background
// factor p0, the last step of both weight updates.
//
// p0' = exp(z + log p0), z ~ Normal(0, sd).  Target: the Beta(p0_a, p0_b)
// prior with the Jacobian of the log-scale walk,
//   p0_a log p0 + (p0_b - 1) log(1 - p0),
// plus the binomial part of every cell (M does not depend on p0).  p under
// p0' is formed from the current w and M into scratch and copied into p only
// on acceptance.  Draws: the normal, then the acceptance uniform.
#ifndef TARVEX_BACKGROUND_MOVE_H
#define TARVEX_BACKGROUND_MOVE_H

#include "model/fp_setup.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "tarvex.h"
#include "model/acceptance.h"
#include "model/cell_loglik.h"
#include "model/derived_rows.h"
#include "model/log_batch.h"
#include "model/model.h"

namespace tarvex {

inline double background_log_prior(double p0, double p0_a, double p0_b) {
  return p0_a * std::log(p0) + (p0_b - 1) * std::log(1.0 - p0);
}

template <class Draws>
void move_background(Draws &draws, double sd, const Model &m, State &x,
                     std::vector<double> &p_prop) {
  const int S = m.S, T = m.T;
  const double *n = m.n, *N = m.N;
  double *p0 = x.p0, *p = x.p;
  const double p0_a = m.p0_a, p0_b = m.p0_b;
  const double current_p0 = *p0;
  const double proposed_p0 = log_scale_proposal(draws, current_p0, sd);
  const size_t cells = static_cast<size_t>(S > 0 ? S : 0) * (T > 0 ? T : 0);
  p_prop.resize(cells);
  double current = background_log_prior(current_p0, p0_a, p0_b);
  double proposed = background_log_prior(proposed_p0, p0_a, p0_b);
  if (m.logs != nullptr && m.logs->shares(static_cast<size_t>(S > 0 ? S : 0))) {
    // On the threads, a range of loci each: p under the proposal, the
    // logarithms and the products of every cell (as fn_w_to_p and
    // add_binomial_part form them), kept locus by locus; the sums here,
    // locus by locus, sample by sample, range after range as they end.
    // Every value is written by its piece before it is read: no zeros first.
    std::unique_ptr<double[]> terms(new double[4 * cells]);
    const LogBatch &logs = *m.logs;
    const double *Z = x.Z, *w = x.w, *M = x.M;
    const int C = m.C;
    const size_t T_size = static_cast<size_t>(T);
    auto piece = [&](size_t b, size_t e) {
      for (size_t s = b; s < e; ++s)
        for (int t = 0; t < T; ++t) {
          const size_t cell = s + static_cast<size_t>(S) * t;
          double *v = &terms[4 * (s * T_size + t)];
          p_prop[cell] = cell_p(sample_weights(w, t, T), proposed_p0, Z,
                                static_cast<int>(s), S, C, M[cell]);
          v[0] = p[cell];
          v[1] = 1.0 - p[cell];
          v[2] = p_prop[cell];
          v[3] = 1.0 - p_prop[cell];
        }
      logs.apply_here(&terms[4 * T_size * b], 4 * T_size * (e - b));
      for (size_t s = b; s < e; ++s)
        for (int t = 0; t < T; ++t) {
          const size_t cell = s + static_cast<size_t>(S) * t;
          double *v = &terms[4 * (s * T_size + t)];
          const double k = n[cell], rest = N[cell] - n[cell];
          v[0] = k * v[0];
          v[1] = rest * v[1];
          v[2] = k * v[2];
          v[3] = rest * v[3];
        }
    };
    auto sum = [&](size_t b, size_t e) {
      // The totals in locals (in registers); the same sums.
      double c = current, q = proposed;
      const double *v = terms.get();
      for (size_t i = 4 * T_size * b; i < 4 * T_size * e; i += 4) {
        c = c + v[i];
        c = c + v[i + 1];
        q = q + v[i + 2];
        q = q + v[i + 3];
      }
      current = c;
      proposed = q;
    };
    logs.for_ranges_in_order(static_cast<size_t>(S), piece, sum);
    if (metropolis_accept(draws, proposed, current)) {
      *p0 = proposed_p0;
      std::copy(p_prop.begin(), p_prop.end(), p);
    }
    return;
  }
  fn_w_to_p(proposed_p0, x.Z, T, S, m.C, x.w, x.M, p_prop.data());

  // log q and log(1 - q) of every cell, current and proposed, in one batch;
  // the sums stay in the order locus by locus, sample by sample.
  std::vector<double> q_logs(4 * cells);
  for (size_t cell = 0; cell < cells; ++cell) {
    q_logs[4 * cell] = p[cell];
    q_logs[4 * cell + 1] = 1.0 - p[cell];
    q_logs[4 * cell + 2] = p_prop[cell];
    q_logs[4 * cell + 3] = 1.0 - p_prop[cell];
  }
  take_logs_in_place(m, q_logs.data(), q_logs.size());
  for (int s = 0; s < S; ++s)
    for (int t = 0; t < T; ++t) {
      const double *lg = &q_logs[4 * static_cast<size_t>(s + S * t)];
      const int cell = s + S * t;
      current = add_binomial_part(current, N[cell], n[cell], CellLogs{0.0, lg[0], lg[1]});
      proposed = add_binomial_part(proposed, N[cell], n[cell], CellLogs{0.0, lg[2], lg[3]});
    }
  if (metropolis_accept(draws, proposed, current)) {
    *p0 = proposed_p0;
    std::copy(p_prop.begin(), p_prop.end(), p);
  }
}

}  // namespace tarvex

#endif
