// copy_number_gibbs.cpp: fn_update_L, the copy-number Gibbs update.
//
// Conditional: for every subclone entry (c >= 1), locus by locus and column
// by column, with Z held fixed,
//   P(L[s,c] = q | rest) ∝ pi[c,q] / (q + 1)
//                          * prod_t Poisson(N[s,t] | 0.5 phi[t] M[s,t](q) depth_scale[s,t])
//                                   Binomial(n[s,t] | N[s,t], p[s,t](q)),
//   q = Z[s,c]..Q:
// the copy number's prior times the uniform prior of the variant count given
// it, and the full cell likelihood of row s, since L moves both M and p.
// Candidates: the current value first, then every other whole number from
// Z[s,c] to Q, so a variant count never exceeds its copy number.  L_count,
// M and p follow every change.
// Draws: one uniform per entry, in loop order: S (C - 1) in all.
#include "model/fp_setup.h"

#include <cmath>
#include <vector>

#include "tarvex.h"
#include "model/cell_loglik.h"
#include "model/derived_rows.h"
#include "model/index_rules.h"
#include "model/log_batch.h"
#include "model/log_prior_table.h"
#include "model/vector_cells.h"
#include "updates/categorical_draw.h"
#include "updates/shell_views.h"
#include "updates/updates.h"

namespace tarvex {

namespace {

// The data of one cell as the cell log-likelihood reads it: N, n, N - n,
// phi[t] and the depth scale.
struct CellData {
  double N, n, N_minus_n, phi, depth_scale;
};

// Full cell log-likelihood of a row added to acc, from the row of M at
// M_row[t * M_stride], the cells' logarithms at logs[t] and the locus's
// cell data: the operations of add_cell_loglik, sample after sample.
inline double add_row_loglik(double acc, int T, const CellData *cells,
                             const double *M_row, int M_stride,
                             const CellLogs *logs) {
  for (int t = 0; t < T; ++t) {
    const CellData &d = cells[t];
    acc = acc + d.N * logs[t].log_m;
    acc = acc - ((d.phi * M_row[t * M_stride]) * d.depth_scale) * 0.5;
    acc = acc + d.n * logs[t].log_q;
    acc = acc + d.N_minus_n * logs[t].log_1mq;
  }
  return acc;
}

// Two rows' add_row_loglik side by side (each with its own operations in
// its own order; the two chains of additions overlap in the processor).
inline void add_two_row_logliks(double &acc_a, double &acc_b, int T,
                                const CellData *cells, const double *M_a,
                                int M_a_stride, const CellLogs *logs_a,
                                const double *M_b, const CellLogs *logs_b) {
  double a = acc_a, b = acc_b;
  for (int t = 0; t < T; ++t) {
    const CellData &d = cells[t];
    a = a + d.N * logs_a[t].log_m;
    b = b + d.N * logs_b[t].log_m;
    a = a - ((d.phi * M_a[t * M_a_stride]) * d.depth_scale) * 0.5;
    b = b - ((d.phi * M_b[t]) * d.depth_scale) * 0.5;
    a = a + d.n * logs_a[t].log_q;
    b = b + d.n * logs_b[t].log_q;
    a = a + d.N_minus_n * logs_a[t].log_1mq;
    b = b + d.N_minus_n * logs_b[t].log_1mq;
  }
  acc_a = a;
  acc_b = b;
}

// The same update at T = 4 with each entry's new candidates formed and
// scored four samples or four candidates at a time (model/vector_cells.h),
// the stored row apart.  Every double and every draw is the loop's below:
// the lanes run the scalar operations in their order.
template <class Draws>
void copy_numbers_gibbs4(Draws &draws, const Model &m, State &x) {
  constexpr int T = 4;
  const int C = m.C, S = m.S, Q = m.Q;
  double *L = x.L, *M = x.M, *p = x.p, *L_count = x.L_count;
  const double *Z = x.Z, *w = x.w;
  const int capacity = Q + 1 > 1 ? Q + 1 : 1;
  std::vector<double> w_tilde;
  build_w_tilde(w, *x.p0, T, C, w_tilde);
  const LogPriorTable prior(x.pi, C, Q);
  std::vector<double> l_row(C), z_row(C);
  double numerator[T], before[T], cell_N[T], cell_n[T], cell_rest[T], cell_phi[T],
      cell_scale[T];
  // w[t,c'] L[s,c'] of the columns after the entry's, column c' at
  // 4 (c' - c - 1) + t.
  std::vector<double> after(static_cast<size_t>(C) * T);
  std::vector<int> cand_value(capacity);
  // Each with the slack of the three candidates that the four-candidate
  // scores read and write past the last one.
  const size_t slots = static_cast<size_t>(capacity) + 3;
  std::vector<double> values(slots), cand_prior(slots), cand_log_w(slots + 1);
  std::vector<double> cand_M(slots * T), cand_p(slots * T);
  // The stored row's m, q and 1 - q, then every new candidate's; then their
  // logarithms in place.
  std::vector<double> logs(3 * T + slots * 3 * T);
  double *const cur = logs.data();
  double *const cand = logs.data() + 3 * T;

  for (int s = 0; s < S; ++s) {
    for (int i = 0; i < C; ++i) z_row[i] = Z[s + S * i];
    for (int t = 0; t < T; ++t) {
      numerator[t] = weighted_columns(sample_weights(w_tilde.data(), t, T),
                                      {z_row.data(), 1}, C);
      const int cell = s + S * t;
      cur[t] = M[cell];
      cur[T + t] = p[cell];
      cur[2 * T + t] = 1.0 - p[cell];
      cell_N[t] = m.N[cell];
      cell_n[t] = m.n[cell];
      cell_rest[t] = m.N[cell] - m.n[cell];
      cell_phi[t] = x.phi[t];
      cell_scale[t] = m.depth_scale[cell];
    }
    bool current_pending = true;
    for (int i = 0; i < C; ++i) l_row[i] = L[s + S * i];
    for (int t = 0; t < T; ++t)
      before[t] = weighted_columns(sample_weights(w, t, T), {l_row.data(), 1}, 1);
    for (int c = 1; c < C; ++c) {
      const int l = truncate_to_int(l_row[c]);
      const int z = truncate_to_int(Z[s + S * c]);
      cand_value[0] = l;
      for (int j = c + 1; j < C; ++j)
        for (int t = 0; t < T; ++t)
          after[static_cast<size_t>(T) * (j - c - 1) + t] =
              w[t + static_cast<size_t>(T) * j] * l_row[j];
      int J = 0;
      for (int k = z; k <= Q && J + 1 < capacity; ++k) {
        if (k == l) continue;
        cand_value[J + 1] = k;
        values[J] = k;
        ++J;
      }
      const int K = J + 1;
      copy_number_candidate_rows4(J, values.data(), before,
                                  w + static_cast<size_t>(T) * c, after.data(),
                                  C - c - 1, numerator, cand_M.data(), cand_p.data(),
                                  cand);
      if (current_pending) {
        take_logs_in_place(m, cur, 3 * T + 3 * T * static_cast<size_t>(J));
        current_pending = false;
      } else if (J > 0) {
        take_logs_in_place(m, cand, 3 * T * static_cast<size_t>(J));
      }
      for (int j = 0; j < J; ++j)
        cand_prior[j] = prior.log_prior_with_count(c, cand_value[j + 1]);
      copy_number_candidate_scores4(J, cand_prior.data(), cell_N, cell_n, cell_rest,
                                    cell_phi, cell_scale, cand_M.data(), cand,
                                    cand_log_w.data() + 1);
      double lw0 = prior.log_prior_with_count(c, l);
      for (int t = 0; t < T; ++t) {
        lw0 = lw0 + cell_N[t] * cur[t];
        lw0 = lw0 - ((cell_phi[t] * M[s + S * t]) * cell_scale[t]) * 0.5;
        lw0 = lw0 + cell_n[t] * cur[T + t];
        lw0 = lw0 + cell_rest[t] * cur[2 * T + t];
      }
      cand_log_w[0] = lw0;
      double top = cand_log_w[0];
      for (int k = 1; k < K; ++k)
        top = (top > cand_log_w[k]) ? top : cand_log_w[k];

      const int i = categorical_draw(draws, cand_log_w.data(), K, top);
      if (i != 0) {
        const int q = cand_value[i];
        adjust_tally(L_count, C, Q, c, l, -1.0);
        adjust_tally(L_count, C, Q, c, q, 1.0);
        L[s + S * c] = q;
        l_row[c] = q;
        const double *chosen = cand + 3 * T * static_cast<size_t>(i - 1);
        for (int t = 0; t < T; ++t) {
          const size_t slot = static_cast<size_t>(T) * (i - 1) + t;
          M[s + S * t] = cand_M[slot];
          p[s + S * t] = cand_p[slot];
          cur[t] = chosen[t];
          cur[T + t] = chosen[T + t];
          cur[2 * T + t] = chosen[2 * T + t];
        }
      }
      if (c + 1 < C) {
        for (int t = 0; t < T; ++t)
          before[t] = before[t] + w[t + static_cast<size_t>(T) * c] * l_row[c];
      }
    }
  }
}

}  // namespace

template <class Draws>
void update_copy_numbers_gibbs(Draws &draws, const Model &m, State &x) {
  const int C = m.C, S = m.S, T = m.T, Q = m.Q;
  double *L = x.L, *M = x.M, *p = x.p, *L_count = x.L_count;
  const double *Z = x.Z, *w = x.w;
  if (C <= 1) return;
  if (T == 4 && vector_cells_enabled()) {
    copy_numbers_gibbs4(draws, m, x);
    return;
  }
  const int capacity = Q + 1 > 1 ? Q + 1 : 1;
  const int samples = T > 0 ? T : 0;
  const size_t cand_size = static_cast<size_t>(capacity) * samples;
  std::vector<double> w_tilde;
  build_w_tilde(w, *x.p0, T, C, w_tilde);
  const LogPriorTable prior(x.pi, C, Q);
  std::vector<double> l_row(C), z_row(C), numerator(samples), before(samples);
  std::vector<CellLogs> current_logs(samples);
  std::vector<CellData> cells(samples);
  // w[t,c'] L[s,c'] of the columns after the entry's, the same products for
  // every candidate, column c' at (C - c - 1) t + c' - c - 1.
  std::vector<double> after(static_cast<size_t>(C) * samples);
  std::vector<int> cand_value(capacity);
  std::vector<double> cand_log_w(capacity);
  std::vector<double> cand_M(cand_size), cand_p(cand_size);
  std::vector<CellLogs> cand_logs(cand_size);

  for (int s = 0; s < S; ++s) {
    // Z is held fixed, so the numerator of p is the same for every
    // candidate of the row; only the mean copy number moves.
    for (int i = 0; i < C; ++i) z_row[i] = Z[s + S * i];
    // The logarithms of the stored rows of M and p (candidate slot 0) are
    // taken in the first column's batch, with that column's candidates,
    // and kept in current_logs while the row stays as it is.
    for (int t = 0; t < T; ++t) {
      numerator[t] = weighted_columns(sample_weights(w_tilde.data(), t, T),
                                      {z_row.data(), 1}, C);
      cand_logs[t] = cell_log_arguments(M[s + S * t], p[s + S * t]);
      const int cell = s + S * t;
      cells[t] = {m.N[cell], m.n[cell], m.N[cell] - m.n[cell], x.phi[t],
                  m.depth_scale[cell]};
    }
    bool current_pending = true;
    for (int i = 0; i < C; ++i) l_row[i] = L[s + S * i];
    // The mean copy number over the columns before c, the same for every
    // candidate of entry c: from the column-0 term, one column added per
    // entry, with the value that entry's draw left.
    for (int t = 0; t < T; ++t)
      before[t] = weighted_columns(sample_weights(w, t, T), {l_row.data(), 1}, 1);
    for (int c = 1; c < C; ++c) {
      // Step 1: the row as it stands now (l_row follows every change).
      const double l_here = l_row[c];
      const int l = truncate_to_int(l_here);
      const int z = truncate_to_int(Z[s + S * c]);

      // Step 2: the current value, scored with the stored rows of M and p
      // once their logarithms are there.
      cand_value[0] = l;
      int K = 1;

      // Step 3: every other whole number from z to Q, with its rows of M
      // and p; then the logarithms of all of them in one batch; then their
      // scores, in candidate order.  Candidate j's cells sit together, at
      // slots j T .. j T + T - 1, so the batch runs over every sample.
      for (int t = 0; t < T; ++t)
        for (int j = c + 1; j < C; ++j)
          after[static_cast<size_t>(C - c - 1) * t + (j - c - 1)] =
              w[t + static_cast<size_t>(T) * j] * l_row[j];
      for (int k = z; k <= Q && K < capacity; ++k) {
        if (k == l) continue;
        cand_value[K] = k;
        const double k_value = k;
        for (int t = 0; t < T; ++t) {
          const size_t slot = static_cast<size_t>(K) * samples + t;
          const double *tail = &after[static_cast<size_t>(C - c - 1) * t];
          double mean = before[t] + w[t + static_cast<size_t>(T) * c] * k_value;
          for (int j = 0; j < C - c - 1; ++j) mean = mean + tail[j];
          cand_M[slot] = mean;
          cand_p[slot] = numerator[t] / mean;
          cand_logs[slot] = cell_log_arguments(mean, cand_p[slot]);
        }
        ++K;
      }
      if (current_pending) {
        if (samples > 0)
          take_logs_in_place(m, &cand_logs[0].log_m,
                             3 * static_cast<size_t>(K) * samples);
        for (int t = 0; t < T; ++t) current_logs[t] = cand_logs[t];
        current_pending = false;
      } else if (K > 1 && samples > 0) {
        take_logs_in_place(m, &cand_logs[samples].log_m,
                           3 * static_cast<size_t>(K - 1) * samples);
      }
      // The scores two at a time: candidates 1 and 2, 3 and 4, ...; the
      // current value alone, or with the last candidate when one is left.
      int j = 1;
      for (; j + 1 < K; j += 2) {
        const size_t row = static_cast<size_t>(j) * samples;
        double lw = prior.log_prior_with_count(c, cand_value[j]);
        double lw2 = prior.log_prior_with_count(c, cand_value[j + 1]);
        add_two_row_logliks(lw, lw2, T, cells.data(), cand_M.data() + row, 1,
                            cand_logs.data() + row, cand_M.data() + row + samples,
                            cand_logs.data() + row + samples);
        cand_log_w[j] = lw;
        cand_log_w[j + 1] = lw2;
      }
      double lw0 = prior.log_prior_with_count(c, l);
      if (j < K) {
        const size_t row = static_cast<size_t>(j) * samples;
        double lw = prior.log_prior_with_count(c, cand_value[j]);
        add_two_row_logliks(lw0, lw, T, cells.data(), M + s, S,
                            current_logs.data(), cand_M.data() + row, cand_logs.data() + row);
        cand_log_w[j] = lw;
      } else {
        lw0 = add_row_loglik(lw0, T, cells.data(), M + s, S, current_logs.data());
      }
      cand_log_w[0] = lw0;
      double top = cand_log_w[0];
      for (int k = 1; k < K; ++k)
        top = (top > cand_log_w[k]) ? top : cand_log_w[k];

      // Steps 4 and 5: draw; index 0 keeps the current value.
      const int i = categorical_draw(draws, cand_log_w.data(), K, top);
      if (i != 0) {
        const int q = cand_value[i];
        adjust_tally(L_count, C, Q, c, l, -1.0);
        adjust_tally(L_count, C, Q, c, q, 1.0);
        L[s + S * c] = q;
        l_row[c] = q;
        for (int t = 0; t < T; ++t) {
          const size_t slot = static_cast<size_t>(i) * samples + t;
          M[s + S * t] = cand_M[slot];
          p[s + S * t] = cand_p[slot];
          current_logs[t] = cand_logs[slot];
        }
      }
      if (c + 1 < C) {
        for (int t = 0; t < T; ++t)
          before[t] = before[t] + w[t + static_cast<size_t>(T) * c] * l_row[c];
      }
    }
  }
}

TARVEX_INSTANTIATE_UPDATE(update_copy_numbers_gibbs)

}  // namespace tarvex

extern "C" void fn_update_L(int C, int S, int T, int Q, const double *n,
                            const double *N, const double *depth_scale,
                            const double *pi, const double *phi,
                            const double *w, const double *Z, double *L_count,
                            double p0, double *M, double *p, double *L) {
  tarvex::run_copy_number_shell(
      tarvex::update_copy_numbers_gibbs<tarvex::PerDrawBracket>, C, S, T, Q,
      n, N, depth_scale, pi, phi, w, Z, L_count, p0, M, p, L);
}
