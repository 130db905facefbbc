// row_draws.cpp: tarvex_row_draws, the log normaliser of every row of a
// matrix of log weights and, given one uniform per row, a draw from every
// row (eval/row_draw.h), for a matrix held by R.  The moves on whole
// subclones take both straight from the scores (eval/column_draws.cpp);
// this form serves the checks of the row arithmetic on matrices of any
// content.
#include "model/fp_setup.h"

#include <vector>

#include "eval/row_draw.h"
#include "model/host_api.h"
#include "model/native_guard.h"
#include "model/vector_exp.h"

#include <Rinternals.h>

namespace tarvex {

// lse[s] and, when u is given, draw[s] of every row s of the S x J matrix x.
void row_draws(const double *x, int S, int J, const double *u, double *lse, double *draw) {
  std::vector<double> row(J), cum(J);
  const VectorExp vexp;
  for (int s = 0; s < S; ++s) {
    for (int j = 0; j < J; ++j) row[j] = x[s + static_cast<size_t>(S) * j];
    lse[s] = row_log_normaliser(row.data(), J, u != nullptr ? u[s] : 0.0,
                                draw != nullptr ? draw + s : nullptr, cum.data(), &vexp);
  }
}

}  // namespace tarvex

// tarvex_row_draws(x, u) -> list(log_normaliser, draw): x a double matrix
// of at least one column, u NULL (no draws; draw is NULL) or one double per
// row.  The outputs are made before the scratch.
extern "C" SEXP tarvex_row_draws(SEXP x, SEXP u) {
  if (TYPEOF(x) != REALSXP || !Rf_isMatrix(x))
    Rf_error("tarvex_row_draws: x must be a double matrix");
  const int S = Rf_nrows(x), J = Rf_ncols(x);
  if (J < 1) Rf_error("tarvex_row_draws: x must have a column");
  const bool draws = !Rf_isNull(u);
  if (draws && (TYPEOF(u) != REALSXP || Rf_xlength(u) != S))
    Rf_error("tarvex_row_draws: u must be NULL or one double per row");
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 2));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 2));
  SET_STRING_ELT(names, 0, Rf_mkChar("log_normaliser"));
  SET_STRING_ELT(names, 1, Rf_mkChar("draw"));
  Rf_setAttrib(out, R_NamesSymbol, names);
  SET_VECTOR_ELT(out, 0, Rf_allocVector(REALSXP, S));
  if (draws) SET_VECTOR_ELT(out, 1, Rf_allocVector(REALSXP, S));
  const double *xp = REAL(x);
  const double *up = draws ? REAL(u) : nullptr;
  double *lse = REAL(VECTOR_ELT(out, 0));
  double *drawp = draws ? REAL(VECTOR_ELT(out, 1)) : nullptr;
  if (!tarvex::run_guarded([&] { tarvex::row_draws(xp, S, J, up, lse, drawp); })) {
    UNPROTECT(2);
    tarvex::stop_scratch_failure();
  }
  UNPROTECT(2);
  return out;
}
