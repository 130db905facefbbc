// draw_source.h: the two sources of random draws.
//
// Every random number of the library comes from R's generator through one of
// these classes; the updates take the source as a template parameter and
// never call R's generator themselves.
//
//   PerDrawBracket  reads R's generator state before each draw and writes it
//                   back after it (GetRNGstate, one draw, PutRNGstate), so
//                   .Random.seed is current after every single draw.
//   HeldGenerator   reads the state once when it is made and writes it back
//                   once when it goes away.  The draws, their order and their
//                   values are the same; only the saving of the seed moves.
//   BufferedDraws   hands out values that the thread holding the generator
//                   drew beforehand, in the order the consumer asks for them
//                   (the threaded sweep, src/sampler/threaded_sweep.cpp).  It
//                   never touches R, so a worker thread may use it.
//
// Both expose the four kinds of draw that the model uses:
//   uniform_variate()            Rf_runif(0, 1)
//   normal_variate(sd)           Rf_rnorm(0, sd)
//   gamma_variate(shape, scale)  Rf_rgamma(shape, scale), scale not rate
//   beta_variate(a, b)           Rf_rbeta(a, b)
// None of R's draw routines raises an error on bad parameters: they return
// NaN, so no draw can jump out of the C++ frames that call it.
#ifndef TARVEX_DRAW_SOURCE_H
#define TARVEX_DRAW_SOURCE_H

#include "model/fp_setup.h"
#include "model/host_api.h"

#include <cmath>

namespace tarvex {

class PerDrawBracket {
 public:
  double uniform_variate() {
    GetRNGstate();
    const double u = Rf_runif(0.0, 1.0);
    PutRNGstate();
    return u;
  }
  double normal_variate(double sd) {
    GetRNGstate();
    const double z = Rf_rnorm(0.0, sd);
    PutRNGstate();
    return z;
  }
  double gamma_variate(double shape, double scale) {
    GetRNGstate();
    const double g = Rf_rgamma(shape, scale);
    PutRNGstate();
    return g;
  }
  double beta_variate(double a, double b) {
    GetRNGstate();
    const double x = Rf_rbeta(a, b);
    PutRNGstate();
    return x;
  }
};

class HeldGenerator {
 public:
  HeldGenerator() { GetRNGstate(); }
  ~HeldGenerator() { PutRNGstate(); }
  HeldGenerator(const HeldGenerator &) = delete;
  HeldGenerator &operator=(const HeldGenerator &) = delete;

  double uniform_variate() { return Rf_runif(0.0, 1.0); }
  double normal_variate(double sd) { return Rf_rnorm(0.0, sd); }
  double gamma_variate(double shape, double scale) {
    return Rf_rgamma(shape, scale);
  }
  double beta_variate(double a, double b) { return Rf_rbeta(a, b); }
};

// Reads pre-drawn values from [next, end).  Whoever fills the buffer draws
// each value with the kind and arguments that the consumer will ask for;
// the per-locus updates ask for uniforms only.  A read past the end gives
// NaN and is remembered, so that the caller can refuse the result.
class BufferedDraws {
 public:
  BufferedDraws(const double *begin, const double *end)
      : next_(begin), end_(end) {}
  BufferedDraws(const BufferedDraws &) = delete;
  BufferedDraws &operator=(const BufferedDraws &) = delete;

  double uniform_variate() { return take(); }
  double normal_variate(double) { return take(); }
  double gamma_variate(double, double) { return take(); }
  double beta_variate(double, double) { return take(); }

  // True when every value was read and none beyond.
  bool used_exactly() const { return next_ == end_ && !overrun_; }

 private:
  double take() {
    if (next_ == end_) {
      overrun_ = true;
      return NAN;
    }
    return *next_++;
  }
  const double *next_;
  const double *end_;
  bool overrun_ = false;
};

}  // namespace tarvex

#endif
