// vector_exp.h: exponentials of many doubles at once, each bit for bit the
// C library's exp.
//
// On this machine exp resolves to the C library's variant for processors
// with FMA and AVX2.  VectorExp evaluates that very algorithm four lanes at
// a time with AVX2: the same table (src/model/vector_exp_table.h), the same
// operations in the same order, with the same steps fused.  The lanes
// outside its main path (|x| below 2^-54 or at least 512, infinities, NaN)
// take the scalar exp.  A NaN argument is returned as it is (payload and
// all), as R's vectorised exp does.
//
// It is only used after a self-test, made when the object is made (the
// library keeps no state between calls), finds it identical to exp on
// arguments that tell the library's variants apart, arguments across the
// table's intervals and the edges of the main path; on another processor or
// library (or with the library's FMA variant switched off) the test fails
// and every value comes from the scalar exp.  TARVEX_VECTOR_EXP=0 in the
// environment keeps the scalar exp too.
#ifndef TARVEX_VECTOR_EXP_H
#define TARVEX_VECTOR_EXP_H

#include "model/fp_setup.h"

#include <cmath>
#include <cstddef>

namespace tarvex {

// exp(v), or v itself when v is NaN.
inline double exp_keeping_nan(double v) {
  const double y = std::exp(v);
  return std::isnan(y) && std::isnan(v) ? v : y;
}

class VectorExp {
 public:
  VectorExp();

  // y[i] = exp_keeping_nan(x[i]) for i < count; x and y may be the same array.
  void operator()(const double *x, double *y, std::size_t count) const {
    if (vectorised_) {
      apply_vector(x, y, count);
    } else {
      for (std::size_t i = 0; i < count; ++i) y[i] = exp_keeping_nan(x[i]);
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
