// vector_log.h: logarithms of many doubles at once, each bit for bit the
// C library's log.
//
// On this machine log resolves to the C library's variant for processors
// with FMA and AVX2.  VectorLog evaluates that very algorithm four lanes at
// a time with AVX2: the same table (src/model/vector_log_table.h), the same
// operations in the same order, with the same steps fused.  A zero lane
// gives minus infinity; the other lanes outside the main and near-1 paths
// (negative numbers, subnormals, infinity, NaN) take the scalar log.
//
// It is only used after a self-test, made when the object is made (once per
// call of an entry point; the library keeps no state between calls), finds
// it identical to log on arguments that tell the library's variants apart,
// one argument in each interval of the table, the edges of the near-1 path
// and the special values; on another processor or library (or with the
// library's FMA variant switched off) the test fails and every value comes
// from the scalar log.  TARVEX_VECTOR_LOG=0 in the environment keeps the
// scalar log too (the benchmarks count the logarithms a sweep takes that
// way).
#ifndef TARVEX_VECTOR_LOG_H
#define TARVEX_VECTOR_LOG_H

#include "model/fp_setup.h"

#include <cmath>
#include <cstddef>

namespace tarvex {

class VectorLog {
 public:
  VectorLog();

  // y[i] = log(x[i]) for i < count; x and y may be the same array.
  void operator()(const double *x, double *y, std::size_t count) const {
    if (vectorised_) {
      apply_vector(x, y, count);
    } else {
      for (std::size_t i = 0; i < count; ++i) y[i] = std::log(x[i]);
    }
  }

  bool vectorised() const { return vectorised_; }

  // The vector path whether or not the self-test passed (for the
  // validation and the tests); needs a processor with AVX2 and FMA.
  static bool processor_supports();
  static void apply_vector(const double *x, double *y, std::size_t count);

 private:
  bool vectorised_ = false;
};

}  // namespace tarvex

#endif
