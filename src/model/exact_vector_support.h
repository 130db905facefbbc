// exact_vector_support.h: what the exact vector routines (the vector
// logarithm and the vector exponential) share: the bit patterns of doubles,
// the processor check they run under, and the switch in the environment
// that keeps the scalar routine.  Each routine keeps its own self-test: the
// arguments that tell the C library's variants apart are its own.
#ifndef TARVEX_MODEL_EXACT_VECTOR_SUPPORT_H
#define TARVEX_MODEL_EXACT_VECTOR_SUPPORT_H

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tarvex {
namespace exact_vector {

inline double from_bits(std::uint64_t b) {
  double d;
  std::memcpy(&d, &b, sizeof d);
  return d;
}

inline std::uint64_t to_bits(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

// Whether the processor has AVX2 and FMA, the instructions the vector
// routines are compiled for (with the target attribute, in their own
// functions only).
inline bool processor_has_avx2_fma() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

// Whether the environment variable `name` is "0": the scalar routine is then
// used; the doubles are the same.
inline bool switched_off(const char *name) {
  const char *v = std::getenv(name);
  return v != nullptr && v[0] == '0' && v[1] == '\0';
}

}  // namespace exact_vector
}  // namespace tarvex

#endif
