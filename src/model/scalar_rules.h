// scalar_rules.h: the comparison rules of myabs, mymax and mymin, inline for
// the updates that form proposal bounds with them.
#ifndef TARVEX_SCALAR_RULES_H
#define TARVEX_SCALAR_RULES_H

#include "model/fp_setup.h"

namespace tarvex {

// x if x > 0, otherwise x with its sign bit flipped.
// IEEE negation flips the sign bit only, NaNs included.
inline double abs_flip(double x) { return x > 0.0 ? x : -x; }

// a if a > b, otherwise b: ties and NaNs on either side give b.
inline double max_or_second(double a, double b) { return a > b ? a : b; }

// a if a < b, otherwise b: ties and NaNs on either side give b.
inline double min_or_second(double a, double b) { return a < b ? a : b; }

}  // namespace tarvex

#endif
