// scorer_call.h: the views of the .Call routines that score loci
// (tarvex_locus_search, tarvex_column_scores), whose first ten arguments are
// the same: L, Z, w, p0, pi, phi, n, N, depth_scale (doubles) and Q.  The
// type check may take R's error exit, so it runs before any C++ object with
// a destructor exists.
#ifndef TARVEX_SCORER_CALL_H
#define TARVEX_SCORER_CALL_H

#include "model/fp_setup.h"

#include "model/call_args.h"
#include "model/model.h"

#include <Rinternals.h>

namespace tarvex {

// m from the data and dimensions, x from the arrays; x.L and x.Z point into
// L and Z (a routine that writes them points them at its outputs).
inline void scorer_call_views(const char *routine, SEXP L, SEXP Z, SEXP w,
                              SEXP p0, SEXP pi, SEXP phi, SEXP n, SEXP N,
                              SEXP depth_scale, SEXP Q, Model &m, State &x) {
  require_doubles(routine, {L, Z, w, p0, pi, phi, n, N, depth_scale});
  m.S = Rf_nrows(L), m.C = Rf_ncols(L), m.T = Rf_nrows(w), m.Q = Rf_asInteger(Q);
  m.n = REAL(n), m.N = REAL(N), m.depth_scale = REAL(depth_scale);
  x.L = REAL(L), x.Z = REAL(Z), x.w = REAL(w), x.p0 = REAL(p0);
  x.pi = REAL(pi), x.phi = REAL(phi);
}

}  // namespace tarvex

#endif
