// derived_entry.cpp: tarvex_derived, the derived arrays of a state for the
// R layer.
//
//   tarvex_derived(theta, p0, L, Z, Q) -> list(w, M, p, L_count)
//
// w, M and p by the library's own transforms (derived_quantities.cpp), and
// the tallies L_count[c, q], the number of loci with L[s, c] truncated to q,
// for the subclone columns (row 0, the background, is not tallied and stays
// 0; a q outside 0..Q has no tally).  S and C are the dimensions of L, T the
// rows of theta; the R layer has checked that they agree.  Nothing here has
// a destructor, so R's allocation error may unwind through it.
#include "model/fp_setup.h"

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#include "tarvex.h"
#include "model/call_args.h"
#include "model/index_rules.h"

namespace {

SEXP real_matrix(int rows, int cols) {
  return Rf_allocMatrix(REALSXP, rows, cols);
}

}  // namespace

extern "C" SEXP tarvex_derived(SEXP theta, SEXP p0, SEXP L, SEXP Z, SEXP Q_) {
  tarvex::require_doubles("tarvex_derived", {theta, p0, L, Z});
  const int S = Rf_nrows(L), C = Rf_ncols(L), T = Rf_nrows(theta);
  const int Q = Rf_asInteger(Q_);
  const int levels = Q >= 0 ? Q + 1 : 0;
  SEXP w = PROTECT(real_matrix(T, C));
  SEXP M = PROTECT(real_matrix(S, T));
  SEXP p = PROTECT(real_matrix(S, T));
  SEXP L_count = PROTECT(real_matrix(C, levels));
  fn_theta_to_w(REAL(theta), T, C, REAL(w));
  fn_w_to_M_p(Rf_asReal(p0), REAL(L), REAL(Z), T, S, C, REAL(w), REAL(M),
              REAL(p));
  double *tally = REAL(L_count);
  for (R_xlen_t i = 0; i < static_cast<R_xlen_t>(C) * levels; ++i) tally[i] = 0.0;
  const double *l = REAL(L);
  for (int c = 1; c < C; ++c)
    for (int s = 0; s < S; ++s)
      tarvex::adjust_tally(tally, C, Q, c, tarvex::truncate_to_int(l[s + S * c]),
                           1.0);
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 4));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 4));
  const char *nm[] = {"w", "M", "p", "L_count"};
  SEXP parts[] = {w, M, p, L_count};
  for (int i = 0; i < 4; ++i) {
    SET_VECTOR_ELT(out, i, parts[i]);
    SET_STRING_ELT(names, i, Rf_mkChar(nm[i]));
  }
  Rf_setAttrib(out, R_NamesSymbol, names);
  UNPROTECT(6);
  return out;
}
