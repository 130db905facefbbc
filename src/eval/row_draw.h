// row_draw.h: the log normaliser of a row of log weights and a draw from
// it by inversion, in the arithmetic of the R expressions the moves on
// whole subclones were first written in, so that a move gives the same
// doubles whichever way it runs:
//
//   m   = x[first index of the largest value]  (NA when the row holds a NaN)
//   P   = exp(x - m)
//   log normaliser = m + log(sum of P)          the sum accumulated in long
//                                               double in column order, then
//                                               rounded to double
//   cum = cumulative sums of P in double, in column order
//   draw = min(1 + #{j : cum[j] < u * cum[J - 1]}, J)   (1-based; NA when
//                                                       u * cum[J - 1] is NaN)
//
// exp and log keep a NaN argument as it is (payload and all), as R's
// vectorised exp and log do; log of zero is minus infinity.  A row of
// minus infinity has the NaN normaliser and the NA draw.  Nothing here
// calls R: NA is formed from its bits.
#ifndef TARVEX_ROW_DRAW_H
#define TARVEX_ROW_DRAW_H

#include "model/fp_setup.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace tarvex {

// R's NA_real_: a NaN whose low word is 1954.
inline double r_na_real() {
  const std::uint64_t bits = 0x7FF00000000007A2ULL;
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// exp and log as R applies them to a vector.
inline double r_exp(double v) {
  const double y = std::exp(v);
  return std::isnan(y) && std::isnan(v) ? v : y;
}
inline double r_log(double v) {
  const double y = v > 0 ? std::log(v) : v == 0 ? -HUGE_VAL
                                                : std::numeric_limits<double>::quiet_NaN();
  return std::isnan(y) && std::isnan(v) ? v : y;
}

// The first largest value of x[0..J-1] (J >= 1), NA when one is NaN.
inline double row_first_max(const double *x, int J) {
  for (int j = 0; j < J; ++j)
    if (std::isnan(x[j])) return r_na_real();
  double a = x[0];
  for (int j = 1; j < J; ++j)
    if (a < x[j]) a = x[j];
  return a;
}

// Log normaliser of the row x[0..J-1] (J >= 1) and, when draw is given,
// the value drawn with the uniform u; cum is scratch of J doubles (used
// only for the draw).
inline double row_log_normaliser(const double *x, int J, double u, double *draw,
                                 double *cum) {
  const double m = row_first_max(x, J);
  long double sum = 0.0L;
  double run = 0.0;
  for (int j = 0; j < J; ++j) {
    const double P = r_exp(x[j] - m);
    sum += P;
    run = j == 0 ? P : run + P;
    if (draw != nullptr) cum[j] = run;
  }
  if (draw != nullptr) {
    const double target = u * run;
    if (std::isnan(target)) {
      *draw = r_na_real();
    } else {
      int below = 0;
      for (int j = 0; j < J; ++j) below += cum[j] < target;
      *draw = below + 1 > J ? J : below + 1;
    }
  }
  return m + r_log(static_cast<double>(sum));
}

}  // namespace tarvex

#endif
