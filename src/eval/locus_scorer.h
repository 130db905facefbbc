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
// log of it), then adds the terms in that order (model/vector_cells.h, four
// values at a time where the processor allows, the same doubles).  What
// values share, by their moved columns' copy numbers or variant copies, is
// formed once per locus and key.
#ifndef TARVEX_LOCUS_SCORER_H
#define TARVEX_LOCUS_SCORER_H

#include "model/fp_setup.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <deque>
#include <vector>

#include "model/cell_loglik.h"
#include "model/derived_rows.h"
#include "model/log_prior_table.h"
#include "model/model.h"
#include "model/vector_cells.h"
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
  // left at value J - 1.
  //
  // What a value shares with others is formed once, from the same operands
  // by the same operations, so the doubles are those each value would form
  // on its own: M, its log, the prior terms and the products N log M and
  // ((phi M) depth_scale) 0.5 depend on the moved columns' copy numbers
  // alone (a copy-number key), and q's numerator on their variant copies
  // alone (a variant key).  Per value and sample there remain q (numerator
  // over M), 1 - q, their logs and the additions into the value's score,
  // which run in the cell's order for each sample in turn.
  template <class SetValue>
  void score_all(int s, const int *cols, int n_cols, int J,
                 SetValue set_value, double *out) {
    const int S = m_.S, T = m_.T, C = m_.C;
    const Plan &plan = plan_for(cols, n_cols, J, set_value);
    const int n_slots = plan.n_slots, n_z_slots = plan.n_z_slots;
    const std::size_t cells = static_cast<std::size_t>(J) * T;
    const std::size_t slots_T = static_cast<std::size_t>(n_slots) * T;
    // The logarithms' arguments: q of every value and sample, then 1 - q of
    // every value and sample, then M of every copy-number key (T to a key).
    // q and 1 - q apart: the lanes of a batch of 1 - q are mostly near 1
    // together (q small), those of q mostly not.
    args_.resize(2 * cells + slots_T);
    double *const arg_q = args_.data();
    double *const arg_1mq = arg_q + cells;
    double *const arg_m = arg_1mq + cells;
    means_.resize(slots_T);
    numerators_.resize(static_cast<std::size_t>(n_z_slots) * T);
    prefix_.resize(static_cast<std::size_t>(T));
    slot_weighted_sums(x_.w, T, C, l_row_.data(), cols, n_cols, plan.slot_values.data(),
                       n_slots, prefix_.data(), means_.data(), wide_);
    std::copy(means_.begin(), means_.end(), arg_m);
    slot_weighted_sums(w_tilde_.data(), T, C, z_row_.data(), cols, n_cols,
                       plan.z_slot_values.data(), n_z_slots, prefix_.data(),
                       numerators_.data(), wide_);
    set_value(J - 1);
    // q = numerator / M and 1 - q, as cell_log_arguments(M, q) forms them.
    cell_quotients(numerators_.data(), plan.value_z_slot.data(), means_.data(),
                   plan.value_slot.data(), J, T, arg_q, arg_1mq, wide_);
    vector_log_(arg_q, arg_q, 2 * cells + slots_T);
    // Per key and sample: N log M and ((phi M) depth_scale) 0.5, the first
    // two steps of the cell's term; n and N - n per sample.
    key_terms_.resize(2 * slots_T);
    double *const log_m_term = key_terms_.data();
    double *const poisson_term = log_m_term + slots_T;
    counts_.resize(2 * static_cast<std::size_t>(T));
    for (int t = 0; t < T; ++t) {
      const int cell = s + S * t;
      counts_[t] = m_.n[cell];
      counts_[T + t] = m_.N[cell] - m_.n[cell];
    }
    for (std::size_t slot = 0; slot < static_cast<std::size_t>(n_slots); ++slot)
      for (int t = 0; t < T; ++t) {
        const int cell = s + S * t;
        const std::size_t at = slot * T + t;
        log_m_term[at] = m_.N[cell] * arg_m[at];
        poisson_term[at] = ((x_.phi[t] * means_[at]) * m_.depth_scale[cell]) * 0.5;
      }
    // Each value's score: its key's prior terms, then sample after sample
    // acc + N log M, - ((phi M) depth_scale) 0.5, + n log q, + (N - n) log(1 - q).
    cell_score_sums(plan.key_prior.data(), plan.value_slot.data(), log_m_term,
                    poisson_term, counts_.data(), counts_.data() + T, arg_q,
                    arg_1mq, J, T, out, wide_);
  }

 private:
  // The keys of the joint values of some columns, which depend on the
  // values alone (set_value sets the moved columns to values of i alone):
  // each value's copy-number slot and variant slot, in the order first met,
  // each slot's copy numbers (variant copies) of the moved columns, and
  // each copy-number slot's prior terms.  Made once per set of columns
  // (the locus search takes its pairs in turn at every locus).
  struct Plan {
    int n_cols, J, cols[2];
    int n_slots = 0, n_z_slots = 0;
    std::vector<int> value_slot, value_z_slot;
    std::vector<double> key_prior, slot_values, z_slot_values;
  };

  template <class SetValue>
  const Plan &plan_for(const int *cols, int n_cols, int J, SetValue &set_value) {
    for (const Plan &p : plans_)
      if (p.n_cols == n_cols && p.J == J && p.cols[0] == cols[0] &&
          (n_cols < 2 || p.cols[1] == cols[1]))
        return p;
    plans_.emplace_back();
    Plan &p = plans_.back();
    p.n_cols = n_cols;
    p.J = J;
    p.cols[0] = cols[0];
    p.cols[1] = n_cols > 1 ? cols[1] : -1;
    const int Q = m_.Q;
    int n_keys = 1;
    for (int j = 0; j < n_cols; ++j) n_keys *= Q + 1;
    std::vector<int> key_slot(static_cast<std::size_t>(n_keys), -1);
    std::vector<int> z_slot_of(static_cast<std::size_t>(n_keys), -1);
    p.value_slot.resize(static_cast<std::size_t>(J));
    p.value_z_slot.resize(static_cast<std::size_t>(J));
    for (int i = 0; i < J; ++i) {
      set_value(i);
      int key = 0, z_key = 0;
      for (int j = n_cols - 1; j >= 0; --j) {
        key = key * (Q + 1) + static_cast<int>(l_row_[cols[j]]);
        z_key = z_key * (Q + 1) + static_cast<int>(z_row_[cols[j]]);
      }
      int slot = key_slot[key];
      if (slot < 0) {
        slot = key_slot[key] = p.n_slots++;
        double acc = 0.0;
        for (int j = 0; j < n_cols; ++j) {
          acc = acc + prior_.log_prior_with_count(cols[j], static_cast<int>(l_row_[cols[j]]));
          p.slot_values.push_back(l_row_[cols[j]]);
        }
        p.key_prior.push_back(acc);
      }
      int z_slot = z_slot_of[z_key];
      if (z_slot < 0) {
        z_slot = z_slot_of[z_key] = p.n_z_slots++;
        for (int j = 0; j < n_cols; ++j) p.z_slot_values.push_back(z_row_[cols[j]]);
      }
      p.value_slot[i] = slot;
      p.value_z_slot[i] = z_slot;
    }
    return p;
  }

  const Model &m_;
  const State &x_;
  const LogPriorTable prior_;
  std::vector<double> w_tilde_, l_row_, z_row_;
  const VectorLog vector_log_;
  const bool wide_ = VectorLog::processor_supports();
  // score_all()'s scratch
  std::vector<double> args_, means_, numerators_, key_terms_, counts_, prefix_;
  std::deque<Plan> plans_;  // a deque: a plan stays where it is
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
