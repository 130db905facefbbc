// vector_exp.cpp: the exact vector exponential (see vector_exp.h).
//
// Only the functions marked with the target attribute use AVX2 and FMA;
// the rest of the package keeps R's default flags, and those functions run
// only when the processor has both (checked at run time).
//
// The algorithm, as the library's FMA variant evaluates it, for x with
// 2^-54 <= |x| < 512 (the top 12 bits of |x| from 0x3c9 to 0x407):
//   kd = fma(x, invln2N, shift), ki = the bits of kd, kd = kd - shift
//   r = fma(kd, negln2hiN, x), r = fma(kd, negln2loN, r)
//   i = ki mod 128, tail = table[2 i], sbits = table[2 i + 1] + (ki << 45)
//   r2 = r r
//   tmp = fma(r2 r2, fma(r, C5, C4), fma(fma(r, C3, C2), r2, r + tail))
//   exp x = fma(scale, tmp, scale),  scale the double of sbits.
// Every other argument takes the scalar exp.
#include "model/fp_setup.h"

#include "model/vector_exp.h"

#include "model/exact_vector_support.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "model/vector_exp_table.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TARVEX_HAVE_X86_VECTOR_EXP 1
#include <immintrin.h>
#endif

namespace tarvex {

namespace {

using exact_vector::from_bits;
using exact_vector::to_bits;

#ifdef TARVEX_HAVE_X86_VECTOR_EXP

__attribute__((target("avx2,fma"))) inline __m256d broadcast_bits(std::uint64_t b) {
  return _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<long long>(b)));
}

__attribute__((target("avx2,fma"), always_inline)) inline void exp4(const double *x,
                                                                   double *y) {
  using namespace exp_table;
  const __m256d xv = _mm256_loadu_pd(x);
  const __m256i ix = _mm256_castpd_si256(xv);
  const __m256i abstop = _mm256_and_si256(_mm256_srli_epi64(ix, 52), _mm256_set1_epi64x(0x7ff));
  const __m256i special = _mm256_or_si256(
      _mm256_cmpgt_epi64(_mm256_set1_epi64x(0x3c9), abstop),
      _mm256_cmpgt_epi64(abstop, _mm256_set1_epi64x(0x407)));

  const __m256d shift = broadcast_bits(kShift);
  __m256d kd = _mm256_fmadd_pd(xv, broadcast_bits(kInvLn2N), shift);
  const __m256i ki = _mm256_castpd_si256(kd);
  kd = _mm256_sub_pd(kd, shift);
  __m256d r = _mm256_fmadd_pd(kd, broadcast_bits(kNegLn2HiN), xv);
  r = _mm256_fmadd_pd(kd, broadcast_bits(kNegLn2LoN), r);
  // The (tail, scale bits) pairs of the four lanes, loaded as pairs and
  // regrouped.
  alignas(32) long long lane_index[4];
  _mm256_store_si256(reinterpret_cast<__m256i *>(lane_index),
                     _mm256_and_si256(ki, _mm256_set1_epi64x(127)));
  const double *table = reinterpret_cast<const double *>(kTable);
  const __m256d pair02 = _mm256_insertf128_pd(
      _mm256_castpd128_pd256(_mm_loadu_pd(table + 2 * lane_index[0])),
      _mm_loadu_pd(table + 2 * lane_index[2]), 1);
  const __m256d pair13 = _mm256_insertf128_pd(
      _mm256_castpd128_pd256(_mm_loadu_pd(table + 2 * lane_index[1])),
      _mm_loadu_pd(table + 2 * lane_index[3]), 1);
  const __m256d tail = _mm256_unpacklo_pd(pair02, pair13);
  const __m256i bits = _mm256_castpd_si256(_mm256_unpackhi_pd(pair02, pair13));
  const __m256i sbits = _mm256_add_epi64(bits, _mm256_slli_epi64(ki, 45));

  const __m256d p1 = _mm256_fmadd_pd(r, broadcast_bits(kPoly[1]), broadcast_bits(kPoly[0]));
  const __m256d t0 = _mm256_add_pd(r, tail);
  const __m256d r2 = _mm256_mul_pd(r, r);
  const __m256d p2 = _mm256_fmadd_pd(r, broadcast_bits(kPoly[3]), broadcast_bits(kPoly[2]));
  const __m256d t1 = _mm256_fmadd_pd(p1, r2, t0);
  const __m256d r4 = _mm256_mul_pd(r2, r2);
  const __m256d tmp = _mm256_fmadd_pd(r4, p2, t1);
  const __m256d scale = _mm256_castsi256_pd(sbits);
  const __m256d result = _mm256_fmadd_pd(scale, tmp, scale);
  const int lanes = _mm256_movemask_pd(_mm256_castsi256_pd(special));
  if (lanes) {
    // The arguments are read before y is written (x and y may be the same).
    alignas(32) double arg[4];
    _mm256_store_pd(arg, xv);
    _mm256_storeu_pd(y, result);
    for (int j = 0; j < 4; ++j)
      if (lanes & (1 << j)) y[j] = exp_keeping_nan(arg[j]);
  } else {
    _mm256_storeu_pd(y, result);
  }
}

__attribute__((target("avx2,fma"))) void exp_many(const double *x, double *y,
                                                  std::size_t count) {
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    exp4(x + i, y + i);
    exp4(x + i + 4, y + i + 4);
  }
  for (; i + 4 <= count; i += 4) exp4(x + i, y + i);
  if (i < count) {
    // Padding of -0.5 keeps the unused lanes on the main path.
    double in[4] = {-0.5, -0.5, -0.5, -0.5}, out[4];
    for (std::size_t j = i; j < count; ++j) in[j - i] = x[j];
    exp4(in, out);
    for (std::size_t j = i; j < count; ++j) y[j] = out[j - i];
  }
}

#endif

// Arguments of the self-test.  First those where the library's variant
// without FMA rounds the other way (found by comparing both variants on
// random arguments in [-745, 0], the moves' kind); then the edges of the
// main path and special values, and arguments across the table's
// intervals and the exponent range.
constexpr std::uint64_t kVariantArguments[] = {
    0xc07aee6f83075687ULL, 0xc0744714cf8284caULL, 0xc021d90f5a251801ULL,
    0xc060b8c4c23a14a5ULL, 0xc07f73b425365241ULL, 0xc0715c2f387da244ULL,
    0xc0759e383f450c70ULL, 0xc07a63b6d85c105cULL, 0xc05ae19d73fba0b3ULL,
    0xc0736a96c91c1260ULL, 0xc0722fa9b56db81aULL, 0xc056e37efff362ecULL,
    0xc069680ff7d8fc71ULL, 0xc06ff220195f2b50ULL, 0xc0639aa09729f421ULL,
    0xc070770c22f76257ULL, 0xc0662b96fbb54b1cULL, 0xc0742b88cb2f9f9cULL,
    0xc073ad5087c4a0f6ULL, 0xc079a84df8b3acf7ULL, 0xc06cba36d57b6c9cULL,
    0xc07f96183f88d56aULL, 0xc07374e96bcbdedaULL, 0xc07d31e3c0525028ULL,
    0xc079b0ce37398fb1ULL, 0xc04c24f362728d17ULL, 0xc0736d4b35fe6240ULL,
    0xc07255db1a688ce0ULL, 0xc06b1aa4749bb63dULL, 0xc067b9448be2a0a7ULL,
    0xc04ab2db419c7de8ULL, 0xc02a53a7788a6979ULL, 0xc0667640adcffe7cULL,
    0xc04feba02a976613ULL, 0xc07f8aa7fcffb5d8ULL, 0xc05d1d576e2689d9ULL,
    0xc03f5a772f11d69cULL, 0xc076aedf94a9499bULL, 0xc077f2205ad286d3ULL,
    0xc07ca2adfd600ad5ULL, 0xc074a5b8a813e51bULL, 0xc01bc1b8f1da1817ULL,
    0xc02d3ee3fe77c0eeULL, 0xc06c69fe6e7a2e10ULL, 0xc07108f2e9ccb785ULL,
    0xc074493e3c2de859ULL, 0xc07b3907c1e5b0bfULL, 0xc0772b1fc776f7ceULL,
    0xc0620557ad74ea26ULL, 0xc07800499dadaddcULL, 0xc055389c036a9d25ULL,
    0xc076b99bd542aa14ULL, 0xc0685b992c3678d8ULL, 0xc07af37230a91bd8ULL,
    0xc03600e39bf89b1fULL, 0xc050d8f32295ee46ULL, 0xc0719a010cddfe23ULL,
    0xc07807543f67cdefULL, 0xc07b811f94a761a1ULL, 0xc076306251b75720ULL,
    0xc079a95d3e278545ULL, 0xc07be5e42935c25cULL, 0xc066daba43d1fe0dULL,
    0xc0703aadbc6d0acdULL,
};

bool self_test() {
  double x[512];
  std::size_t n = 0;
  for (std::uint64_t b : kVariantArguments) x[n++] = from_bits(b);
  const std::uint64_t edges[] = {
      0x3c90000000000000ULL, 0x3c8fffffffffffffULL, 0xbc90000000000000ULL,
      0xbc8fffffffffffffULL, 0x407fffffffffffffULL, 0x4080000000000000ULL,
      0xc07fffffffffffffULL, 0xc080000000000000ULL, 0xc086232bdd7abcd2ULL,
      0xc0874910d52d3051ULL, 0xc0874910d52d3052ULL, 0x40862e42fefa39efULL,
      0x0000000000000000ULL, 0x8000000000000000ULL, 0x0000000000000001ULL,
      0x7ff0000000000000ULL, 0xfff0000000000000ULL, 0x7ff8000000000000ULL,
      0xfff8000000000000ULL, 0x7ff0000000000001ULL, 0x3ff0000000000000ULL,
      0xbff0000000000000ULL, 0x3fe62e42fefa39efULL, 0xbfe62e42fefa39efULL};
  for (std::uint64_t b : edges) x[n++] = from_bits(b);
  // Arguments in every interval of the table (i / 128 of log 2 apart, off
  // the interval's centre) over the range of the main path.
  for (int i = 0; i < 384; ++i) {
    const double k = -49152.0 + 257.0 * i;
    x[n++] = (k + 0.3 + 0.001 * (i % 7)) * 0.005415212348111709;
  }
  double y[512];
  VectorExp::apply_vector(x, y, n);
  for (std::size_t i = 0; i < n; ++i)
    if (to_bits(y[i]) != to_bits(exp_keeping_nan(x[i]))) return false;
  return true;
}

}  // namespace

bool VectorExp::processor_supports() {
#ifdef TARVEX_HAVE_X86_VECTOR_EXP
  return exact_vector::processor_has_avx2_fma();
#else
  return false;
#endif
}

void VectorExp::apply_vector(const double *x, double *y, std::size_t count) {
#ifdef TARVEX_HAVE_X86_VECTOR_EXP
  exp_many(x, y, count);
#else
  for (std::size_t i = 0; i < count; ++i) y[i] = exp_keeping_nan(x[i]);
#endif
}

// TARVEX_VECTOR_EXP=0 in the environment keeps the scalar exp; the doubles
// are the same.
VectorExp::VectorExp()
    : vectorised_(processor_supports() && !exact_vector::switched_off("TARVEX_VECTOR_EXP") &&
                  self_test()) {}

}  // namespace tarvex
