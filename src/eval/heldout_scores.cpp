// heldout_scores.cpp: tarvex_heldout_add, the held-out scores of one kept
// state of a model choice's chain added to the chain's running sums, in one
// pass: what lpd_add(acc, heldout_terms(state, test)) of R/select_score.R
// gives, the same doubles, without the dozens of S x T and S x 43
// temporaries that the R code makes for every draw (on many loci the scores
// cost more than the sweeps).
//
// Per locus s, with the held-out counts N, n, their depth multipliers ds,
// the training counts Ntr, ntr and theirs dstr, and the state's M, p, phi:
//   lambda = (0.5 (M phi_t)) ds,  lambda_tr = (0.5 (M phi_t)) dstr,
//   "variant"  v = sum_t dbinom(n, N, p, log),
//   "all"      sum_t dpois(N, lambda, log) + v,
//   "od_variant_<rho>"  sum_t of (lchoose(N, n) + lbeta(a + n, b + N - n))
//                       - lbeta(a, b), a = kappa p + ntr,
//                       b = kappa (1 - p) + (Ntr - ntr), kappa = (1 - rho) / rho,
//                       the binomial term where a or b is 0 or rho is 0,
//   "od_all_<rho>_<v>"  the depth term at v (od_depth_loci()) plus v or
//                       "od_variant_<rho>" (rho 0 first, then the grid's),
// for every rho of the grid and every v of its grid, in the columns of
// od_names; every sum over the samples is accumulated as R's rowSums()
// accumulates it (in a long double, in sample order, then rounded).  The
// running sums then take the draw as lpd_add() does: where the new term x
// is above the running maximum m, a = a exp(m - x) + 1 and m = x; elsewhere
// a = a + exp(x - m).
//
// The densities are R's own (Rf_dbinom, Rf_dpois, Rf_lchoose, Rf_lbeta,
// Rf_lgammafn), called on the calling thread, and R's logarithm; they may
// warn, and a warning may be an error (options(warn = 2)), so this file
// keeps nothing that needs a destructor: every array is R's (the outputs,
// and R_alloc scratch that R frees after the call).
#include "model/fp_setup.h"

#include <cmath>
#include <cstddef>

#include "model/host_api.h"

#include <Rinternals.h>

namespace {

// R's one-argument log().
double r_log(double x) { return x > 0 ? std::log(x) : x == 0 ? R_NegInf : R_NaN; }

// A double array of n values from the call's scratch.
double *scratch(std::size_t n) {
  return reinterpret_cast<double *>(R_alloc(n == 0 ? 1 : n, sizeof(double)));
}

bool is_double_matrix(SEXP x, int S, int T) {
  return TYPEOF(x) == REALSXP && Rf_isMatrix(x) && Rf_nrows(x) == S && Rf_ncols(x) == T;
}

}  // namespace

// tarvex_heldout_add(m, a, k, M, p, phi, N, n, ds, Ntr, ntr, dstr, rho, v,
// names) -> list(m, a, k): m, a the running sums (S x J double matrices, J
// = 2 + nr + nv (nr + 1)) or NULL before the first draw, k their number of
// draws; M, p and the counts and depth multipliers S x T doubles; phi T
// doubles; rho and v the grids; names the J column names (the first draw's
// sums take them).
extern "C" SEXP tarvex_heldout_add(SEXP m_in, SEXP a_in, SEXP k_in, SEXP M_, SEXP p_, SEXP phi_,
                                   SEXP N_, SEXP n_, SEXP ds_, SEXP Ntr_, SEXP ntr_, SEXP dstr_,
                                   SEXP rho_, SEXP v_, SEXP names_) {
  if (!Rf_isMatrix(M_) || TYPEOF(M_) != REALSXP)
    Rf_error("tarvex_heldout_add: M must be a double matrix");
  const int S = Rf_nrows(M_), T = Rf_ncols(M_);
  SEXP cells[] = {p_, N_, n_, ds_, Ntr_, ntr_, dstr_};
  for (SEXP x : cells)
    if (!is_double_matrix(x, S, T))
      Rf_error("tarvex_heldout_add: p, the counts and the depth multipliers must be S x T double matrices");
  if (TYPEOF(phi_) != REALSXP || Rf_xlength(phi_) != T)
    Rf_error("tarvex_heldout_add: phi must be one double per sample");
  if (TYPEOF(rho_) != REALSXP || TYPEOF(v_) != REALSXP)
    Rf_error("tarvex_heldout_add: the grids must be doubles");
  const int nr = Rf_length(rho_), nv = Rf_length(v_);
  const int J = 2 + nr + nv * (nr + 1);
  if (TYPEOF(names_) != STRSXP || Rf_length(names_) != J)
    Rf_error("tarvex_heldout_add: names must name the %d columns", J);
  const bool first = Rf_isNull(m_in);
  if (!first && (!is_double_matrix(m_in, S, J) || !is_double_matrix(a_in, S, J)))
    Rf_error("tarvex_heldout_add: the running sums must be S x %d double matrices", J);
  if (!first && (TYPEOF(k_in) != INTSXP || Rf_length(k_in) != 1))
    Rf_error("tarvex_heldout_add: k must be one integer");

  const double *M = REAL(M_), *p = REAL(p_), *phi = REAL(phi_);
  const double *N = REAL(N_), *n = REAL(n_), *ds = REAL(ds_);
  const double *Ntr = REAL(Ntr_), *ntr = REAL(ntr_), *dstr = REAL(dstr_);
  const double *rho = REAL(rho_), *vg = REAL(v_);
  const std::size_t SS = static_cast<std::size_t>(S);

  // This draw's terms, S x J, column-major as the sums.
  double *x = scratch(SS * J);
  // The per-cell rows of one locus: its T binomial terms.
  double *var = scratch(T);
  double *kappa = scratch(nr);
  for (int r = 0; r < nr; ++r) kappa[r] = (1 - rho[r]) / rho[r];

  for (int s = 0; s < S; ++s) {
    long double v_acc = 0.0L, tot_acc = 0.0L, base_acc = 0.0L;
    long double A0_acc = 0.0L, B0_acc = 0.0L, Ns_acc = 0.0L, Ls_acc = 0.0L;
    for (int t = 0; t < T; ++t) {
      const std::size_t i = s + SS * t;
      const double mp = M[i] * phi[t];
      const double lambda = (0.5 * mp) * ds[i];
      const double lambda_tr = (0.5 * mp) * dstr[i];
      var[t] = Rf_dbinom(n[i], N[i], p[i], 1);
      const double tot = Rf_dpois(N[i], lambda, 1);
      v_acc += var[t];
      tot_acc += tot;
      base_acc += tot + lambda;
      A0_acc += Ntr[i];
      B0_acc += lambda_tr;
      Ns_acc += N[i];
      Ls_acc += lambda;
    }
    const double v = static_cast<double>(v_acc);
    x[s] = static_cast<double>(tot_acc) + v;
    x[s + SS] = v;
    // The allele terms at every rho, each summed over the samples.
    for (int r = 0; r < nr; ++r) {
      long double acc = 0.0L;
      for (int t = 0; t < T; ++t) {
        const std::size_t i = s + SS * t;
        const double a = kappa[r] * p[i] + ntr[i];
        const double b = kappa[r] * (1 - p[i]) + (Ntr[i] - ntr[i]);
        double cell;
        if (a == 0 || b == 0 || rho[r] == 0) {
          cell = var[t];
        } else {
          cell = (Rf_lchoose(N[i], n[i]) + Rf_lbeta(a + n[i], b + (N[i] - n[i]))) - Rf_lbeta(a, b);
        }
        acc += cell;
      }
      x[s + SS * (2 + r)] = static_cast<double>(acc);
    }
    // The depth term at every v, with the allele terms (rho 0 first).
    const double base = static_cast<double>(base_acc);
    const double A0 = static_cast<double>(A0_acc), B0 = static_cast<double>(B0_acc);
    const double Ns = static_cast<double>(Ns_acc), Ls = static_cast<double>(Ls_acc);
    for (int j = 0; j < nv; ++j) {
      const double al = 1 / vg[j];
      const double A = al + A0;
      const double B = al + B0;
      const double dp = ((base + (Rf_lgammafn(A + Ns) - Rf_lgammafn(A))) + A * r_log(B)) -
                        (A + Ns) * r_log(B + Ls);
      for (int r = 0; r <= nr; ++r) {
        const double od = r == 0 ? v : x[s + SS * (1 + r)];
        x[s + SS * (2 + nr + j * (nr + 1) + r)] = dp + od;
      }
    }
  }

  SEXP out = PROTECT(Rf_allocVector(VECSXP, 3));
  SEXP out_names = PROTECT(Rf_allocVector(STRSXP, 3));
  SET_STRING_ELT(out_names, 0, Rf_mkChar("m"));
  SET_STRING_ELT(out_names, 1, Rf_mkChar("a"));
  SET_STRING_ELT(out_names, 2, Rf_mkChar("k"));
  Rf_setAttrib(out, R_NamesSymbol, out_names);
  SEXP m_out = PROTECT(Rf_allocMatrix(REALSXP, S, J));
  SEXP a_out = PROTECT(Rf_allocMatrix(REALSXP, S, J));
  double *mo = REAL(m_out), *ao = REAL(a_out);
  const std::size_t cells_out = SS * J;
  if (first) {
    for (std::size_t i = 0; i < cells_out; ++i) {
      mo[i] = x[i];
      ao[i] = 1;
    }
    SEXP dn = PROTECT(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(dn, 1, names_);
    Rf_setAttrib(m_out, R_DimNamesSymbol, dn);
    Rf_setAttrib(a_out, R_DimNamesSymbol, dn);
    UNPROTECT(1);
  } else {
    const double *mi = REAL(m_in), *ai = REAL(a_in);
    for (std::size_t i = 0; i < cells_out; ++i) {
      if (x[i] > mi[i]) {
        ao[i] = ai[i] * std::exp(mi[i] - x[i]) + 1;
        mo[i] = x[i];
      } else {
        ao[i] = ai[i] + std::exp(x[i] - mi[i]);
        mo[i] = mi[i];
      }
    }
    Rf_setAttrib(m_out, R_DimNamesSymbol, Rf_getAttrib(m_in, R_DimNamesSymbol));
    Rf_setAttrib(a_out, R_DimNamesSymbol, Rf_getAttrib(a_in, R_DimNamesSymbol));
  }
  SET_VECTOR_ELT(out, 0, m_out);
  SET_VECTOR_ELT(out, 1, a_out);
  SET_VECTOR_ELT(out, 2, Rf_ScalarInteger(first ? 1 : INTEGER(k_in)[0] + 1));
  UNPROTECT(4);
  return out;
}
