// native_guard.h: the boundary between the C++ internals and C callers.
//
// No C++ exception may leave an extern "C" routine, and R's error exit
// (Rf_error, a longjmp) must not skip a live C++ object.  So an entry point
// runs its work through run_guarded, which returns false when the work threw
// (the only exception the work can throw is std::bad_alloc from its scratch
// containers); by then every object of the work is destroyed, and the entry
// point may call stop_scratch_failure, which raises R's error.
#ifndef TARVEX_NATIVE_GUARD_H
#define TARVEX_NATIVE_GUARD_H

#include "model/fp_setup.h"

namespace tarvex {

template <class Work>
inline bool run_guarded(Work &&work) noexcept {
  try {
    work();
    return true;
  } catch (...) {
    return false;
  }
}

// Raises R's error "scratch memory could not be allocated !\n".  Does not
// return.  Call it only with no C++ object alive in the calling frames.
[[noreturn]] void stop_scratch_failure();

}  // namespace tarvex

#endif
