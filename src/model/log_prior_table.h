// log_prior_table.h: the copy-number log priors of one call, taken once.
//
// The copy-number updates score candidate q of column c with
// log pi[c,q] (and log(q + 1), the uniform prior of the variant count).
// Both are the same for every locus, so they are taken once per call.  A q
// outside 0..Q (a state that breaks the invariants) has log prior minus
// infinity and log(q + 1) taken directly, so nothing is read outside pi.
#ifndef TARVEX_LOG_PRIOR_TABLE_H
#define TARVEX_LOG_PRIOR_TABLE_H

#include "model/fp_setup.h"

#include <cmath>
#include <vector>

namespace tarvex {

class LogPriorTable {
 public:
  LogPriorTable(const double *pi, int C, int Q)
      : C_(C > 0 ? C : 0), Q_(Q) {
    const int levels = Q >= 0 ? Q + 1 : 0;
    log_pi_.resize(static_cast<size_t>(C_) * levels);
    for (size_t i = 0; i < log_pi_.size(); ++i) log_pi_[i] = std::log(pi[i]);
    log_count_.resize(levels);
    for (int q = 0; q < levels; ++q) log_count_[q] = std::log(q + 1.0);
  }

  // log pi[c,q]; minus infinity for q outside 0..Q.
  double log_pi(int c, int q) const {
    if (q < 0 || q > Q_) return -HUGE_VAL;
    return log_pi_[c + static_cast<size_t>(C_) * q];
  }

  // log(q + 1).
  double log_count(int q) const {
    if (q < 0 || q > Q_) return std::log(q + 1.0);
    return log_count_[q];
  }

  // log pi[c,q] - log(q + 1): the prior of copy number q with the uniform
  // prior of its variant count.
  double log_prior_with_count(int c, int q) const {
    return log_pi(c, q) - log_count(q);
  }

 private:
  int C_;
  int Q_;
  std::vector<double> log_pi_;
  std::vector<double> log_count_;
};

}  // namespace tarvex

#endif
