// native_guard.cpp: the error exit for a failed scratch allocation.
#include "model/fp_setup.h"

#include "model/host_api.h"
#include "model/native_guard.h"

namespace tarvex {

void stop_scratch_failure() {
  Rf_error("scratch memory could not be allocated !\n");
}

}  // namespace tarvex
