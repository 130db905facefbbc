// vector_log.cpp: the exact vector logarithm (see vector_log.h).
//
// Only the functions marked with the target attribute use AVX2 and FMA;
// the rest of the package keeps R's default flags, and those functions run
// only when the processor has both (checked at run time).
//
// The algorithm, as the library's FMA variant evaluates it.  With ix the
// bits of x:
//   near 1 (0x3fee000000000000 <= ix < 0x3ff1090000000000), x != 1:
//     r = x - 1, r2 = r r, r3 = r r2
//     P = fma(r3, fma(r3, fma(r3, B10, fma(r2, B9, fma(r, B8, B7))),
//                     fma(r2, B6, fma(r, B5, B4))),
//             fma(r2, B3, fma(r, B2, B1)))
//     rhi = fma(-2^27, r, fma(r, 2^27, r)), rlo = r - rhi
//     hi = fma(rhi rhi, B0, r)
//     lo = fma(B0 rlo, rhi + r, fma(rhi rhi, B0, r - hi))
//     log x = hi + fma(P, r3, lo);       x == 1 gives +0
//   otherwise, for normal positive finite x:
//     tmp = ix - 0x3fe6000000000000, i = (tmp >> 45) mod 128,
//     k = tmp >> 52 (arithmetic), z = the double of ix - (tmp & 0xfff << 52)
//     r = fma(z, invc[i], -1), w = fma(k, ln2hi, logc[i]), hi = w + r
//     lo = fma(k, ln2lo, (w - hi) + r), r2 = r r
//     log x = fma(r r2, fma(fma(r, A4, A3), r2, fma(r, A2, A1)),
//                 fma(r2, A0, lo)) + hi
#include "model/fp_setup.h"

#include "model/vector_log.h"

#include "model/exact_vector_support.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "model/vector_log_table.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TARVEX_HAVE_X86_VECTOR_LOG 1
#include <immintrin.h>
#endif

namespace tarvex {

namespace {

using exact_vector::from_bits;
using exact_vector::to_bits;

#ifdef TARVEX_HAVE_X86_VECTOR_LOG

constexpr std::uint64_t kNearLo = 0x3fee000000000000ULL;  // 1 - 2^-4
constexpr std::uint64_t kNearHi = 0x3ff1090000000000ULL;  // 1 + 0x1.09p-4
constexpr std::uint64_t kOff = 0x3fe6000000000000ULL;

__attribute__((target("avx2,fma"))) inline __m256d broadcast_bits(
    std::uint64_t b) {
  return _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<long long>(b)));
}

// The near-1 path of four lanes (their x != 1 and x == 1 alike).
__attribute__((target("avx2,fma"), always_inline)) inline __m256d log4_near(
    __m256d xv) {
  using namespace log_table;

  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d rn = _mm256_sub_pd(xv, one);
  const __m256d b21 = _mm256_fmadd_pd(rn, broadcast_bits(kPoly1[2]), broadcast_bits(kPoly1[1]));
  const __m256d b54 = _mm256_fmadd_pd(rn, broadcast_bits(kPoly1[5]), broadcast_bits(kPoly1[4]));
  const __m256d rn2 = _mm256_mul_pd(rn, rn);
  const __m256d b87 = _mm256_fmadd_pd(rn, broadcast_bits(kPoly1[8]), broadcast_bits(kPoly1[7]));
  const __m256d p1 = _mm256_fmadd_pd(rn2, broadcast_bits(kPoly1[3]), b21);
  const __m256d p2 = _mm256_fmadd_pd(rn2, broadcast_bits(kPoly1[6]), b54);
  const __m256d rn3 = _mm256_mul_pd(rn, rn2);
  __m256d p3 = _mm256_fmadd_pd(rn2, broadcast_bits(kPoly1[9]), b87);
  p3 = _mm256_fmadd_pd(rn3, broadcast_bits(kPoly1[10]), p3);
  __m256d p = _mm256_fmadd_pd(p3, rn3, p2);
  p = _mm256_fmadd_pd(p, rn3, p1);
  const __m256d two27 = _mm256_set1_pd(134217728.0);
  const __m256d t = _mm256_fmadd_pd(rn, two27, rn);
  const __m256d rhi = _mm256_fnmadd_pd(two27, rn, t);
  const __m256d b0 = broadcast_bits(kPoly1[0]);
  const __m256d rhi2 = _mm256_mul_pd(rhi, rhi);
  const __m256d rlo = _mm256_sub_pd(rn, rhi);
  const __m256d hin = _mm256_fmadd_pd(rhi2, b0, rn);
  const __m256d lo_a = _mm256_fmadd_pd(rhi2, b0, _mm256_sub_pd(rn, hin));
  const __m256d lo_b = _mm256_fmadd_pd(_mm256_mul_pd(b0, rlo), _mm256_add_pd(rn, rhi), lo_a);
  __m256d yn = _mm256_add_pd(hin, _mm256_fmadd_pd(p, rn3, lo_b));
  // log 1 = +0.
  const __m256d is_one = _mm256_cmp_pd(xv, one, _CMP_EQ_OQ);
  yn = _mm256_andnot_pd(is_one, yn);
  return yn;
}

// Four lanes: the near-1 path alone when every lane needs it; otherwise
// the main path for every lane, the near-1 path where a lane needs it, and
// the scalar log for the special lanes that are not zero.
__attribute__((target("avx2,fma"), always_inline)) inline void log4(const double *x,
                                                                   double *y) {
  using namespace log_table;
  const __m256d xv = _mm256_loadu_pd(x);
  const __m256i ix = _mm256_castpd_si256(xv);
  const __m256i sign = _mm256_set1_epi64x(static_cast<long long>(0x8000000000000000ULL));

  // Near 1: (ix - kNearLo) < (kNearHi - kNearLo), unsigned.
  const __m256i d_near = _mm256_sub_epi64(ix, _mm256_set1_epi64x(static_cast<long long>(kNearLo)));
  const __m256i near = _mm256_cmpgt_epi64(
      _mm256_set1_epi64x(static_cast<long long>((kNearHi - kNearLo) ^ 0x8000000000000000ULL)),
      _mm256_xor_si256(d_near, sign));
  const int near_lanes = _mm256_movemask_pd(_mm256_castsi256_pd(near));
  if (near_lanes == 0xf) {
    // Every lane near 1 (the logs of 1 - q for small q): the near-1 path
    // alone, no lane being special.
    _mm256_storeu_pd(y, log4_near(xv));
    return;
  }
  // Outside the main path: top 16 bits below 0x0010 or above 0x7fef
  // (zero, subnormal, negative, infinity, NaN).
  const __m256i top = _mm256_srli_epi64(ix, 48);
  const __m256i special = _mm256_or_si256(
      _mm256_cmpgt_epi64(_mm256_set1_epi64x(0x10), top),
      _mm256_cmpgt_epi64(top, _mm256_set1_epi64x(0x7fef)));

  // Main path.
  const __m256i tmp = _mm256_sub_epi64(ix, _mm256_set1_epi64x(static_cast<long long>(kOff)));
  const __m256i idx = _mm256_and_si256(_mm256_srli_epi64(tmp, 45), _mm256_set1_epi64x(127));
  // The (invc, logc) pairs of the four lanes, loaded as pairs (gathers are
  // slow on some processors) and regrouped.
  alignas(32) long long lane_index[4];
  _mm256_store_si256(reinterpret_cast<__m256i *>(lane_index), idx);
  const double *table = reinterpret_cast<const double *>(kTable);
  const __m256d pair02 = _mm256_insertf128_pd(
      _mm256_castpd128_pd256(_mm_loadu_pd(table + 2 * lane_index[0])),
      _mm_loadu_pd(table + 2 * lane_index[2]), 1);
  const __m256d pair13 = _mm256_insertf128_pd(
      _mm256_castpd128_pd256(_mm_loadu_pd(table + 2 * lane_index[1])),
      _mm_loadu_pd(table + 2 * lane_index[3]), 1);
  // unpacklo: (invc0, invc1, invc2, invc3); unpackhi: the logc.
  const __m256d invc = _mm256_unpacklo_pd(pair02, pair13);
  const __m256d logc = _mm256_unpackhi_pd(pair02, pair13);
  // k = tmp >> 52 (arithmetic): the high 32 bits of each lane shifted by 20
  // with sign, gathered into four ints.
  const __m256i k32 = _mm256_srai_epi32(tmp, 20);
  const __m256i odd = _mm256_permutevar8x32_epi32(k32, _mm256_setr_epi32(1, 3, 5, 7, 0, 0, 0, 0));
  const __m256d kd = _mm256_cvtepi32_pd(_mm256_castsi256_si128(odd));
  const __m256i iz = _mm256_sub_epi64(
      ix, _mm256_and_si256(tmp, _mm256_set1_epi64x(static_cast<long long>(0xfff0000000000000ULL))));
  const __m256d z = _mm256_castsi256_pd(iz);

  const __m256d r = _mm256_fmadd_pd(z, invc, _mm256_set1_pd(-1.0));
  const __m256d w = _mm256_fmadd_pd(kd, broadcast_bits(kLn2Hi), logc);
  const __m256d hi = _mm256_add_pd(r, w);
  const __m256d r2 = _mm256_mul_pd(r, r);
  const __m256d a21 = _mm256_fmadd_pd(r, broadcast_bits(kPoly[2]), broadcast_bits(kPoly[1]));
  const __m256d lo = _mm256_fmadd_pd(kd, broadcast_bits(kLn2Lo),
                                     _mm256_add_pd(_mm256_sub_pd(w, hi), r));
  const __m256d rr2 = _mm256_mul_pd(r, r2);
  const __m256d a43 = _mm256_fmadd_pd(r, broadcast_bits(kPoly[4]), broadcast_bits(kPoly[3]));
  const __m256d lo2 = _mm256_fmadd_pd(r2, broadcast_bits(kPoly[0]), lo);
  const __m256d poly = _mm256_fmadd_pd(a43, r2, a21);
  __m256d result = _mm256_add_pd(_mm256_fmadd_pd(rr2, poly, lo2), hi);

  if (near_lanes != 0)
    result = _mm256_blendv_pd(result, log4_near(xv), _mm256_castsi256_pd(near));
  _mm256_storeu_pd(y, result);
  const int lanes = _mm256_movemask_pd(_mm256_castsi256_pd(special));
  if (lanes) {
    // A zero (q = 0 of a value with no variant copy) is log's pole, minus
    // infinity whatever its sign: formed here, without the scalar call.
    // The other special lanes take their arguments from the register: x
    // and y may be the same array, written just above.
    const int zeros = _mm256_movemask_pd(
        _mm256_cmp_pd(xv, _mm256_setzero_pd(), _CMP_EQ_OQ));
    alignas(32) double arg[4];
    _mm256_store_pd(arg, xv);
    for (int j = 0; j < 4; ++j)
      if (lanes & (1 << j)) y[j] = zeros & (1 << j) ? -HUGE_VAL : std::log(arg[j]);
  }
}

__attribute__((target("avx2,fma"))) void log_many(const double *x, double *y,
                                                  std::size_t count) {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    log4(x + i, y + i);
    log4(x + i + 4, y + i + 4);
  }
  for (; i + 4 <= count; i += 4) log4(x + i, y + i);
  if (i < count) {
    // Padding of 2.0 keeps the unused lanes on the main path.
    double in[4] = {2.0, 2.0, 2.0, 2.0}, out[4];
    for (std::size_t j = i; j < count; ++j) in[j - i] = x[j];
    log4(in, out);
    for (std::size_t j = i; j < count; ++j) y[j] = out[j - i];
  }
}

#endif

// Arguments of the self-test.  First those where the library's variant
// without FMA rounds the other way (found by comparing both variants on
// random arguments of the sampler's kinds); then the edges of the near-1
// path, special values, and one argument in each table interval.
constexpr std::uint64_t kVariantArguments[] = {
    0x3fe7a94cbd623d58ULL, 0x3fe82ef9d8fedb6dULL, 0x3feb81c1177dbde1ULL,
    0x3fee12f6fe7eae21ULL, 0x4008ba43ee7ac31aULL, 0x3fecf35780dcc55bULL,
    0x3fec65c9c24ea534ULL, 0x3fea47554f55cc56ULL, 0x3feacc3ed0a52744ULL,
    0x3ff208863eb67f83ULL, 0x3ff162cfcaf748ddULL, 0x4012f29aa62acb30ULL,
    0x3fed96b2e3cce7afULL, 0x400073b3e838c5d3ULL, 0x3feb33850800b45fULL,
    0x3fe75b093a709310ULL, 0x3feda9d0acb2f4b3ULL, 0x3fd78a58f06ce39cULL,
    0x3fed3ee4238fe11bULL, 0x3fbf85bf6892c368ULL, 0x3fee2f70175f8e56ULL,
    0x3febeca53bab6e94ULL, 0x3fee0a7e0c2f3328ULL, 0x3fea49b7c96ee50aULL,
};

bool self_test() {
  double x[512];
  std::size_t n = 0;
  for (std::uint64_t b : kVariantArguments) x[n++] = from_bits(b);
  const std::uint64_t edges[] = {
      0x3fedffffffffffffULL, 0x3fee000000000000ULL, 0x3fee000000000001ULL,
      0x3fefffffffffffffULL, 0x3ff0000000000000ULL, 0x3ff0000000000001ULL,
      0x3ff108ffffffffffULL, 0x3ff1090000000000ULL, 0x3ff1090000000001ULL,
      0x0000000000000000ULL, 0x8000000000000000ULL, 0x0000000000000001ULL,
      0x000fffffffffffffULL, 0x0010000000000000ULL, 0x7fefffffffffffffULL,
      0x7ff0000000000000ULL, 0xfff0000000000000ULL, 0x7ff8000000000000ULL,
      0xbff0000000000000ULL, 0x4000000000000000ULL, 0x3fe0000000000000ULL};
  for (std::uint64_t b : edges) x[n++] = from_bits(b);
  // One argument inside each of the 128 intervals of the table, spread over
  // exponents.
  for (int i = 0; i < 128; ++i) {
    const std::uint64_t b = 0x3fe6000000000000ULL + (static_cast<std::uint64_t>(i) << 45) +
                            0x0000123456789abULL +
                            (static_cast<std::uint64_t>(i % 9) << 52);
    x[n++] = from_bits(b);
  }
  double y[512];
  VectorLog::apply_vector(x, y, n);
  for (std::size_t i = 0; i < n; ++i)
    if (to_bits(y[i]) != to_bits(std::log(x[i]))) return false;
  return true;
}

}  // namespace

bool VectorLog::processor_supports() {
#ifdef TARVEX_HAVE_X86_VECTOR_LOG
  return exact_vector::processor_has_avx2_fma();
#else
  return false;
#endif
}

void VectorLog::apply_vector(const double *x, double *y, std::size_t count) {
#ifdef TARVEX_HAVE_X86_VECTOR_LOG
  log_many(x, y, count);
#else
  for (std::size_t i = 0; i < count; ++i) y[i] = std::log(x[i]);
#endif
}

// TARVEX_VECTOR_LOG=0 in the environment keeps the scalar log (the
// benchmarks count logarithms that way); the doubles are the same.
VectorLog::VectorLog()
    : vectorised_(processor_supports() && !exact_vector::switched_off("TARVEX_VECTOR_LOG") &&
                  self_test()) {}

}  // namespace tarvex
