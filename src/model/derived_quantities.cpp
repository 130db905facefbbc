// derived_quantities.cpp: w from theta, and M and p from w, L, Z and p0.
//
//   w[t,c] = theta[t,c] / R(t),  R(t) = theta[t,0] + ... + theta[t,C-1]
//
// R(t) is accumulated from 0.0 in increasing c, and each w is a division by
// R(t), not a multiplication by its reciprocal.  M and p are formed by the
// rules of model/derived_rows.h.  Nothing is validated: a zero row sum or a
// zero M gives infinities or NaNs, which are written as they come.
#include "model/fp_setup.h"

#include "tarvex.h"
#include "model/derived_rows.h"

namespace {

double row_sum(const double *theta, int t, int T, int C) {
  double R = 0.0;
  for (int c = 0; c < C; ++c) R = R + theta[t + T * c];
  return R;
}

}  // namespace

extern "C" void fn_theta_to_w_M_p_1(const double *theta, double p0,
                                    const double *L, const double *Z, int t,
                                    int T, int S, int C, double *w_row,
                                    double *M_col, double *p_col) {
  const double R = row_sum(theta, t, T, C);
  for (int c = 0; c < C; ++c) w_row[c] = theta[t + T * c] / R;
  for (int s = 0; s < S; ++s)
    tarvex::cell_M_p({w_row, 1}, p0, L, Z, s, S, C, M_col[s], p_col[s]);
}

// A row's sum is taken before the row of w is written, so theta and w may
// be the same array.
extern "C" void fn_theta_to_w(const double *theta, int T, int C, double *w) {
  for (int t = 0; t < T; ++t) {
    const double R = row_sum(theta, t, T, C);
    for (int c = 0; c < C; ++c) w[t + T * c] = theta[t + T * c] / R;
  }
}

extern "C" void fn_w_to_M_p(double p0, const double *L, const double *Z, int T,
                            int S, int C, const double *w, double *M,
                            double *p) {
  for (int t = 0; t < T; ++t)
    for (int s = 0; s < S; ++s)
      tarvex::cell_M_p(tarvex::sample_weights(w, t, T), p0, L, Z, s, S, C,
                       M[s + S * t], p[s + S * t]);
}

extern "C" void fn_w_to_p(double p0, const double *Z, int T, int S, int C,
                          const double *w, const double *M, double *p) {
  for (int t = 0; t < T; ++t)
    for (int s = 0; s < S; ++s)
      p[s + S * t] = tarvex::cell_p(tarvex::sample_weights(w, t, T), p0, Z, s,
                                    S, C, M[s + S * t]);
}
