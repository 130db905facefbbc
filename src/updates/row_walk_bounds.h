// row_walk_bounds.h: the proposal of the row random walks.
//
// Each subclone entry of a row moves to a value drawn uniformly from its
// neighbourhood {x - 1, x, x + 1} clipped to [floor_value, ceiling_value].
// The bounds are formed with the rules of mymax and mymin (ties and NaNs
// give the second argument).  The log-probability of the proposal is
// -log(hi - lo + 1) per entry; the reverse move's is found the same way
// from the proposed value.
#ifndef TARVEX_ROW_WALK_BOUNDS_H
#define TARVEX_ROW_WALK_BOUNDS_H

#include "model/fp_setup.h"

#include <cmath>

#include "model/scalar_rules.h"

namespace tarvex {

struct WalkRange {
  double lo;
  double hi;
  double size() const { return hi - lo + 1; }
};

// Genotype walk: lo = max(z - 1, 0), hi = min(L, z + 1).
inline WalkRange genotype_range(double z, double l) {
  return {max_or_second(z - 1, 0.0), min_or_second(l, z + 1)};
}

// Copy-number walk: lo = max(l - 1, Z), hi = min(l + 1, Q).
inline WalkRange copy_number_range(double l, double z, double Q) {
  return {max_or_second(l - 1, z), min_or_second(l + 1, Q)};
}

// log of a range's size: sizes 1, 2 and 3 (every range of a valid state)
// from a table taken once per update, others directly; the same doubles.
class RangeSizeLogs {
 public:
  RangeSizeLogs() : table_{std::log(1.0), std::log(2.0), std::log(3.0)} {}
  double operator()(double size) const {
    if (size == 1.0) return table_[0];
    if (size == 2.0) return table_[1];
    if (size == 3.0) return table_[2];
    return std::log(size);
  }

 private:
  double table_[3];
};

// Draws the proposed value in the range (no draw when it holds one value).
template <class Draws>
inline double propose_in_range(Draws &draws, const WalkRange &r) {
  if (r.lo == r.hi) return r.lo;
  const double u = draws.uniform_variate();
  return std::floor(r.size() * u) + r.lo;
}

}  // namespace tarvex

#endif
