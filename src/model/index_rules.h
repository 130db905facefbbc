// index_rules.h: whole numbers stored as doubles, used as array indices.
//
// Copy numbers and counts are doubles in the model arrays and become
// indices by truncation toward zero.  A state that breaks the model's
// invariants (a copy number above Q or below 0, a NaN) must not make the
// library read or write outside its arrays: such an index is formed here,
// its tally adjusted here, and its log prior looked up in LogPriorTable.
#ifndef TARVEX_INDEX_RULES_H
#define TARVEX_INDEX_RULES_H

#include "model/fp_setup.h"

#include <climits>
#include <cmath>

namespace tarvex {

// x truncated toward zero; INT_MIN for NaN and values outside int range,
// where a plain conversion would be undefined.
inline int truncate_to_int(double x) {
  if (x > -2147483649.0 && x < 2147483648.0) return static_cast<int>(x);
  return INT_MIN;
}

// Adds delta to L_count[c,q]; a q outside 0..Q has no tally to adjust.
inline void adjust_tally(double *L_count, int C, int Q, int c, int q,
                         double delta) {
  if (q < 0 || q > Q) return;
  L_count[c + C * q] = L_count[c + C * q] + delta;
}

}  // namespace tarvex

#endif
