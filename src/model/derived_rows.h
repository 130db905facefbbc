// derived_rows.h: the one place that forms M and p from the weights.
//
//   M[s,t] = w[t,0] L[s,0] + w[t,1] L[s,1] + ... + w[t,C-1] L[s,C-1]
//   p[s,t] = (w~[t,0] Z[s,0] + w[t,1] Z[s,1] + ...) / M[s,t]
//
// where w~ is w with its background column scaled by p0,
// w~[t,0] = w[t,0] p0.  Both sums start from their column-0 term and add
// the columns in increasing c.  A candidate that changes column c alone
// starts from the sum of the columns before c, which is the same for all its
// values; the operations are the same, so the doubles are.  Nothing is
// validated: a zero M gives infinities or NaNs, written as they come.
//
// Weights are read at weights[w_stride * c], rows at row[r_stride * c]: a
// row of the T x C weights has stride T, a locus row of the S x C L or Z
// stride S, a candidate row held apart stride 1.
#ifndef TARVEX_DERIVED_ROWS_H
#define TARVEX_DERIVED_ROWS_H

#include "model/fp_setup.h"

#include <vector>

namespace tarvex {

// A strided row of C values: value c at at[stride * c].
struct Strided {
  const double *at;
  int stride;
  double operator[](int c) const { return at[stride * c]; }
};

// acc + weights[first] row[first] + ... + weights[last-1] row[last-1].
inline double add_weighted_columns(double acc, Strided weights, Strided row,
                                   int first, int last) {
  for (int c = first; c < last; ++c) acc = acc + weights[c] * row[c];
  return acc;
}

// weights[0] row[0] + ... + weights[last-1] row[last-1], from the column-0
// term (0.0 when last is 0).
inline double weighted_columns(Strided weights, Strided row, int last) {
  if (last <= 0) return 0.0;
  return add_weighted_columns(weights[0] * row[0], weights, row, 1, last);
}

// The background weight of p's numerator: w[t,0] p0.
inline double background_weight(double w0, double p0) { return w0 * p0; }

// w~, T x C: w with its background column scaled by p0.
inline void build_w_tilde(const double *w, double p0, int T, int C,
                          std::vector<double> &w_tilde) {
  w_tilde.assign(w, w + T * C);
  for (int t = 0; t < T; ++t) w_tilde[t] = background_weight(w[t], p0);
}

// The weights of sample t, from a T x C array.
inline Strided sample_weights(const double *w, int t, int T) {
  return {w + t, T};
}

// Rows of M and p of one locus at every sample for the candidate rows l and
// z (C entries, contiguous): out[t * stride] for t = 0..T-1.
inline void candidate_M_p_row(const double *w, const double *w_tilde,
                              const double *l, const double *z, int T, int C,
                              double *M_out, double *p_out, int stride) {
  for (int t = 0; t < T; ++t) {
    const double m = weighted_columns(sample_weights(w, t, T), {l, 1}, C);
    M_out[t * stride] = m;
    p_out[t * stride] =
        weighted_columns(sample_weights(w_tilde, t, T), {z, 1}, C) / m;
  }
}

// Row of p for the candidate row z with the locus's stored row of M held.
inline void candidate_p_row(const double *w_tilde, const double *z,
                            const double *M, int s, int S, int T, int C,
                            double *out, int stride) {
  for (int t = 0; t < T; ++t)
    out[t * stride] =
        weighted_columns(sample_weights(w_tilde, t, T), {z, 1}, C) /
        M[s + S * t];
}

// p of cell (s, t) from the weights of sample t (w_t), the background
// factor p0 and the locus row of Z (S x C), with M[s,t] given.
inline double cell_p(Strided w_t, double p0, const double *Z, int s, int S,
                     int C, double M_cell) {
  const Strided z{Z + s, S};
  double a = 0.0;
  if (C > 0)
    a = add_weighted_columns(background_weight(w_t[0], p0) * z[0], w_t, z, 1,
                             C);
  return a / M_cell;
}

// M and p of cell (s, t) from the weights of sample t and the locus rows of
// L and Z (S x C).
inline void cell_M_p(Strided w_t, double p0, const double *L, const double *Z,
                     int s, int S, int C, double &m_out, double &p_out) {
  const double m = weighted_columns(w_t, {L + s, S}, C);
  m_out = m;
  p_out = cell_p(w_t, p0, Z, s, S, C, m);
}

}  // namespace tarvex

#endif
