// scalar_helpers.cpp: myabs, mymax, mymin.
//
// Their comparison rules are part of the contract, because the row random
// walks form their proposal bounds with them:
//   myabs(x)    x if x > 0, else x with its sign bit flipped
//               (so myabs(+0.0) is -0.0 and a NaN comes back sign-flipped);
//   mymax(a,b)  a if a > b, else b;  mymin(a,b)  a if a < b, else b:
//               ties and any comparison with a NaN return b.
#include "model/fp_setup.h"

#include "tarvex.h"
#include "model/scalar_rules.h"

extern "C" double myabs(double x) { return tarvex::abs_flip(x); }
extern "C" double mymax(double a, double b) { return tarvex::max_or_second(a, b); }
extern "C" double mymin(double a, double b) { return tarvex::min_or_second(a, b); }
