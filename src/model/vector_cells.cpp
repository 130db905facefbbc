// vector_cells.cpp: the row scores' per-value arithmetic (see
// vector_cells.h).  Only the functions marked with the target attribute use
// AVX; they run only when the processor has it (checked at run time by the
// caller), and fp_setup.h keeps the compiler from fusing their products
// into the sums.
#include "model/fp_setup.h"

#include "model/vector_cells.h"

#include <cmath>
#include <cstddef>

#include "model/derived_rows.h"
#include "model/exact_vector_support.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Defined only where the target attribute and the AVX intrinsics can be compiled. Elsewhere the
// entry points at the end run plain scalar loops, and a wide argument has no effect.
#define TARVEX_HAVE_X86_VECTOR_CELLS 1
#include <immintrin.h>
#endif

namespace tarvex {

namespace {

// Value i divides row num_row[i] of num by row den_row[i] of den, each row T doubles long, so
// several values can share a stored row. With T = 4, i = 5 and num_row[5] = 2 it reads num[8..11]
// and writes q[20..23].
void quotients_scalar(const double *num, const int *num_row, const double *den,
                      const int *den_row, int i0, int J, int T, double *q,
                      double *one_minus_q) {
  for (int i = i0; i < J; ++i) {
    // The row number is widened before the product with T, so a large table cannot overflow int.
    const double *a = num + static_cast<std::size_t>(num_row[i]) * T;
    const double *b = den + static_cast<std::size_t>(den_row[i]) * T;
    const std::size_t k = static_cast<std::size_t>(i) * T;
    for (int t = 0; t < T; ++t) {
      const double v = a[t] / b[t];
      q[k + t] = v;
      // Formed from the rounded quotient, not as (b - a) / b, which can round differently.
      one_minus_q[k + t] = 1.0 - v;
    }
  }
}

// Two row indices are at work: slot[i] picks the prior and the two terms that values of the same
// slot share, while i itself picks the value's own rows of log_q and log_1mq. The start i0 lets
// this loop finish the values that sums_wide4 leaves over.
void sums_scalar(const double *prior, const int *slot, const double *log_m_term,
                 const double *poisson_term, const double *n, const double *rest,
                 const double *log_q, const double *log_1mq, int i0, int J, int T,
                 double *out) {
  for (int i = i0; i < J; ++i) {
    const std::size_t r = static_cast<std::size_t>(slot[i]) * T;
    const std::size_t k = static_cast<std::size_t>(i) * T;
    double acc = prior[slot[i]];
    for (int t = 0; t < T; ++t) {
      // Four separately rounded steps for each sample, in this order. Adding the terms up in
      // another grouping could change the last bits, and sums_wide4 repeats exactly this sequence.
      acc = acc + log_m_term[r + t];
      acc = acc - poisson_term[r + t];
      acc = acc + n[t] * log_q[k + t];
      acc = acc + rest[t] * log_1mq[k + t];
    }
    // A zero count times a logarithm of minus infinity is NaN, for example. Such a score becomes
    // minus infinity, so no NaN reaches the caller.
    out[i] = std::isnan(acc) ? -HUGE_VAL : acc;
  }
}

// Slots from r0 on, samples from t0 on.
void slot_sums_scalar(const double *w, int T, int C, double *row, const int *cols,
                      int n_cols, const double *slot_values, int r0, int n_slots,
                      int first, const double *prefix, int t0, double *out) {
  // row is the caller's array used as scratch: each slot overwrites the entries listed in cols and
  // the others keep the caller's values. Nothing is restored, so afterwards row holds the values
  // of the last slot.
  for (int r = r0; r < n_slots; ++r) {
    for (int j = 0; j < n_cols; ++j)
      row[cols[j]] = slot_values[static_cast<std::size_t>(r) * n_cols + j];
    double *o = out + static_cast<std::size_t>(r) * T;
    // With first > 0 the columns before first are the same for every slot, and their sum is taken
    // from prefix. With first = 0 there is no such part, prefix has not been filled, and the sum
    // starts from its column-0 term.
    for (int t = t0; t < T; ++t)
      o[t] = first > 0 ? add_weighted_columns(prefix[t], sample_weights(w, t, T),
                                              {row, 1}, first, C)
                       : weighted_columns(sample_weights(w, t, T), {row, 1}, C);
  }
}

#ifdef TARVEX_HAVE_X86_VECTOR_CELLS

// Four samples at a time (lane j sample t + j), from the prefix on.
__attribute__((target("avx2"))) void slot_sums_wide(
    const double *w, int T, int C, double *row, const int *cols, int n_cols,
    const double *slot_values, int n_slots, int first, const double *prefix,
    double *out) {
  // T rounded down to a multiple of four: with T = 6 samples 0 to 3 go through the vector loop,
  // and 4 and 5 through the scalar loop after it.
  const int T4 = T - T % 4;
  for (int r = 0; r < n_slots; ++r) {
    for (int j = 0; j < n_cols; ++j)
      row[cols[j]] = slot_values[static_cast<std::size_t>(r) * n_cols + j];
    double *o = out + static_cast<std::size_t>(r) * T;
    for (int t = 0; t < T4; t += 4) {
      __m256d acc = _mm256_loadu_pd(prefix + t);
      // The lanes are samples, not columns, so each sample still adds its columns in increasing c.
      // Spreading the columns over lanes would reorder the additions and could change the result.
      // The load works because the samples of one column of w are contiguous.
      for (int c = first; c < C; ++c)
        acc = _mm256_add_pd(acc, _mm256_mul_pd(_mm256_loadu_pd(w + static_cast<std::size_t>(T) * c + t),
                                               _mm256_set1_pd(row[c])));
      _mm256_storeu_pd(o + t, acc);
    }
    for (int t = T4; t < T; ++t)
      o[t] = add_weighted_columns(prefix[t], sample_weights(w, t, T), {row, 1}, first, C);
  }
}

__attribute__((target("avx2"))) void quotients_wide(
    const double *num, const int *num_row, const double *den, const int *den_row,
    int J, int T, double *q, double *one_minus_q) {
  // Division and subtraction round each lane as the scalar operations do, so the doubles match
  // quotients_scalar.
  const __m256d one = _mm256_set1_pd(1.0);
  for (int i = 0; i < J; ++i) {
    const double *a = num + static_cast<std::size_t>(num_row[i]) * T;
    const double *b = den + static_cast<std::size_t>(den_row[i]) * T;
    const std::size_t k = static_cast<std::size_t>(i) * T;
    int t = 0;
    for (; t + 4 <= T; t += 4) {
      const __m256d v = _mm256_div_pd(_mm256_loadu_pd(a + t), _mm256_loadu_pd(b + t));
      _mm256_storeu_pd(q + k + t, v);
      _mm256_storeu_pd(one_minus_q + k + t, _mm256_sub_pd(one, v));
    }
    // The last T % 4 samples; with T below 4 this loop does the whole row.
    for (; t < T; ++t) {
      const double v = a[t] / b[t];
      q[k + t] = v;
      one_minus_q[k + t] = 1.0 - v;
    }
  }
}

// Rows r0..r3 of four doubles into columns c0..c3: c_t holds element t of
// each row, row j in lane j.
__attribute__((target("avx2"), always_inline)) inline void transpose4(
    __m256d r0, __m256d r1, __m256d r2, __m256d r3, __m256d *c) {
  // The unpack instructions work within each 128-bit half. For rows a, b, c, d, t0 is a0 b0 a2 b2
  // and t2 is c0 d0 c2 d2; t1 and t3 hold the odd elements likewise.
  const __m256d t0 = _mm256_unpacklo_pd(r0, r1);
  const __m256d t1 = _mm256_unpackhi_pd(r0, r1);
  const __m256d t2 = _mm256_unpacklo_pd(r2, r3);
  const __m256d t3 = _mm256_unpackhi_pd(r2, r3);
  // Selector 0x20 joins the two low halves, giving a0 b0 c0 d0, and 0x31 the two high halves,
  // giving a2 b2 c2 d2.
  c[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
  c[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
  c[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
  c[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
}

// The entries of row are offsets in doubles, already multiplied by four, not row numbers. The four
// rows may lie anywhere in base and may repeat.
__attribute__((target("avx2"), always_inline)) inline void columns4(
    const double *base, const std::size_t *row, __m256d *c) {
  transpose4(_mm256_loadu_pd(base + row[0]), _mm256_loadu_pd(base + row[1]),
             _mm256_loadu_pd(base + row[2]), _mm256_loadu_pd(base + row[3]), c);
}

// T = 4: four values at a time, value j of a group in lane j.
__attribute__((target("avx2"))) int sums_wide4(
    const double *prior, const int *slot, const double *log_m_term,
    const double *poisson_term, const double *n, const double *rest,
    const double *log_q, const double *log_1mq, int J, double *out) {
  const __m256d minus_inf = _mm256_set1_pd(-HUGE_VAL);
  __m256d nv[4], rv[4];
  // The counts depend on the sample alone, so they are spread over the lanes once for all groups.
  for (int t = 0; t < 4; ++t) {
    nv[t] = _mm256_set1_pd(n[t]);
    rv[t] = _mm256_set1_pd(rest[t]);
  }
  int i = 0;
  // Whole groups only: with J = 10 the loop handles values 0 to 7 and returns 8, from where the
  // caller continues with the scalar loop.
  for (; i + 4 <= J; i += 4) {
    const std::size_t r[4] = {static_cast<std::size_t>(slot[i]) * 4,
                              static_cast<std::size_t>(slot[i + 1]) * 4,
                              static_cast<std::size_t>(slot[i + 2]) * 4,
                              static_cast<std::size_t>(slot[i + 3]) * 4};
    const std::size_t k[4] = {static_cast<std::size_t>(i) * 4,
                              static_cast<std::size_t>(i + 1) * 4,
                              static_cast<std::size_t>(i + 2) * 4,
                              static_cast<std::size_t>(i + 3) * 4};
    __m256d lm[4], po[4], lq[4], l1[4];
    columns4(log_m_term, r, lm);
    columns4(poisson_term, r, po);
    columns4(log_q, k, lq);
    columns4(log_1mq, k, l1);
    // setr fills the lanes from the lowest up, so value i + j sits in lane j, matching the lane
    // order that columns4 produces.
    __m256d acc = _mm256_setr_pd(prior[slot[i]], prior[slot[i + 1]],
                                 prior[slot[i + 2]], prior[slot[i + 3]]);
    for (int t = 0; t < 4; ++t) {
      acc = _mm256_add_pd(acc, lm[t]);
      acc = _mm256_sub_pd(acc, po[t]);
      acc = _mm256_add_pd(acc, _mm256_mul_pd(nv[t], lq[t]));
      acc = _mm256_add_pd(acc, _mm256_mul_pd(rv[t], l1[t]));
    }
    // An unordered comparison of acc with itself is true exactly in the NaN lanes, which the blend
    // then replaces by minus infinity, as the isnan test of sums_scalar does.
    const __m256d nan = _mm256_cmp_pd(acc, acc, _CMP_UNORD_Q);
    _mm256_storeu_pd(out + i, _mm256_blendv_pd(acc, minus_inf, nan));
  }
  return i;
}

// Each candidate value changes a single column. Its mean is the sum before that column, plus the
// column's weight times the value, plus the later columns' terms one by one, which keeps the
// additions in column order.
__attribute__((target("avx2"))) void copy_number_rows4_wide(
    int J, const double *vals, const double *before, const double *w_c,
    const double *tail, int n_tail, const double *numerator, double *M, double *p,
    double *args) {
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d b = _mm256_loadu_pd(before);
  const __m256d wc = _mm256_loadu_pd(w_c);
  const __m256d num = _mm256_loadu_pd(numerator);
  for (int j = 0; j < J; ++j) {
    __m256d mean = _mm256_add_pd(b, _mm256_mul_pd(wc, _mm256_set1_pd(vals[j])));
    // The rows of tail are added as they are, without a weight, so they must already be products.
    // They cannot be summed beforehand, because that would change the rounding.
    for (int i = 0; i < n_tail; ++i) mean = _mm256_add_pd(mean, _mm256_loadu_pd(tail + 4 * i));
    const __m256d q = _mm256_div_pd(num, mean);
    _mm256_storeu_pd(M + 4 * j, mean);
    _mm256_storeu_pd(p + 4 * j, q);
    // Twelve doubles per candidate: mean, quotient and one minus quotient, four samples each. The
    // mean is also in M, so args can be turned into logarithms in place while the plain mean
    // survives for the depth term of the score.
    double *a = args + 12 * static_cast<std::size_t>(j);
    _mm256_storeu_pd(a, mean);
    _mm256_storeu_pd(a + 4, q);
    _mm256_storeu_pd(a + 8, _mm256_sub_pd(one, q));
  }
}

// Element t of four candidates' rows of four, candidate k in lane k.
__attribute__((target("avx2"), always_inline)) inline void candidate_columns4(
    const double *base, std::size_t stride, __m256d *c) {
  transpose4(_mm256_loadu_pd(base), _mm256_loadu_pd(base + stride),
             _mm256_loadu_pd(base + 2 * stride), _mm256_loadu_pd(base + 3 * stride), c);
}

__attribute__((target("avx2"))) void copy_number_scores4_wide(
    int J, const double *prior, const double *N, const double *n, const double *rest,
    const double *phi, const double *depth_scale, const double *M,
    const double *args, double *out) {
  const __m256d half = _mm256_set1_pd(0.5);
  // Works in whole groups with no scalar remainder, so prior, M, args and out need room for J
  // rounded up to a multiple of four. With J = 5 the second group reads candidates 5 to 7 as well
  // and writes out[5..7].
  for (int j0 = 0; j0 < J; j0 += 4) {
    __m256d lm[4], lq[4], l1[4], mt[4];
    const double *a = args + 12 * static_cast<std::size_t>(j0);
    candidate_columns4(a, 12, lm);
    candidate_columns4(a + 4, 12, lq);
    candidate_columns4(a + 8, 12, l1);
    candidate_columns4(M + 4 * static_cast<std::size_t>(j0), 4, mt);
    __m256d acc = _mm256_loadu_pd(prior + j0);
    for (int t = 0; t < 4; ++t) {
      acc = _mm256_add_pd(acc, _mm256_mul_pd(_mm256_set1_pd(N[t]), lm[t]));
      // The product is grouped as ((phi * M) * depth_scale) * 0.5, the same as in the scalar loop;
      // another grouping can round differently.
      const __m256d pm = _mm256_mul_pd(_mm256_set1_pd(phi[t]), mt[t]);
      acc = _mm256_sub_pd(acc, _mm256_mul_pd(_mm256_mul_pd(pm, _mm256_set1_pd(depth_scale[t])),
                                             half));
      acc = _mm256_add_pd(acc, _mm256_mul_pd(_mm256_set1_pd(n[t]), lq[t]));
      acc = _mm256_add_pd(acc, _mm256_mul_pd(_mm256_set1_pd(rest[t]), l1[t]));
    }
    _mm256_storeu_pd(out + j0, acc);
  }
}

// Here the denominator M_row is the same for all candidates and only the numerator varies, so args
// needs eight doubles per candidate: the quotient, then one minus it.
__attribute__((target("avx2"))) void genotype_rows4_wide(
    int J, const double *vals, const double *before, const double *w_c,
    const double *tail, int n_tail, const double *M_row, double *p, double *args) {
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d b = _mm256_loadu_pd(before);
  const __m256d wc = _mm256_loadu_pd(w_c);
  const __m256d den = _mm256_loadu_pd(M_row);
  for (int j = 0; j < J; ++j) {
    __m256d x = _mm256_add_pd(b, _mm256_mul_pd(wc, _mm256_set1_pd(vals[j])));
    for (int i = 0; i < n_tail; ++i) x = _mm256_add_pd(x, _mm256_loadu_pd(tail + 4 * i));
    const __m256d q = _mm256_div_pd(x, den);
    _mm256_storeu_pd(p + 4 * j, q);
    double *a = args + 8 * static_cast<std::size_t>(j);
    _mm256_storeu_pd(a, q);
    _mm256_storeu_pd(a + 4, _mm256_sub_pd(one, q));
  }
}

__attribute__((target("avx2"))) void genotype_scores4_wide(
    int J, const double *n, const double *rest, const double *args, double *out) {
  // Whole groups again, so args and out must have room for J rounded up to a multiple of four.
  for (int j0 = 0; j0 < J; j0 += 4) {
    __m256d lq[4], l1[4];
    const double *a = args + 8 * static_cast<std::size_t>(j0);
    candidate_columns4(a, 8, lq);
    candidate_columns4(a + 4, 8, l1);
    __m256d acc = _mm256_setzero_pd();
    for (int t = 0; t < 4; ++t) {
      acc = _mm256_add_pd(acc, _mm256_mul_pd(_mm256_set1_pd(n[t]), lq[t]));
      acc = _mm256_add_pd(acc, _mm256_mul_pd(_mm256_set1_pd(rest[t]), l1[t]));
    }
    _mm256_storeu_pd(out + j0, acc);
  }
}

#endif

}  // namespace

void cell_quotients(const double *num, const int *num_row, const double *den,
                    const int *den_row, int J, int T, double *q,
                    double *one_minus_q, bool wide) {
#ifdef TARVEX_HAVE_X86_VECTOR_CELLS
  if (wide) {
    quotients_wide(num, num_row, den, den_row, J, T, q, one_minus_q);
    return;
  }
#else
  (void)wide;
#endif
  quotients_scalar(num, num_row, den, den_row, 0, J, T, q, one_minus_q);
}

void cell_score_sums(const double *prior, const int *slot,
                     const double *log_m_term, const double *poisson_term,
                     const double *n, const double *rest, const double *log_q,
                     const double *log_1mq, int J, int T, double *out, bool wide) {
  // Stays 0 unless the vector form runs, and then the scalar loop covers all J values. The vector
  // form exists for T = 4 only, since it transposes four-by-four blocks.
  int done = 0;
#ifdef TARVEX_HAVE_X86_VECTOR_CELLS
  if (wide && T == 4)
    done = sums_wide4(prior, slot, log_m_term, poisson_term, n, rest, log_q,
                      log_1mq, J, out);
#else
  (void)wide;
#endif
  sums_scalar(prior, slot, log_m_term, poisson_term, n, rest, log_q, log_1mq,
              done, J, T, out);
}

void slot_weighted_sums(const double *w, int T, int C, double *row, const int *cols,
                        int n_cols, const double *slot_values, int n_slots,
                        double *prefix, double *out, bool wide) {
  // The smallest column that varies between slots. With cols = {3, 1} it is 1, so only column 0
  // goes into prefix. With no varying column it stays C, and prefix is then the complete sum.
  int first = C;
  for (int j = 0; j < n_cols; ++j)
    if (cols[j] < first) first = cols[j];
  if (first > 0)
    for (int t = 0; t < T; ++t)
      prefix[t] = weighted_columns(sample_weights(w, t, T), {row, 1}, first);
#ifdef TARVEX_HAVE_X86_VECTOR_CELLS
  // The vector form always starts from prefix, so it needs first > 0, and below four samples it
  // would have no full vector to work on.
  if (wide && first > 0 && T >= 4) {
    slot_sums_wide(w, T, C, row, cols, n_cols, slot_values, n_slots, first, prefix, out);
    return;
  }
#else
  (void)wide;
#endif
  slot_sums_scalar(w, T, C, row, cols, n_cols, slot_values, 0, n_slots, first, prefix, 0, out);
}

// The four candidate routines below take no wide argument and, where the vector code is compiled
// in, run it unconditionally. Call them only when this is true: on a processor without AVX2 they
// would hit an illegal instruction.
bool vector_cells_enabled() {
  return exact_vector::processor_has_avx2_fma() &&
         !exact_vector::switched_off("TARVEX_VECTOR_CELLS");
}

void copy_number_candidate_rows4(int J, const double *vals, const double *before,
                                 const double *w_c, const double *tail, int n_tail,
                                 const double *numerator, double *M, double *p,
                                 double *args) {
#ifdef TARVEX_HAVE_X86_VECTOR_CELLS
  copy_number_rows4_wide(J, vals, before, w_c, tail, n_tail, numerator, M, p, args);
#else
  for (int j = 0; j < J; ++j)
    for (int t = 0; t < 4; ++t) {
      double mean = before[t] + w_c[t] * vals[j];
      for (int i = 0; i < n_tail; ++i) mean = mean + tail[4 * i + t];
      const double q = numerator[t] / mean;
      // The same layout as the vector form: for candidate 1 the mean of sample 2 goes to M[6] and
      // args[14], its quotient to args[18] and one minus that to args[22].
      M[4 * j + t] = args[12 * j + t] = mean;
      p[4 * j + t] = args[12 * j + 4 + t] = q;
      args[12 * j + 8 + t] = 1.0 - q;
    }
#endif
}

void copy_number_candidate_scores4(int J, const double *prior, const double *N,
                                   const double *n, const double *rest,
                                   const double *phi, const double *depth_scale,
                                   const double *M, const double *args, double *out) {
#ifdef TARVEX_HAVE_X86_VECTOR_CELLS
  copy_number_scores4_wide(J, prior, N, n, rest, phi, depth_scale, M, args, out);
#else
  for (int j = 0; j < J; ++j) {
    const double *a = args + 12 * j;
    double acc = prior[j];
    for (int t = 0; t < 4; ++t) {
      acc = acc + N[t] * a[t];
      acc = acc - ((phi[t] * M[4 * j + t]) * depth_scale[t]) * 0.5;
      acc = acc + n[t] * a[4 + t];
      acc = acc + rest[t] * a[8 + t];
    }
    // Unlike cell_score_sums, the candidate scores leave a NaN as it is, in both forms, so the
    // caller has to deal with it.
    out[j] = acc;
  }
#endif
}

void genotype_candidate_rows4(int J, const double *vals, const double *before,
                              const double *w_c, const double *tail, int n_tail,
                              const double *M_row, double *p, double *args) {
#ifdef TARVEX_HAVE_X86_VECTOR_CELLS
  genotype_rows4_wide(J, vals, before, w_c, tail, n_tail, M_row, p, args);
#else
  for (int j = 0; j < J; ++j)
    for (int t = 0; t < 4; ++t) {
      double x = before[t] + w_c[t] * vals[j];
      for (int i = 0; i < n_tail; ++i) x = x + tail[4 * i + t];
      const double q = x / M_row[t];
      p[4 * j + t] = args[8 * j + t] = q;
      args[8 * j + 4 + t] = 1.0 - q;
    }
#endif
}

void genotype_candidate_scores4(int J, const double *n, const double *rest,
                                const double *args, double *out) {
#ifdef TARVEX_HAVE_X86_VECTOR_CELLS
  genotype_scores4_wide(J, n, rest, args, out);
#else
  for (int j = 0; j < J; ++j) {
    const double *a = args + 8 * j;
    // No prior enters here; a caller that needs one has to add it to out.
    double acc = 0.0;
    for (int t = 0; t < 4; ++t) {
      acc = acc + n[t] * a[t];
      acc = acc + rest[t] * a[4 + t];
    }
    out[j] = acc;
  }
#endif
}

}  // namespace tarvex
