// uniform_stream.h: long runs of R's uniforms, drawn here without a call
// into R per value.
//
// The per-locus updates of a threaded sweep take hundreds of thousands of
// uniforms per sweep, all drawn by the calling thread, which is then the
// critical path of the rounds whose work per uniform is small.  When R's
// generator is its default Mersenne-Twister, a UniformStream takes over its
// state for one run of uniforms: open() saves R's generator (PutRNGstate)
// and copies the state out of .Random.seed, fill() makes the values with
// the generator's own recurrence, tempering, scaling and (0, 1) fix-up,
// and close() writes the state back into .Random.seed and loads it into R
// (GetRNGstate).  Every value is the double that Rf_runif(0, 1) would have
// returned at that point of R's stream, and R's generator ends where it
// would have ended.  Any other generator kind (or a .Random.seed that is
// not R's usual one) is drawn through Rf_runif one value at a time.
//
// open() and close() call R: only the thread that holds R's generator uses
// them, and they run under R_ToplevelExec so that an R error (which would
// need an allocation to fail) cannot jump across the C++ frames; false
// means R refused and the stream is not usable.  fill() never calls R in
// the own-generator form and may run beside worker threads.
#ifndef TARVEX_UNIFORM_STREAM_H
#define TARVEX_UNIFORM_STREAM_H

#include "model/fp_setup.h"
#include "model/host_api.h"

#include <Rinternals.h>

#include <cstddef>
#include <cstdint>

namespace tarvex {

class UniformStream {
 public:
  // Takes the generator over when it is R's Mersenne-Twister; true unless
  // R raised an error.
  bool open() {
    own_ = false;
    return R_ToplevelExec(&UniformStream::open_in_r, this) != FALSE;
  }

  // The next count uniforms of R's stream into out[0..count-1].
  void fill(double *out, std::size_t count) {
    if (!own_) {
      for (std::size_t i = 0; i < count; ++i) out[i] = Rf_runif(0.0, 1.0);
      return;
    }
    std::size_t i = 0;
    while (i < count) {
      if (mti_ >= kN) regenerate();
      std::size_t run = static_cast<std::size_t>(kN - mti_);
      if (run > count - i) run = count - i;
      const std::uint32_t *mt = &mt_[mti_];
      for (std::size_t j = 0; j < run; ++j) {
        std::uint32_t y = mt[j];
        y ^= (y >> 11);
        y ^= (y << 7) & 0x9d2c5680U;
        y ^= (y << 15) & 0xefc60000U;
        y ^= (y >> 18);
        out[i + j] = fixup(static_cast<double>(y) * 2.3283064365386963e-10);
      }
      mti_ += static_cast<int>(run);
      i += run;
    }
  }

  // Gives the generator back to R; true unless R raised an error.
  bool close() {
    if (!own_) return true;
    own_ = false;
    return R_ToplevelExec(&UniformStream::close_in_r, this) != FALSE;
  }

 private:
  static constexpr int kN = 624;
  static constexpr int kM = 397;
  static constexpr int kMersenneTwister = 3;  // R's code of the kind

  static double fixup(double x) {
    // 2^-32 / (1 - 2^-32) halved, as R's generator keeps 0 and 1 out.
    constexpr double i2_32m1 = 2.328306437080797e-10;
    if (x <= 0.0) return 0.5 * i2_32m1;
    if ((1.0 - x) <= 0.0) return 1.0 - 0.5 * i2_32m1;
    return x;
  }

  static SEXP seed_vector() {
    SEXP s = Rf_findVarInFrame(R_GlobalEnv, Rf_install(".Random.seed"));
    if (TYPEOF(s) != INTSXP || XLENGTH(s) != kN + 2) return R_NilValue;
    return s;
  }

  static void open_in_r(void *context) {
    UniformStream *self = static_cast<UniformStream *>(context);
    PutRNGstate();
    SEXP s = seed_vector();
    if (s == R_NilValue) return;
    const int *v = INTEGER(s);
    if (v[0] % 100 != kMersenneTwister) return;
    // A position outside 0..kN + 1 is left to R itself.
    if (v[1] < 0 || v[1] > kN + 1) return;
    self->mti_ = v[1];
    for (int k = 0; k < kN; ++k) self->mt_[k] = static_cast<std::uint32_t>(v[k + 2]);
    self->own_ = true;
  }

  static void close_in_r(void *context) {
    UniformStream *self = static_cast<UniformStream *>(context);
    SEXP s = seed_vector();
    if (s == R_NilValue) Rf_error("the generator's state went away");
    int *v = INTEGER(s);
    v[1] = self->mti_;
    for (int k = 0; k < kN; ++k) v[k + 2] = static_cast<int>(self->mt_[k]);
    GetRNGstate();
  }

  // The next kN words of the recurrence (position kN + 1: the state of a
  // generator never seeded, which R seeds with 4357 first).
  void regenerate() {
    const std::uint32_t kMag01[2] = {0x0U, 0x9908b0dfU};
    constexpr std::uint32_t kUpper = 0x80000000U, kLower = 0x7fffffffU;
    std::uint32_t *mt = mt_;
    if (mti_ == kN + 1) seed(4357);
    int kk;
    std::uint32_t y;
    for (kk = 0; kk < kN - kM; kk++) {
      y = (mt[kk] & kUpper) | (mt[kk + 1] & kLower);
      mt[kk] = mt[kk + kM] ^ (y >> 1) ^ kMag01[y & 0x1U];
    }
    for (; kk < kN - 1; kk++) {
      y = (mt[kk] & kUpper) | (mt[kk + 1] & kLower);
      mt[kk] = mt[kk + (kM - kN)] ^ (y >> 1) ^ kMag01[y & 0x1U];
    }
    y = (mt[kN - 1] & kUpper) | (mt[0] & kLower);
    mt[kN - 1] = mt[kM - 1] ^ (y >> 1) ^ kMag01[y & 0x1U];
    mti_ = 0;
  }

  void seed(std::uint32_t s) {
    for (int i = 0; i < kN; i++) {
      mt_[i] = s & 0xffff0000U;
      s = 69069U * s + 1U;
      mt_[i] |= (s & 0xffff0000U) >> 16;
      s = 69069U * s + 1U;
    }
    mti_ = kN;
  }

  std::uint32_t mt_[kN] = {};
  int mti_ = kN;
  bool own_ = false;
};

}  // namespace tarvex

#endif
