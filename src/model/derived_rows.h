// derived_rows.h: the one place that builds w_tilde and the row of M and p
// that a candidate (L, Z) row of one locus gives.
//
// w_tilde is w with its background column scaled by p0:
//   w_tilde[t,0] = w[t,0] * p0,  w_tilde[t,c] = w[t,c] for c >= 1.
// For a locus with copy-number row l and variant-copy row z:
//   M[t] = sum_c w[t,c] * l[c]        p[t] = (sum_c w_tilde[t,c] * z[c]) / M[t]
// Both sums start from 0.0 and add the columns in increasing c.
#ifndef TARVEX_DERIVED_ROWS_H
#define TARVEX_DERIVED_ROWS_H

#include "model/fp_setup.h"

#include <vector>

namespace tarvex {

inline void build_w_tilde(const double *w, double p0, int T, int C,
                          std::vector<double> &w_tilde) {
  w_tilde.assign(w, w + T * C);
  for (int t = 0; t < T; ++t) w_tilde[t] = w[t] * p0;
}

// acc + weights[t,first] row[first] + ... + weights[t,last-1] row[last-1],
// added in increasing column order.  The full sums below are this from 0.0
// over all C columns; a candidate that changes column c alone can start from
// the sum of the columns before c, which is the same for all its values.
inline double add_weighted_columns(double acc, const double *weights,
                                   const double *row, int t, int T, int first,
                                   int last) {
  for (int i = first; i < last; ++i) acc = acc + weights[t + T * i] * row[i];
  return acc;
}

// Numerator of p at sample t for the variant-copy row z (C entries).
inline double p_numerator(const double *w_tilde, const double *z, int t, int T,
                          int C) {
  return add_weighted_columns(0.0, w_tilde, z, t, T, 0, C);
}

// Mean copy number at sample t for the copy-number row l (C entries).
inline double mean_copy_number(const double *w, const double *l, int t, int T,
                               int C) {
  return add_weighted_columns(0.0, w, l, t, T, 0, C);
}

// Row of p for the variant-copy row z with the locus's stored M row held:
// out[t * stride] for t = 0..T-1.
inline void candidate_p_row(const double *w_tilde, const double *z,
                            const double *M, int s, int S, int T, int C,
                            double *out, int stride) {
  for (int t = 0; t < T; ++t)
    out[t * stride] = p_numerator(w_tilde, z, t, T, C) / M[s + S * t];
}

// Rows of M and p for the candidate rows l and z of one locus.
inline void candidate_M_p_row(const double *w, const double *w_tilde,
                              const double *l, const double *z, int T, int C,
                              double *M_out, double *p_out, int stride) {
  for (int t = 0; t < T; ++t) {
    const double m = mean_copy_number(w, l, t, T, C);
    M_out[t * stride] = m;
    p_out[t * stride] = p_numerator(w_tilde, z, t, T, C) / m;
  }
}

}  // namespace tarvex

#endif
