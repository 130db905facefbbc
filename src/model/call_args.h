// call_args.h: the type check of the .Call entry points for the R layer.
//
// The R layer hands these routines checked doubles; a vector of another
// type would make REAL() read memory that is not a double array, so each
// entry point refuses one with R's error exit before it reads anything
// (with no C++ object alive).
#ifndef TARVEX_CALL_ARGS_H
#define TARVEX_CALL_ARGS_H

#include "model/fp_setup.h"

#include <initializer_list>

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

namespace tarvex {

inline void require_doubles(const char *routine, std::initializer_list<SEXP> args) {
  int i = 1;
  for (SEXP a : args) {
    if (TYPEOF(a) != REALSXP)
      Rf_error("%s: argument %d must be a double vector", routine, i);
    ++i;
  }
}

}  // namespace tarvex

#endif
