// derived_quantities.cpp: w from theta, and M and p from w, L, Z and p0.
//
//   w[t,c] = theta[t,c] / R(t),  R(t) = theta[t,0] + ... + theta[t,C-1]
//   M[s,t] = w[t,0] L[s,0] + w[t,1] L[s,1] + ... + w[t,C-1] L[s,C-1]
//   p[s,t] = ((w[t,0] p0) Z[s,0] + w[t,1] Z[s,1] + ...) / M[s,t]
//
// R(t) is accumulated from 0.0; the sums of M and of the numerator of p
// start from their column-0 term; every sum runs in increasing c.  Each w
// is a division by R(t), not a multiplication by its reciprocal.  With C = 1
// the sums have their first term only.  Nothing is validated: a zero row
// sum or a zero M gives infinities or NaNs, which are written as they come.
#include "model/fp_setup.h"

#include <vector>

#include "tarvex.h"
#include "model/native_guard.h"

namespace {

// M[s,t] and p[s,t] of one cell from the weights of its sample (w[t + T*c]
// read through w_at with stride w_stride).
inline void cell_M_p(const double *w_at, int w_stride, double p0,
                     const double *L, const double *Z, int s, int S, int C,
                     double &m_out, double &p_out) {
  double m = w_at[0] * L[s];
  for (int c = 1; c < C; ++c) m = m + w_at[w_stride * c] * L[s + S * c];
  double a = (w_at[0] * p0) * Z[s];
  for (int c = 1; c < C; ++c) a = a + w_at[w_stride * c] * Z[s + S * c];
  m_out = m;
  p_out = a / m;
}

}  // namespace

extern "C" void fn_theta_to_w_M_p_1(const double *theta, double p0,
                                    const double *L, const double *Z, int t,
                                    int T, int S, int C, double *w_row,
                                    double *M_col, double *p_col) {
  // Step 1: the row sum.
  double R = 0.0;
  for (int c = 0; c < C; ++c) R = R + theta[t + T * c];
  // Step 2: the normalised row.
  for (int c = 0; c < C; ++c) w_row[c] = theta[t + T * c] / R;
  // Step 3: column t of M and p.
  for (int s = 0; s < S; ++s) cell_M_p(w_row, 1, p0, L, Z, s, S, C, M_col[s], p_col[s]);
}

extern "C" void fn_theta_to_w(const double *theta, int T, int C, double *w) {
  const bool ok = tarvex::run_guarded([&] {
    std::vector<double> row_sum(T > 0 ? T : 0, 0.0);
    for (int t = 0; t < T; ++t) {
      double R = 0.0;
      for (int c = 0; c < C; ++c) R = R + theta[t + T * c];
      row_sum[t] = R;
    }
    for (int t = 0; t < T; ++t)
      for (int c = 0; c < C; ++c) w[t + T * c] = theta[t + T * c] / row_sum[t];
  });
  if (!ok) tarvex::stop_scratch_failure();
}

extern "C" void fn_w_to_M_p(double p0, const double *L, const double *Z, int T,
                            int S, int C, const double *w, double *M,
                            double *p) {
  for (int t = 0; t < T; ++t)
    for (int s = 0; s < S; ++s)
      cell_M_p(w + t, T, p0, L, Z, s, S, C, M[s + S * t], p[s + S * t]);
}

extern "C" void fn_w_to_p(double p0, const double *Z, int T, int S, int C,
                          const double *w, const double *M, double *p) {
  for (int t = 0; t < T; ++t)
    for (int s = 0; s < S; ++s) {
      double a = (w[t] * p0) * Z[s];
      for (int c = 1; c < C; ++c) a = a + w[t + T * c] * Z[s + S * c];
      p[s + S * t] = a / M[s + S * t];
    }
}
