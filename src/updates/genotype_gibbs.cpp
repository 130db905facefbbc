// genotype_gibbs.cpp: fn_update_Z, the genotype Gibbs update.
//
// Conditional: for every subclone entry (c >= 1), locus by locus and within
// a locus column by column (each entry sees the newest values of the others),
//   P(Z[s,c] = k | rest) ∝ prod_t Binomial(n[s,t] | N[s,t], p[s,t](k)),
//   k = 0..L[s,c],
// since Z[s,c] is uniform a priori on 0..L[s,c] and enters p, never M.
// Candidates: the current value first, then every other whole number from
// 0 to L[s,c] in increasing order.
// Draws: one uniform per entry, whatever the number of candidates:
// S (C - 1) in all.
#include "model/fp_setup.h"

#include <vector>

#include "tarvex.h"
#include "model/cell_loglik.h"
#include "model/derived_rows.h"
#include "model/index_rules.h"
#include "updates/categorical_draw.h"
#include "updates/updates.h"

namespace tarvex {

namespace {

// Binomial part of row s over all samples, with the row of p at
// p_row[t * stride].
inline double row_binomial_loglik(const Model &m, int s, const double *p_row,
                                  int stride) {
  double acc = 0.0;
  for (int t = 0; t < m.T; ++t)
    acc = add_binomial_part(acc, m.N[s + m.S * t], m.n[s + m.S * t],
                            p_row[t * stride]);
  return acc;
}

}  // namespace

template <class Draws>
void update_genotypes_gibbs(Draws &draws, const Model &m, State &x) {
  const int C = m.C, S = m.S, T = m.T, Q = m.Q;
  double *Z = x.Z, *p = x.p;
  const double *L = x.L, *M = x.M;
  if (C <= 1) return;
  // Candidate arrays hold Q + 1 values, the most that a valid entry has; a
  // broken state with more is cut to the first Q + 1.
  const int capacity = Q + 1 > 1 ? Q + 1 : 1;
  std::vector<double> w_tilde;
  build_w_tilde(x.w, *x.p0, T, C, w_tilde);
  std::vector<double> z_row(C), before(T > 0 ? T : 0);
  std::vector<int> cand_value(capacity);
  std::vector<double> cand_log_w(capacity), cand_score(capacity);
  std::vector<double> cand_p(static_cast<size_t>(capacity) * (T > 0 ? T : 0));

  for (int s = 0; s < S; ++s) {
    // The score of the stored row of p, kept while the row stays as it is:
    // recomputing it would give the same double.
    double current_score = row_binomial_loglik(m, s, p + s, S);
    for (int c = 1; c < C; ++c) {
      // Step 1: the row as it stands now, earlier changes included.
      for (int i = 0; i < C; ++i) z_row[i] = Z[s + S * i];
      const double z = Z[s + S * c];
      const double l = L[s + S * c];

      // The numerator of p over the columns before c is the same for every
      // candidate of this entry.
      for (int t = 0; t < T; ++t)
        before[t] = weighted_columns(sample_weights(w_tilde.data(), t, T),
                                     {z_row.data(), 1}, c);

      // Step 2: the current value, scored with the stored row of p.
      cand_value[0] = truncate_to_int(z);
      cand_log_w[0] = cand_score[0] = current_score;
      double top = cand_log_w[0];
      int K = 1;

      // Step 3: the other whole numbers 0..l (none when l < 0 or NaN), each
      // scored with its row of p.
      if (!(l < 0.0) && l == l) {
        for (int k = 0; static_cast<double>(k) <= l && K < capacity; ++k) {
          if (static_cast<double>(k) == z) continue;
          cand_value[K] = k;
          z_row[c] = k;
          for (int t = 0; t < T; ++t) {
            const Strided wt = sample_weights(w_tilde.data(), t, T);
            const double a = add_weighted_columns(
                before[t] + wt[c] * z_row[c], wt, {z_row.data(), 1}, c + 1, C);
            cand_p[K + static_cast<size_t>(capacity) * t] = a / M[s + S * t];
          }
          const double lw = row_binomial_loglik(m, s, &cand_p[K], capacity);
          cand_log_w[K] = cand_score[K] = lw;
          top = (top > lw) ? top : lw;
          ++K;
        }
      }

      // Steps 4 and 5: draw; index 0 is the current value, kept as it is.
      const int i = categorical_draw(draws, cand_log_w.data(), K, top);
      if (i != 0) {
        Z[s + S * c] = cand_value[i];
        for (int t = 0; t < T; ++t) p[s + S * t] = cand_p[i + capacity * t];
        current_score = cand_score[i];
      }
    }
  }
}

TARVEX_INSTANTIATE_UPDATE(update_genotypes_gibbs)

}  // namespace tarvex

extern "C" void fn_update_Z(int C, int S, int T, int Q, const double *n,
                            const double *N, const double *w, double *Z,
                            double p0, const double *M, double *p,
                            const double *L) {
  tarvex::Model m;
  m.S = S, m.T = T, m.C = C, m.Q = Q, m.n = n, m.N = N;
  tarvex::State x;
  x.w = const_cast<double *>(w), x.Z = Z, x.p0 = &p0;
  x.M = const_cast<double *>(M), x.p = p, x.L = const_cast<double *>(L);
  tarvex::run_with_bracket(
      [&](tarvex::PerDrawBracket &d) { tarvex::update_genotypes_gibbs(d, m, x); });
}
