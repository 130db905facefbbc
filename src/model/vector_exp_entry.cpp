// vector_exp_entry.cpp: tarvex_vector_exp, the exact vector exponential seen
// from R, for its validation and tests.
//
// tarvex_vector_exp(x, how) returns list(y, vectorised, supported) with y
// the exponentials of the double vector x:
//   how = 0  as the sampler takes them: VectorExp after its self-test;
//   how = 1  always the vector path (when the processor has AVX2 and FMA;
//            the scalar exp otherwise), whatever the self-test says;
//   how = 2  the C library's exp, one value at a time (a NaN kept as it is).
//   how = 3  the vector path as how = 1, on an array that is both its
//            argument and its result.
#include "model/fp_setup.h"

#include <cmath>
#include <cstddef>

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "model/vector_exp.h"

extern "C" SEXP tarvex_vector_exp(SEXP x, SEXP how) {
  if (TYPEOF(x) != REALSXP || TYPEOF(how) != INTSXP || XLENGTH(how) != 1)
    Rf_error("tarvex_vector_exp: x must be double and how one integer");
  const R_xlen_t n = XLENGTH(x);
  const int mode = INTEGER(how)[0];
  SEXP y = PROTECT(Rf_allocVector(REALSXP, n));
  const double *in = REAL(x);
  double *out = REAL(y);
  // Trivially destructible objects only, so R's error exit skips nothing.
  const tarvex::VectorExp vexp;
  const bool supported = tarvex::VectorExp::processor_supports();
  if (mode == 0) {
    vexp(in, out, static_cast<std::size_t>(n));
  } else if (mode == 1 && supported) {
    tarvex::VectorExp::apply_vector(in, out, static_cast<std::size_t>(n));
  } else if (mode == 3 && supported) {
    for (R_xlen_t i = 0; i < n; ++i) out[i] = in[i];
    tarvex::VectorExp::apply_vector(out, out, static_cast<std::size_t>(n));
  } else {
    for (R_xlen_t i = 0; i < n; ++i) out[i] = tarvex::exp_keeping_nan(in[i]);
  }
  SEXP res = PROTECT(Rf_allocVector(VECSXP, 3));
  SET_VECTOR_ELT(res, 0, y);
  SET_VECTOR_ELT(res, 1, Rf_ScalarLogical(vexp.vectorised()));
  SET_VECTOR_ELT(res, 2, Rf_ScalarLogical(supported));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 3));
  SET_STRING_ELT(names, 0, Rf_mkChar("y"));
  SET_STRING_ELT(names, 1, Rf_mkChar("vectorised"));
  SET_STRING_ELT(names, 2, Rf_mkChar("supported"));
  Rf_setAttrib(res, R_NamesSymbol, names);
  UNPROTECT(3);
  return res;
}
