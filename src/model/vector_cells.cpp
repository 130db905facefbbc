// vector_cells.cpp: the row scores' per-value arithmetic (see
// vector_cells.h).  Only the functions marked with the target attribute use
// AVX; they run only when the processor has it (checked at run time by the
// caller), and fp_setup.h keeps the compiler from fusing their products
// into the sums.
#include "model/fp_setup.h"

#include "model/vector_cells.h"

#include <cmath>
#include <cstddef>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TARVEX_HAVE_X86_VECTOR_CELLS 1
#include <immintrin.h>
#endif

namespace tarvex {

namespace {

void quotients_scalar(const double *num, const int *num_row, const double *den,
                      const int *den_row, int i0, int J, int T, double *q,
                      double *one_minus_q) {
  for (int i = i0; i < J; ++i) {
    const double *a = num + static_cast<std::size_t>(num_row[i]) * T;
    const double *b = den + static_cast<std::size_t>(den_row[i]) * T;
    const std::size_t k = static_cast<std::size_t>(i) * T;
    for (int t = 0; t < T; ++t) {
      const double v = a[t] / b[t];
      q[k + t] = v;
      one_minus_q[k + t] = 1.0 - v;
    }
  }
}

void sums_scalar(const double *prior, const int *slot, const double *log_m_term,
                 const double *poisson_term, const double *n, const double *rest,
                 const double *log_q, const double *log_1mq, int i0, int J, int T,
                 double *out) {
  for (int i = i0; i < J; ++i) {
    const std::size_t r = static_cast<std::size_t>(slot[i]) * T;
    const std::size_t k = static_cast<std::size_t>(i) * T;
    double acc = prior[slot[i]];
    for (int t = 0; t < T; ++t) {
      acc = acc + log_m_term[r + t];
      acc = acc - poisson_term[r + t];
      acc = acc + n[t] * log_q[k + t];
      acc = acc + rest[t] * log_1mq[k + t];
    }
    out[i] = std::isnan(acc) ? -HUGE_VAL : acc;
  }
}

#ifdef TARVEX_HAVE_X86_VECTOR_CELLS

__attribute__((target("avx2"))) void quotients_wide(
    const double *num, const int *num_row, const double *den, const int *den_row,
    int J, int T, double *q, double *one_minus_q) {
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
  const __m256d t0 = _mm256_unpacklo_pd(r0, r1);
  const __m256d t1 = _mm256_unpackhi_pd(r0, r1);
  const __m256d t2 = _mm256_unpacklo_pd(r2, r3);
  const __m256d t3 = _mm256_unpackhi_pd(r2, r3);
  c[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
  c[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
  c[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
  c[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
}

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
  for (int t = 0; t < 4; ++t) {
    nv[t] = _mm256_set1_pd(n[t]);
    rv[t] = _mm256_set1_pd(rest[t]);
  }
  int i = 0;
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
    __m256d acc = _mm256_setr_pd(prior[slot[i]], prior[slot[i + 1]],
                                 prior[slot[i + 2]], prior[slot[i + 3]]);
    for (int t = 0; t < 4; ++t) {
      acc = _mm256_add_pd(acc, lm[t]);
      acc = _mm256_sub_pd(acc, po[t]);
      acc = _mm256_add_pd(acc, _mm256_mul_pd(nv[t], lq[t]));
      acc = _mm256_add_pd(acc, _mm256_mul_pd(rv[t], l1[t]));
    }
    const __m256d nan = _mm256_cmp_pd(acc, acc, _CMP_UNORD_Q);
    _mm256_storeu_pd(out + i, _mm256_blendv_pd(acc, minus_inf, nan));
  }
  return i;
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

}  // namespace tarvex
