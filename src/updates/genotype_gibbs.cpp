// genotype_gibbs.cpp: fn_update_Z, the genotype Gibbs update.
//
// Draws every subclone entry Z[s,c] (c >= 1) afresh from its full
// conditional, locus by locus and, within a locus, column by column, so each
// entry sees the newest values of the others.  Given L[s,c], Z[s,c] is
// uniform a priori on 0..L[s,c], so a candidate's weight is the binomial
// part of the likelihood of locus s over all samples; Z enters only p, never
// M.  Candidates: the current value first, then every other whole number
// from 0 to L[s,c] in increasing order.  One uniform per entry, in loop
// order, whatever the number of candidates: S * (C - 1) in all.
#include "model/fp_setup.h"

#include <vector>

#include "tarvex.h"
#include "model/cell_loglik.h"
#include "model/derived_rows.h"
#include "model/index_rules.h"
#include "model/native_guard.h"
#include "updates/categorical_draw.h"
#include "updates/updates.h"

namespace tarvex {

namespace {

// Binomial part of row s over all samples, with the row of p at
// p_row[t * stride].
inline double row_binomial_loglik(const double *n, const double *N, int s,
                                  int S, int T, const double *p_row,
                                  int stride) {
  double acc = 0.0;
  for (int t = 0; t < T; ++t)
    acc = add_binomial_part(acc, N[s + S * t], n[s + S * t], p_row[t * stride]);
  return acc;
}

}  // namespace

template <class Draws>
void update_genotypes_gibbs(Draws &draws, int C, int S, int T, int Q,
                            const double *n, const double *N, const double *w,
                            double *Z, double p0, const double *M, double *p,
                            const double *L) {
  if (C <= 1) return;
  // Candidate arrays hold Q + 1 values, the most that a valid entry has; a
  // broken state with more is cut to the first Q + 1.
  const int capacity = Q + 1 > 1 ? Q + 1 : 1;
  std::vector<double> w_tilde;
  build_w_tilde(w, p0, T, C, w_tilde);
  std::vector<double> z_row(C), before(T > 0 ? T : 0);
  std::vector<int> cand_value(capacity);
  std::vector<double> cand_log_w(capacity), cand_score(capacity);
  std::vector<double> cand_p(static_cast<size_t>(capacity) * (T > 0 ? T : 0));

  for (int s = 0; s < S; ++s) {
    // The score of the stored row of p, kept while the row stays as it is:
    // recomputing it would give the same double.
    double current_score = row_binomial_loglik(n, N, s, S, T, p + s, S);
    for (int c = 1; c < C; ++c) {
      // Step 1: the row as it stands now, earlier changes included.
      for (int i = 0; i < C; ++i) z_row[i] = Z[s + S * i];
      const double z = Z[s + S * c];
      const double l = L[s + S * c];

      // The numerator of p over the columns before c is the same for every
      // candidate of this entry.
      for (int t = 0; t < T; ++t)
        before[t] = add_weighted_columns(0.0, w_tilde.data(), z_row.data(), t,
                                         T, 0, c);

      // Step 2: the current value, scored with the stored row of p.
      cand_value[0] = truncate_to_int(z);
      cand_log_w[0] = cand_score[0] = current_score;
      double m = cand_log_w[0];
      int K = 1;

      // Step 3: the other whole numbers 0..l (none when l < 0 or NaN).
      if (!(l < 0.0) && l == l) {
        for (int k = 0; static_cast<double>(k) <= l && K < capacity; ++k) {
          if (static_cast<double>(k) == z) continue;
          cand_value[K] = k;
          z_row[c] = k;
          for (int t = 0; t < T; ++t) {
            double a = before[t] + w_tilde[t + T * c] * z_row[c];
            a = add_weighted_columns(a, w_tilde.data(), z_row.data(), t, T,
                                     c + 1, C);
            cand_p[K + static_cast<size_t>(capacity) * t] = a / M[s + S * t];
          }
          const double lw =
              row_binomial_loglik(n, N, s, S, T, &cand_p[K], capacity);
          cand_log_w[K] = cand_score[K] = lw;
          m = (m > lw) ? m : lw;
          ++K;
        }
      }

      // Steps 4 and 5: draw; index 0 is the current value, kept as it is.
      const int i = categorical_draw(draws, cand_log_w.data(), K, m);
      if (i != 0) {
        Z[s + S * c] = cand_value[i];
        for (int t = 0; t < T; ++t) p[s + S * t] = cand_p[i + capacity * t];
        current_score = cand_score[i];
      }
    }
  }
}

#define TARVEX_INSTANTIATE(D)                                               \
  template void update_genotypes_gibbs<D>(D &, int, int, int, int,          \
                                          const double *, const double *,   \
                                          const double *, double *, double, \
                                          const double *, double *,         \
                                          const double *);
TARVEX_INSTANTIATE_FOR_DRAW_SOURCES(TARVEX_INSTANTIATE)

}  // namespace tarvex

extern "C" void fn_update_Z(int C, int S, int T, int Q, const double *n,
                            const double *N, const double *w, double *Z,
                            double p0, const double *M, double *p,
                            const double *L) {
  if (!tarvex::run_guarded([&] {
        tarvex::PerDrawBracket draws;
        tarvex::update_genotypes_gibbs(draws, C, S, T, Q, n, N, w, Z, p0, M, p,
                                       L);
      }))
    tarvex::stop_scratch_failure();
}
