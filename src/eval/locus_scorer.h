// locus_scorer.h: the row score of one locus over joint values of a few
// columns, shared by the locus search (eval/locus_search.cpp) and the
// column scores of the moves on whole subclones (eval/column_scores.cpp).
//
// Score of a candidate row of locus s: the sampler's own target for the row,
//   sum over the moved columns c of log pi[c,L] - log(L + 1)
//   + the cell log-likelihood of every sample (model/cell_loglik.h),
// with M and p of the candidate row formed by model/derived_rows.h (both
// sums from column 0 in increasing c) and the log priors taken from
// LogPriorTable, in that order; a NaN score counts as minus infinity.  The
// admissible values of one column are the pairs (L, Z), 0 <= Z <= L <= Q,
// in the order L = 0..Q and Z = 0..L within; the values of several columns
// run with the first column's fastest.
//
// score_all() scores every joint value of the moved columns of one locus:
// the prior terms of the moved columns' copy numbers, then the cell
// log-likelihood of every sample in turn.  It forms the logarithms'
// arguments of all the values first and takes them in one batch through
// the exact vector logarithm (model/vector_log.h, each value bit for bit
// log of it), then adds the terms in that order.
#ifndef TARVEX_LOCUS_SCORER_H
#define TARVEX_LOCUS_SCORER_H

#include "model/fp_setup.h"

#include <cmath>
#include <cstddef>
#include <vector>

#include "model/cell_loglik.h"
#include "model/derived_rows.h"
#include "model/log_prior_table.h"
#include "model/model.h"
#include "model/vector_log.h"

namespace tarvex {

// The admissible values (L, Z) of one column, in their order.
struct Candidates {
  explicit Candidates(int Q) {
    for (int l = 0; l <= Q; ++l)
      for (int z = 0; z <= l; ++z) {
        L.push_back(l);
        Z.push_back(z);
      }
  }
  // Index of (l, z), or -1 when the value is not admissible.
  static int index(double l, double z, int Q) {
    if (!(l >= 0 && l <= Q && z >= 0 && z <= l)) return -1;
    if (l != std::floor(l) || z != std::floor(z)) return -1;
    const int li = static_cast<int>(l);
    return li * (li + 1) / 2 + static_cast<int>(z);
  }
  std::vector<double> L, Z;
};

// Scores rows of the loci of one state: load() a locus's stored row, then
// score_all() the joint values of the moved columns.  Reads w, p0, pi and phi of
// the state and n, N and depth_scale of the model.
class LocusScorer {
 public:
  LocusScorer(const Model &m, const State &x)
      : m_(m), x_(x), prior_(x.pi, m.C, m.Q), l_row_(m.C), z_row_(m.C) {
    build_w_tilde(x.w, *x.p0, m.T, m.C, w_tilde_);
  }

  // Loads the stored row of locus s.
  void load(int s) {
    for (int c = 0; c < m_.C; ++c) {
      l_row_[c] = x_.L[s + m_.S * c];
      z_row_[c] = x_.Z[s + m_.S * c];
    }
  }
  void set(int c, double l, double z) {
    l_row_[c] = l;
    z_row_[c] = z;
  }

  // out[i], i < J: the score of joint value i (as set_value(i) sets it) of
  // the columns cols of locus s, whose row is loaded; the moved columns are
  // left at value J - 1.  M of a value, and so its log, depends on the
  // moved columns' copy numbers alone: it is formed and its log taken once
  // for each of them (the same doubles every value with those copy numbers
  // would form).
  template <class SetValue>
  void score_all(int s, const int *cols, int n_cols, int J,
                 SetValue set_value, double *out) {
    const int S = m_.S, T = m_.T, C = m_.C, Q = m_.Q;
    int n_keys = 1;
    for (int j = 0; j < n_cols; ++j) n_keys *= Q + 1;
    const std::size_t cells = static_cast<std::size_t>(J) * T;
    // q and 1 - q of every value and sample, then M of every copy-number
    // key met, T to a key.
    args_.resize(2 * cells + static_cast<std::size_t>(n_keys) * T);
    key_slot_.assign(static_cast<std::size_t>(n_keys), -1);
    value_slot_.resize(static_cast<std::size_t>(J));
    means_.resize(static_cast<std::size_t>(n_keys) * T);
    int n_slots = 0;
    for (int i = 0; i < J; ++i) {
      set_value(i);
      int key = 0;
      for (int j = n_cols - 1; j >= 0; --j)
        key = key * (Q + 1) + static_cast<int>(l_row_[cols[j]]);
      double acc = 0.0;
      for (int j = 0; j < n_cols; ++j)
        acc = acc + prior_.log_prior_with_count(cols[j], static_cast<int>(l_row_[cols[j]]));
      out[i] = acc;
      int slot = key_slot_[key];
      if (slot < 0) {
        slot = key_slot_[key] = n_slots++;
        for (int t = 0; t < T; ++t) {
          const double mean = weighted_columns(sample_weights(x_.w, t, T),
                                               {l_row_.data(), 1}, C);
          means_[static_cast<std::size_t>(slot) * T + t] = mean;
          args_[2 * cells + static_cast<std::size_t>(slot) * T + t] = mean;
        }
      }
      value_slot_[i] = slot;
      for (int t = 0; t < T; ++t) {
        const double mean = means_[static_cast<std::size_t>(slot) * T + t];
        const double q =
            weighted_columns(sample_weights(w_tilde_.data(), t, T),
                             {z_row_.data(), 1}, C) /
            mean;
        const std::size_t k = static_cast<std::size_t>(i) * T + t;
        const CellLogs a = cell_log_arguments(mean, q);
        args_[2 * k] = a.log_q;
        args_[2 * k + 1] = a.log_1mq;
      }
    }
    vector_log_(args_.data(), args_.data(),
                2 * cells + static_cast<std::size_t>(n_slots) * T);
    for (int i = 0; i < J; ++i) {
      double acc = out[i];
      const std::size_t slot = static_cast<std::size_t>(value_slot_[i]) * T;
      for (int t = 0; t < T; ++t) {
        const int cell = s + S * t;
        const std::size_t k = static_cast<std::size_t>(i) * T + t;
        const CellLogs lg{args_[2 * cells + slot + t], args_[2 * k],
                          args_[2 * k + 1]};
        acc = add_cell_loglik(acc, m_.N[cell], m_.n[cell], means_[slot + t],
                              lg, x_.phi[t], m_.depth_scale[cell]);
      }
      out[i] = std::isnan(acc) ? -HUGE_VAL : acc;
    }
  }

 private:
  const Model &m_;
  const State &x_;
  const LogPriorTable prior_;
  std::vector<double> w_tilde_, l_row_, z_row_;
  const VectorLog vector_log_;
  // score_all()'s scratch
  std::vector<double> args_, means_;
  std::vector<int> key_slot_, value_slot_;
};

// Sets the moved columns `cols` (n_cols of them) of the scorer's row to the
// joint value i: value i % K of the first column, (i / K) % K of the next, ...
inline void set_joint_value(LocusScorer &scorer, const Candidates &cand,
                            const int *cols, int n_cols, int i) {
  const int K = static_cast<int>(cand.L.size());
  int rest = i;
  for (int j = 0; j < n_cols; ++j) {
    const int k = rest % K;
    rest /= K;
    scorer.set(cols[j], cand.L[k], cand.Z[k]);
  }
}

}  // namespace tarvex

#endif
