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
#include "model/log_batch.h"
#include "model/vector_cells.h"
#include "updates/categorical_draw.h"
#include "updates/shell_views.h"
#include "updates/updates.h"

namespace tarvex {

namespace {

// Binomial part of a row over all samples from the logarithms of its row
// of p (log q at q_logs[2 t], log(1 - q) just after) and the locus's counts
// (n at counts[2 t], N - n just after): acc + n log q + (N - n) log(1 - q),
// sample after sample, as add_binomial_part adds them.
inline double row_binomial_loglik_from_logs(int T, const double *counts,
                                            const double *q_logs) {
  double acc = 0.0;
  for (int t = 0; t < T; ++t) {
    acc = acc + counts[2 * t] * q_logs[2 * t];
    acc = acc + counts[2 * t + 1] * q_logs[2 * t + 1];
  }
  return acc;
}

// Two rows' row_binomial_loglik_from_logs side by side (each with its own
// operations in its own order; the two chains overlap in the processor).
inline void two_row_binomial_logliks(int T, const double *counts,
                                     const double *logs_a, const double *logs_b,
                                     double &out_a, double &out_b) {
  double a = 0.0, b = 0.0;
  for (int t = 0; t < T; ++t) {
    a = a + counts[2 * t] * logs_a[2 * t];
    b = b + counts[2 * t] * logs_b[2 * t];
    a = a + counts[2 * t + 1] * logs_a[2 * t + 1];
    b = b + counts[2 * t + 1] * logs_b[2 * t + 1];
  }
  out_a = a;
  out_b = b;
}

// The same update at T = 4 with each entry's new candidates formed and
// scored four samples or four candidates at a time (model/vector_cells.h),
// the stored row apart.  Every double and every draw is the loop's below:
// the lanes run the scalar operations in their order.
template <class Draws>
void genotypes_gibbs4(Draws &draws, const Model &m, State &x) {
  constexpr int T = 4;
  const int C = m.C, S = m.S, Q = m.Q;
  double *Z = x.Z, *p = x.p;
  const double *L = x.L, *M = x.M;
  const int capacity = Q + 1 > 1 ? Q + 1 : 1;
  std::vector<double> w_tilde;
  build_w_tilde(x.w, *x.p0, T, C, w_tilde);
  std::vector<double> z_row(C);
  double before[T], cell_n[T], cell_rest[T], M_row[T];
  // w~[t,c'] Z[s,c'] of the columns after the entry's, column c' at
  // 4 (c' - c - 1) + t.
  std::vector<double> after(static_cast<size_t>(C) * T);
  std::vector<int> cand_value(capacity);
  // Each with the slack of the three candidates that the four-candidate
  // scores read and write past the last one.
  const size_t slots = static_cast<size_t>(capacity) + 3;
  std::vector<double> values(slots), cand_log_w(capacity), cand_score(slots + 1);
  std::vector<double> cand_p(slots * T);
  // The stored row's q and 1 - q, then every new candidate's; then their
  // logarithms in place.
  std::vector<double> logs(2 * T + slots * 2 * T);
  double *const cur = logs.data();
  double *const cand = logs.data() + 2 * T;

  for (int s = 0; s < S; ++s) {
    for (int t = 0; t < T; ++t) {
      const int cell = s + S * t;
      cur[t] = p[cell];
      cur[T + t] = 1.0 - p[cell];
      cell_n[t] = m.n[cell];
      cell_rest[t] = m.N[cell] - m.n[cell];
      M_row[t] = M[cell];
    }
    bool current_pending = true;
    double current_score = 0.0;
    for (int i = 0; i < C; ++i) z_row[i] = Z[s + S * i];
    for (int t = 0; t < T; ++t)
      before[t] = weighted_columns(sample_weights(w_tilde.data(), t, T),
                                   {z_row.data(), 1}, 1);
    for (int c = 1; c < C; ++c) {
      const double z = z_row[c];
      const double l = L[s + S * c];
      cand_value[0] = truncate_to_int(z);
      int J = 0;
      if (!(l < 0.0) && l == l) {
        for (int j = c + 1; j < C; ++j)
          for (int t = 0; t < T; ++t)
            after[static_cast<size_t>(T) * (j - c - 1) + t] =
                w_tilde[t + static_cast<size_t>(T) * j] * z_row[j];
        for (int k = 0; static_cast<double>(k) <= l && J + 1 < capacity; ++k) {
          if (static_cast<double>(k) == z) continue;
          cand_value[J + 1] = k;
          values[J] = k;
          ++J;
        }
      }
      const int K = J + 1;
      genotype_candidate_rows4(J, values.data(), before,
                               w_tilde.data() + static_cast<size_t>(T) * c,
                               after.data(), C - c - 1, M_row, cand_p.data(), cand);
      if (current_pending) {
        take_logs_in_place(m, cur, 2 * T + 2 * T * static_cast<size_t>(J));
        double acc = 0.0;
        for (int t = 0; t < T; ++t) {
          acc = acc + cell_n[t] * cur[t];
          acc = acc + cell_rest[t] * cur[T + t];
        }
        current_score = acc;
        current_pending = false;
      } else if (J > 0) {
        take_logs_in_place(m, cand, 2 * T * static_cast<size_t>(J));
      }
      genotype_candidate_scores4(J, cell_n, cell_rest, cand, cand_score.data() + 1);
      cand_score[0] = current_score;
      double top = current_score;
      for (int k = 0; k < K; ++k) {
        cand_log_w[k] = cand_score[k];
        top = (top > cand_score[k]) ? top : cand_score[k];
      }

      const int i = categorical_draw(draws, cand_log_w.data(), K, top);
      if (i != 0) {
        Z[s + S * c] = cand_value[i];
        z_row[c] = cand_value[i];
        for (int t = 0; t < T; ++t)
          p[s + S * t] = cand_p[static_cast<size_t>(T) * (i - 1) + t];
        current_score = cand_score[i];
      }
      if (c + 1 < C) {
        for (int t = 0; t < T; ++t)
          before[t] = before[t] + w_tilde[t + static_cast<size_t>(T) * c] * z_row[c];
      }
    }
  }
}

}  // namespace

template <class Draws>
void update_genotypes_gibbs(Draws &draws, const Model &m, State &x) {
  const int C = m.C, S = m.S, T = m.T, Q = m.Q;
  double *Z = x.Z, *p = x.p;
  const double *L = x.L, *M = x.M;
  if (C <= 1) return;
  if (T == 4 && vector_cells_enabled()) {
    genotypes_gibbs4(draws, m, x);
    return;
  }
  // Candidate arrays hold Q + 1 values, the most that a valid entry has; a
  // broken state with more is cut to the first Q + 1.
  const int capacity = Q + 1 > 1 ? Q + 1 : 1;
  const int samples = T > 0 ? T : 0;
  std::vector<double> w_tilde;
  build_w_tilde(x.w, *x.p0, T, C, w_tilde);
  std::vector<double> z_row(C), before(samples), counts(2 * static_cast<size_t>(samples));
  // w~[t,c'] Z[s,c'] of the columns after the entry's, the same products
  // for every candidate, column c' at (C - c - 1) t + c' - c - 1.
  std::vector<double> after(static_cast<size_t>(C) * samples);
  std::vector<int> cand_value(capacity);
  std::vector<double> cand_log_w(capacity), cand_score(capacity);
  std::vector<double> cand_p(static_cast<size_t>(capacity) * samples);
  // q and 1 - q of every candidate's cells, then their logarithms.
  std::vector<double> cand_q_logs(2 * cand_p.size());

  for (int s = 0; s < S; ++s) {
    // The score of the stored row of p, kept while the row stays as it is:
    // recomputing it would give the same double.  Its logarithms (slot 0)
    // are taken in the first column's batch, with that column's candidates.
    for (int t = 0; t < T; ++t) {
      cand_q_logs[2 * t] = p[s + S * t];
      cand_q_logs[2 * t + 1] = 1.0 - p[s + S * t];
      counts[2 * t] = m.n[s + S * t];
      counts[2 * t + 1] = m.N[s + S * t] - m.n[s + S * t];
    }
    bool current_pending = true;
    double current_score = 0.0;
    for (int i = 0; i < C; ++i) z_row[i] = Z[s + S * i];
    // The numerator of p over the columns before c, the same for every
    // candidate of entry c: from the column-0 term, one column added per
    // entry, with the value that entry's draw left.
    for (int t = 0; t < T; ++t)
      before[t] = weighted_columns(sample_weights(w_tilde.data(), t, T),
                                   {z_row.data(), 1}, 1);
    for (int c = 1; c < C; ++c) {
      // Step 1: the row as it stands now, earlier changes included (z_row
      // follows every change).
      const double z = z_row[c];
      const double l = L[s + S * c];

      // Step 2: the current value, scored with the stored row of p.
      cand_value[0] = truncate_to_int(z);
      int K = 1;

      // Step 3: the other whole numbers 0..l (none when l < 0 or NaN), each
      // scored with its row of p.
      if (!(l < 0.0) && l == l) {
        for (int t = 0; t < T; ++t)
          for (int j = c + 1; j < C; ++j)
            after[static_cast<size_t>(C - c - 1) * t + (j - c - 1)] =
                w_tilde[t + static_cast<size_t>(T) * j] * z_row[j];
        for (int k = 0; static_cast<double>(k) <= l && K < capacity; ++k) {
          if (static_cast<double>(k) == z) continue;
          cand_value[K] = k;
          const double k_value = k;
          for (int t = 0; t < T; ++t) {
            const double *tail = &after[static_cast<size_t>(C - c - 1) * t];
            double a = before[t] + w_tilde[t + static_cast<size_t>(T) * c] * k_value;
            for (int j = 0; j < C - c - 1; ++j) a = a + tail[j];
            const size_t slot = static_cast<size_t>(K) * samples + t;
            const double q = a / M[s + S * t];
            cand_p[slot] = q;
            cand_q_logs[2 * slot] = q;
            cand_q_logs[2 * slot + 1] = 1.0 - q;
          }
          ++K;
        }
      }
      // The logarithms of all candidates in one batch (candidate j's cells
      // sit together, at slots j T .. j T + T - 1), then their scores in
      // candidate order.
      if (current_pending) {
        take_logs_in_place(m, cand_q_logs.data(),
                           2 * static_cast<size_t>(K) * samples);
        current_score = row_binomial_loglik_from_logs(T, counts.data(), cand_q_logs.data());
        current_pending = false;
      } else if (K > 1 && samples > 0) {
        take_logs_in_place(m, &cand_q_logs[2 * static_cast<size_t>(samples)],
                           2 * static_cast<size_t>(K - 1) * samples);
      }
      cand_log_w[0] = cand_score[0] = current_score;
      double top = cand_log_w[0];
      int j = 1;
      for (; j + 1 < K; j += 2) {
        const double *lg = cand_q_logs.data() + 2 * static_cast<size_t>(j) * samples;
        double lw, lw2;
        two_row_binomial_logliks(T, counts.data(), lg, lg + 2 * samples, lw, lw2);
        cand_log_w[j] = cand_score[j] = lw;
        top = (top > lw) ? top : lw;
        cand_log_w[j + 1] = cand_score[j + 1] = lw2;
        top = (top > lw2) ? top : lw2;
      }
      if (j < K) {
        const double lw = row_binomial_loglik_from_logs(
            T, counts.data(), cand_q_logs.data() + 2 * static_cast<size_t>(j) * samples);
        cand_log_w[j] = cand_score[j] = lw;
        top = (top > lw) ? top : lw;
      }

      // Steps 4 and 5: draw; index 0 is the current value, kept as it is.
      const int i = categorical_draw(draws, cand_log_w.data(), K, top);
      if (i != 0) {
        Z[s + S * c] = cand_value[i];
        z_row[c] = cand_value[i];
        for (int t = 0; t < T; ++t)
          p[s + S * t] = cand_p[static_cast<size_t>(i) * samples + t];
        current_score = cand_score[i];
      }
      if (c + 1 < C) {
        for (int t = 0; t < T; ++t)
          before[t] = before[t] + w_tilde[t + static_cast<size_t>(T) * c] * z_row[c];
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
  tarvex::State x;
  tarvex::genotype_views(C, S, T, Q, n, N, w, Z, &p0, M, p, L, m, x);
  tarvex::run_with_bracket(
      [&](tarvex::PerDrawBracket &d) { tarvex::update_genotypes_gibbs(d, m, x); });
}
