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
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "model/vector_exp.h"

namespace tarvex {

// R's NA_real_: a NaN whose low word is 1954.
inline double r_na_real() {
  const std::uint64_t bits = 0x7FF00000000007A2ULL;
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// exp and log as R applies them to a vector.
inline double r_exp(double v) { return exp_keeping_nan(v); }
inline double r_log(double v) {
  const double y = v > 0 ? std::log(v) : v == 0 ? -HUGE_VAL
                                                : std::numeric_limits<double>::quiet_NaN();
  return std::isnan(y) && std::isnan(v) ? v : y;
}

// The first largest value of x[0..J-1] (J >= 1), NA when one is NaN.
// Without a NaN, the largest of four running maxima (each over every
// fourth value) compares equal to the first largest value, and has its
// bits unless it is a zero (+0 and -0 compare equal): a zero is looked for
// again in order.
inline double row_first_max(const double *x, int J) {
  bool nan = std::isnan(x[0]);
  double a0 = x[0], a1 = x[0], a2 = x[0], a3 = x[0];
  int j = 1;
  for (; j + 4 <= J; j += 4) {
    nan = nan || std::isnan(x[j]) || std::isnan(x[j + 1]) || std::isnan(x[j + 2]) ||
          std::isnan(x[j + 3]);
    a0 = a0 < x[j] ? x[j] : a0;
    a1 = a1 < x[j + 1] ? x[j + 1] : a1;
    a2 = a2 < x[j + 2] ? x[j + 2] : a2;
    a3 = a3 < x[j + 3] ? x[j + 3] : a3;
  }
  for (; j < J; ++j) {
    nan = nan || std::isnan(x[j]);
    a0 = a0 < x[j] ? x[j] : a0;
  }
  if (nan) return r_na_real();
  double a = a0;
  if (a < a1) a = a1;
  if (a < a2) a = a2;
  if (a < a3) a = a3;
  if (a == 0) {
    a = x[0];
    for (int k = 1; k < J; ++k)
      if (a < x[k]) a = x[k];
  }
  return a;
}

// The parts of a row's normaliser and draw.  row_exps: the first largest
// value m of x[0..J-1] (J >= 1) and P = exp(x - m) into cum (by vexp, the
// exact vector exponential, when given: the same doubles as r_exp).
inline double row_exps(const double *x, int J, double *cum, const VectorExp *vexp) {
  const double m = row_first_max(x, J);
  if (vexp != nullptr) {
    for (int j = 0; j < J; ++j) cum[j] = x[j] - m;
    (*vexp)(cum, cum, static_cast<std::size_t>(J));
  } else {
    for (int j = 0; j < J; ++j) cum[j] = r_exp(x[j] - m);
  }
  return m;
}

// The sum of P (long double, column order) and its cumulative sums in
// double, written over P; run is the last of them.
struct RowSums {
  long double sum;
  double run;
};

inline RowSums row_sums(double *cum, int J) {
  RowSums r{0.0L, cum[0]};
  r.sum += cum[0];
  for (int j = 1; j < J; ++j) {
    const double P = cum[j];
    r.sum += P;
    r.run = r.run + P;
    cum[j] = r.run;
  }
  return r;
}

// Two rows' sums at once, each with its own additions in its own order
// (the same results as row_sums of each): four chains of additions side by
// side.
inline void row_sums2(double *ca, double *cb, int J, RowSums &a, RowSums &b) {
  long double sa = 0.0L, sb = 0.0L;
  sa += ca[0];
  sb += cb[0];
  double ra = ca[0], rb = cb[0];
  for (int j = 1; j < J; ++j) {
    const double Pa = ca[j], Pb = cb[j];
    sa += Pa;
    sb += Pb;
    ra = ra + Pa;
    rb = rb + Pb;
    ca[j] = ra;
    cb[j] = rb;
  }
  a = RowSums{sa, ra};
  b = RowSums{sb, rb};
}

// The log normaliser m + log(sum) and, when draw is given, the value drawn
// with the uniform u from the cumulative sums.
inline double row_finish(double m, const RowSums &r, const double *cum, int J, double u,
                         double *draw) {
  if (draw != nullptr) {
    const double target = u * r.run;
    if (std::isnan(target)) {
      *draw = r_na_real();
    } else {
      int below = 0;
      for (int j = 0; j < J; ++j) below += cum[j] < target;
      *draw = below + 1 > J ? J : below + 1;
    }
  }
  return m + r_log(static_cast<double>(r.sum));
}

// Log normaliser of the row x[0..J-1] (J >= 1) and, when draw is given,
// the value drawn with the uniform u; cum is scratch of J doubles.  The
// exponentials go first, all of them, into cum; then one pass adds them in
// column order to the long double sum and to the double cumulative sums,
// two chains of additions that run side by side.
inline double row_log_normaliser(const double *x, int J, double u, double *draw,
                                 double *cum, const VectorExp *vexp = nullptr) {
  const double m = row_exps(x, J, cum, vexp);
  const RowSums r = row_sums(cum, J);
  return row_finish(m, r, cum, J, u, draw);
}

}  // namespace tarvex

#endif
