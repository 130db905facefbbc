// copy_number_gibbs.cpp: fn_update_L, the copy-number Gibbs update.
//
// Draws every subclone entry L[s,c] (c >= 1) afresh from its full
// conditional with Z held fixed.  A candidate q carries the log prior
// log pi[c,q] - log(q + 1) (the copy number's prior times the uniform prior
// of the variant count given it) and the full cell log-likelihood of row s,
// since L moves both M and p.  Candidates: the current value first, then
// every other whole number from Z[s,c] to Q, so a variant count never
// exceeds its copy number.  L_count, M and p follow every change.  One
// uniform per entry, in loop order: S * (C - 1) in all.
#include "model/fp_setup.h"

#include <cmath>
#include <vector>

#include "tarvex.h"
#include "model/cell_loglik.h"
#include "model/derived_rows.h"
#include "model/index_rules.h"
#include "model/log_prior_table.h"
#include "model/native_guard.h"
#include "updates/categorical_draw.h"
#include "updates/updates.h"

namespace tarvex {

namespace {

// Full cell log-likelihood of row s added to acc, from the row of M at
// M_row[t * M_stride] and the cells' logarithms at logs[t * log_stride].
inline double add_row_loglik(double acc, const double *n, const double *N,
                             const double *depth_scale, const double *phi,
                             int s, int S, int T, const double *M_row,
                             int M_stride, const CellLogs *logs,
                             int log_stride) {
  for (int t = 0; t < T; ++t)
    acc = add_cell_loglik(acc, N[s + S * t], n[s + S * t], M_row[t * M_stride],
                          logs[t * log_stride], phi[t], depth_scale[s + S * t]);
  return acc;
}

}  // namespace

template <class Draws>
void update_copy_numbers_gibbs(Draws &draws, int C, int S, int T, int Q,
                               const double *n, const double *N,
                               const double *depth_scale, const double *pi,
                               const double *phi, const double *w,
                               const double *Z, double *L_count, double p0,
                               double *M, double *p, double *L) {
  if (C <= 1) return;
  const int capacity = Q + 1 > 1 ? Q + 1 : 1;
  const int samples = T > 0 ? T : 0;
  const size_t cand_size = static_cast<size_t>(capacity) * samples;
  std::vector<double> w_tilde;
  build_w_tilde(w, p0, T, C, w_tilde);
  const LogPriorTable prior(pi, C, Q);
  std::vector<double> l_row(C), z_row(C), numerator(samples), before(samples);
  std::vector<CellLogs> current_logs(samples);
  std::vector<int> cand_value(capacity);
  std::vector<double> cand_log_w(capacity);
  std::vector<double> cand_M(cand_size), cand_p(cand_size);
  std::vector<CellLogs> cand_logs(cand_size);

  for (int s = 0; s < S; ++s) {
    // Z is held fixed, so the numerator of p is the same for every
    // candidate of the row; only the mean copy number moves.
    for (int i = 0; i < C; ++i) z_row[i] = Z[s + S * i];
    for (int t = 0; t < T; ++t) {
      numerator[t] = p_numerator(w_tilde.data(), z_row.data(), t, T, C);
      current_logs[t] = take_cell_logs(M[s + S * t], p[s + S * t]);
    }
    for (int c = 1; c < C; ++c) {
      // Step 1: the row as it stands now.
      for (int i = 0; i < C; ++i) l_row[i] = L[s + S * i];
      const int l = truncate_to_int(L[s + S * c]);
      const int z = truncate_to_int(Z[s + S * c]);

      // The mean copy number over the columns before c is the same for every
      // candidate of this entry.
      for (int t = 0; t < T; ++t)
        before[t] = add_weighted_columns(0.0, w, l_row.data(), t, T, 0, c);

      // Step 2: the current value, scored with the stored rows of M and p.
      cand_value[0] = l;
      cand_log_w[0] = add_row_loglik(prior.log_prior_with_count(c, l), n, N,
                                     depth_scale, phi, s, S, T, M + s, S,
                                     current_logs.data(), 1);
      double m = cand_log_w[0];
      int K = 1;

      // Step 3: every other whole number from z to Q.
      for (int k = z; k <= Q && K < capacity; ++k) {
        if (k == l) continue;
        cand_value[K] = k;
        l_row[c] = k;
        for (int t = 0; t < T; ++t) {
          const size_t slot = K + static_cast<size_t>(capacity) * t;
          const double mean = add_weighted_columns(
              before[t] + w[t + T * c] * l_row[c], w, l_row.data(), t, T,
              c + 1, C);
          cand_M[slot] = mean;
          cand_p[slot] = numerator[t] / mean;
          cand_logs[slot] = take_cell_logs(mean, cand_p[slot]);
        }
        const double lw = add_row_loglik(prior.log_prior_with_count(c, k), n,
                                         N, depth_scale, phi, s, S, T,
                                         &cand_M[K], capacity, &cand_logs[K],
                                         capacity);
        cand_log_w[K] = lw;
        m = (m > lw) ? m : lw;
        ++K;
      }

      // Steps 4 and 5: draw; index 0 keeps the current value.
      const int i = categorical_draw(draws, cand_log_w.data(), K, m);
      if (i != 0) {
        const int q = cand_value[i];
        adjust_tally(L_count, C, Q, c, l, -1.0);
        adjust_tally(L_count, C, Q, c, q, 1.0);
        L[s + S * c] = q;
        for (int t = 0; t < T; ++t) {
          const size_t slot = i + static_cast<size_t>(capacity) * t;
          M[s + S * t] = cand_M[slot];
          p[s + S * t] = cand_p[slot];
          current_logs[t] = cand_logs[slot];
        }
      }
    }
  }
}

#define TARVEX_INSTANTIATE(D)                                                 \
  template void update_copy_numbers_gibbs<D>(                                 \
      D &, int, int, int, int, const double *, const double *, const double *, \
      const double *, const double *, const double *, const double *,         \
      double *, double, double *, double *, double *);
TARVEX_INSTANTIATE_FOR_DRAW_SOURCES(TARVEX_INSTANTIATE)

}  // namespace tarvex

extern "C" void fn_update_L(int C, int S, int T, int Q, const double *n,
                            const double *N, const double *depth_scale,
                            const double *pi, const double *phi,
                            const double *w, const double *Z, double *L_count,
                            double p0, double *M, double *p, double *L) {
  if (!tarvex::run_guarded([&] {
        tarvex::PerDrawBracket draws;
        tarvex::update_copy_numbers_gibbs(draws, C, S, T, Q, n, N, depth_scale,
                                          pi, phi, w, Z, L_count, p0, M, p, L);
      }))
    tarvex::stop_scratch_failure();
}
