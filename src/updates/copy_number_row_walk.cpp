// copy_number_row_walk.cpp: fn_update_multi_L, the copy-number row random
// walk.
//
// Target: for each locus, the conditional of the whole row of L given Z,
//   prod_j pi[j,L[s,j]] / (L[s,j] + 1)
//   * prod_t Poisson(N[s,t] | 0.5 phi[t] M[s,t] depth_scale[s,t])
//            Binomial(n[s,t] | N[s,t], p[s,t]),
// the target of the copy-number Gibbs update with every column's prior
// term, column 0 included.  Proposal: every subclone column together, each
// within one step of its value, not below Z[s,c], not above Q
// (updates/row_walk_bounds.h); the row is accepted or rejected as a unit by
// the Metropolis-Hastings test.  On acceptance the whole row is written
// (column 0 as 2), the tallies of every column are adjusted, column 0
// included, and rows s of M and p follow.
// Draws per locus: one uniform per column whose range holds more than one
// value, in increasing column order, then the acceptance uniform.
#include "model/fp_setup.h"

#include <cmath>
#include <vector>

#include "tarvex.h"
#include "model/acceptance.h"
#include "model/cell_loglik.h"
#include "model/derived_rows.h"
#include "model/log_batch.h"
#include "model/index_rules.h"
#include "model/log_prior_table.h"
#include "updates/row_walk_bounds.h"
#include "updates/shell_views.h"
#include "updates/updates.h"

namespace tarvex {

template <class Draws>
void update_copy_number_rows(Draws &draws, const Model &m, State &x) {
  const int C = m.C, S = m.S, T = m.T, Q = m.Q;
  const double *n = m.n, *N = m.N, *depth_scale = m.depth_scale;
  const double *phi = x.phi, *w = x.w, *Z = x.Z;
  double *L_count = x.L_count, *M = x.M, *p = x.p, *L = x.L;
  const int width = C > 0 ? C : 1;
  const double Q_real = Q;
  std::vector<double> w_tilde;
  build_w_tilde(w, *x.p0, T, C, w_tilde);
  std::vector<double> l_prop(width), z_row(width);
  std::vector<double> M_new(T > 0 ? T : 0), p_new(T > 0 ? T : 0);
  const LogPriorTable prior(x.pi, C, Q);
  // The cells' logarithms, current then proposed, taken in one batch.
  std::vector<CellLogs> cell_logs(2 * static_cast<size_t>(T > 0 ? T : 0));
  const RangeSizeLogs log_size;

  for (int s = 0; s < S; ++s) {
    // Step 1.
    for (int i = 0; i < C; ++i) z_row[i] = Z[s + S * i];
    l_prop[0] = 2;
    double current = 0.0, proposed = 0.0;
    // Step 2: forward proposal.
    for (int c = 1; c < C; ++c) {
      const WalkRange r = copy_number_range(L[s + S * c], z_row[c], Q_real);
      l_prop[c] = propose_in_range(draws, r);
      current = current - log_size(r.size());
    }
    // Step 3: the reverse move's proposal terms.
    for (int c = 1; c < C; ++c) {
      const WalkRange r = copy_number_range(l_prop[c], z_row[c], Q_real);
      proposed = proposed - log_size(r.size());
    }
    // Step 4: rows s of M and p under the proposed row.
    candidate_M_p_row(w, w_tilde.data(), l_prop.data(), z_row.data(), T, C,
                      M_new.data(), p_new.data(), 1);
    // Step 5: prior terms of every column, column 0 included.
    for (int j = 0; j < C; ++j) {
      const int a = truncate_to_int(L[s + S * j]);
      const int b = truncate_to_int(l_prop[j]);
      current = current + prior.log_prior_with_count(j, a);
      proposed = proposed + prior.log_prior_with_count(j, b);
    }
    // Step 6: cell log-likelihoods.
    for (int t = 0; t < T; ++t) {
      const int cell = s + S * t;
      cell_logs[2 * t] = cell_log_arguments(M[cell], p[cell]);
      cell_logs[2 * t + 1] = cell_log_arguments(M_new[t], p_new[t]);
    }
    if (T > 0) take_logs_in_place(m, &cell_logs[0].log_m, 3 * cell_logs.size());
    for (int t = 0; t < T; ++t) {
      const int cell = s + S * t;
      current = add_cell_loglik(current, N[cell], n[cell], M[cell],
                                cell_logs[2 * t], phi[t], depth_scale[cell]);
      proposed = add_cell_loglik(proposed, N[cell], n[cell], M_new[t],
                                 cell_logs[2 * t + 1], phi[t],
                                 depth_scale[cell]);
    }
    // Steps 7 and 8.
    if (metropolis_accept(draws, proposed, current)) {
      for (int j = 0; j < C; ++j) {
        adjust_tally(L_count, C, Q, j, truncate_to_int(L[s + S * j]), -1.0);
        adjust_tally(L_count, C, Q, j, truncate_to_int(l_prop[j]), 1.0);
        L[s + S * j] = l_prop[j];
      }
      for (int t = 0; t < T; ++t) {
        M[s + S * t] = M_new[t];
        p[s + S * t] = p_new[t];
      }
    }
  }
}

TARVEX_INSTANTIATE_UPDATE(update_copy_number_rows)

}  // namespace tarvex

extern "C" void fn_update_multi_L(int C, int S, int T, int Q, const double *n,
                                  const double *N, const double *depth_scale,
                                  const double *pi, const double *phi,
                                  const double *w, const double *Z,
                                  double *L_count, double p0, double *M,
                                  double *p, double *L) {
  tarvex::run_copy_number_shell(
      tarvex::update_copy_number_rows<tarvex::PerDrawBracket>, C, S, T, Q,
      n, N, depth_scale, pi, phi, w, Z, L_count, p0, M, p, L);
}
