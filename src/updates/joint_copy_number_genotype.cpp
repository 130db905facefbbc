// joint_copy_number_genotype.cpp: fn_update_L_Z, the joint copy-number and
// genotype update.
//
// Target: for every subclone entry, locus by locus and column by column,
// the conditional of the pair (L[s,c], Z[s,c]),
//   pi[c,L] / (L + 1) * prod_t Poisson(N[s,t] | 0.5 phi[t] M[s,t] depth_scale[s,t])
//                              Binomial(n[s,t] | N[s,t], p[s,t]).
// Proposal: independent of the current pair, L' uniform on 0..Q, then Z'
// uniform on 0..L'.  Its probability 1/(Q + 1) * 1/(L' + 1) cancels the
// uniform prior of Z' given L', so each side's log-target is log pi[c,L]
// plus the full cell log-likelihood of row s.  The decision is Barker's
// rule: accept with probability e_prop / (e_cur + e_prop), so equal targets
// accept half the time.
// Draws: three uniforms per entry (u1, u2, u3), whatever happens:
// 3 S (C - 1) in all.
#include "model/fp_setup.h"

#include <cmath>
#include <vector>

#include "tarvex.h"
#include "model/cell_loglik.h"
#include "model/derived_rows.h"
#include "model/index_rules.h"
#include "model/log_batch.h"
#include "model/log_prior_table.h"
#include "updates/categorical_draw.h"
#include "updates/shell_views.h"
#include "updates/updates.h"

namespace tarvex {

template <class Draws>
void update_copy_number_genotype_pairs(Draws &draws, const Model &m, State &x) {
  const int C = m.C, S = m.S, T = m.T, Q = m.Q;
  const double *n = m.n, *N = m.N, *depth_scale = m.depth_scale;
  const double *phi = x.phi, *w = x.w;
  double *Z = x.Z, *L_count = x.L_count, *M = x.M, *p = x.p, *L = x.L;
  if (C <= 1) return;
  std::vector<double> w_tilde;
  build_w_tilde(w, *x.p0, T, C, w_tilde);
  std::vector<double> l_row(C), z_row(C);
  const int samples = T > 0 ? T : 0;
  std::vector<double> M_new(samples), p_new(samples);
  // The sums of M and of p's numerator over the columns before c, the same
  // for the proposal at entry c whatever it is.
  std::vector<double> M_before(samples), p_before(samples);
  const LogPriorTable prior(x.pi, C, Q);
  // Logarithms of the stored rows of M and p (at `current`) and of the
  // proposed ones (at `proposal`), side by side so that the first entry of a
  // row takes both in one batch; the current side is the same from one
  // entry of a row to the next until a move is accepted, when the two
  // halves trade places.
  std::vector<CellLogs> logs(2 * static_cast<size_t>(samples));
  size_t current_at = 0, proposed_at = samples;

  for (int s = 0; s < S; ++s) {
    for (int t = 0; t < T; ++t)
      logs[current_at + t] = cell_log_arguments(M[s + S * t], p[s + S * t]);
    // The rows as the earlier moves left them: l_row and z_row follow
    // every accepted move.
    for (int i = 0; i < C; ++i) {
      l_row[i] = L[s + S * i];
      z_row[i] = Z[s + S * i];
    }
    for (int t = 0; t < T; ++t) {
      M_before[t] = w[t] * l_row[0];
      p_before[t] = w_tilde[t] * z_row[0];
    }
    for (int c = 1; c < C; ++c) {
      // Step 1.
      const double l_here = l_row[c], z_here = z_row[c];
      const int l = truncate_to_int(l_here);
      // Steps 2 and 3: the proposed pair.
      const double u1 = draws.uniform_variate();
      const int L_new = truncate_to_int(u1 * (Q + 1.0));
      const double u2 = draws.uniform_variate();
      const int Z_new = truncate_to_int((L_new + 1.0) * u2);
      // Steps 5 and 6 (their logarithms first): the proposed rows, column c
      // added to the sums before it and the later columns after it.
      l_row[c] = L_new;
      z_row[c] = Z_new;
      for (int t = 0; t < T; ++t) {
        const Strided wt = sample_weights(w, t, T);
        const Strided wtt = sample_weights(w_tilde.data(), t, T);
        const double mean = add_weighted_columns(
            M_before[t] + wt[c] * l_row[c], wt, {l_row.data(), 1}, c + 1, C);
        M_new[t] = mean;
        p_new[t] = add_weighted_columns(p_before[t] + wtt[c] * z_row[c], wtt,
                                        {z_row.data(), 1}, c + 1, C) /
                   mean;
        logs[proposed_at + t] = cell_log_arguments(M_new[t], p_new[t]);
      }
      if (T > 0) {
        if (c == 1) {
          take_logs_in_place(m, &logs[0].log_m, 6 * static_cast<size_t>(T));
        } else {
          take_logs_in_place(m, &logs[proposed_at].log_m, 3 * static_cast<size_t>(T));
        }
      }
      // Step 4: current log-target with the stored rows of M and p, and
      // the proposed one, each with its own additions in its own order, side
      // by side so that the two chains overlap.
      double current = prior.log_pi(c, l);
      double proposed = prior.log_pi(c, L_new);
      for (int t = 0; t < T; ++t) {
        const int cell = s + S * t;
        current = add_cell_loglik(current, N[cell], n[cell], M[cell],
                                  logs[current_at + t], phi[t], depth_scale[cell]);
        proposed = add_cell_loglik(proposed, N[cell], n[cell], M_new[t],
                                   logs[proposed_at + t], phi[t], depth_scale[cell]);
      }
      // Step 7: subtract the larger target so that exp cannot overflow.
      const double m = (current > proposed) ? current : proposed;
      const double e_cur = exp_or_one(current - m);
      const double e_prop = exp_or_one(proposed - m);
      // Step 8: Barker's rule; a NaN ratio compares false and rejects.
      const double u3 = draws.uniform_variate();
      if (e_prop / (e_cur + e_prop) > u3) {
        // Step 9.
        adjust_tally(L_count, C, Q, c, l, -1.0);
        adjust_tally(L_count, C, Q, c, L_new, 1.0);
        L[s + S * c] = L_new;
        Z[s + S * c] = Z_new;
        for (int t = 0; t < T; ++t) {
          M[s + S * t] = M_new[t];
          p[s + S * t] = p_new[t];
        }
        const size_t held = current_at;
        current_at = proposed_at;
        proposed_at = held;
      } else {
        l_row[c] = l_here;
        z_row[c] = z_here;
      }
      if (c + 1 < C) {
        for (int t = 0; t < T; ++t) {
          M_before[t] = M_before[t] + w[t + static_cast<size_t>(T) * c] * l_row[c];
          p_before[t] =
              p_before[t] + w_tilde[t + static_cast<size_t>(T) * c] * z_row[c];
        }
      }
    }
  }
}

TARVEX_INSTANTIATE_UPDATE(update_copy_number_genotype_pairs)

}  // namespace tarvex

extern "C" void fn_update_L_Z(int C, int S, int T, int Q, const double *n,
                              const double *N, const double *depth_scale,
                              const double *pi, const double *phi,
                              const double *w, double *Z, double *L_count,
                              double p0, double *M, double *p, double *L) {
  tarvex::run_copy_number_shell(
      tarvex::update_copy_number_genotype_pairs<tarvex::PerDrawBracket>, C, S, T, Q,
      n, N, depth_scale, pi, phi, w, Z, L_count, p0, M, p, L);
}
