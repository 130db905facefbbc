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
// warn, and a warning may be an error (options(warn = 2)), so the frames
// that call them keep nothing that needs a destructor: every array is R's
// (the outputs, and R_alloc scratch that R frees after the call).  Most of
// the work is the beta functions of the allele terms, 2 per cell and rho;
// where both arguments of R's lbeta are at least 10, it takes its branch
// for large arguments, which is plain arithmetic on the C library's log
// and log1p (transcribed below as lbeta_large(), the same operations in
// the same order; the suite checks it against lbeta()), and so does its
// lgamma for arguments above 10.  A team of threads forms those loci's
// allele terms, the log-gamma parts of their depth terms and the running
// sums' updates, in blocks of loci; the calling thread then forms
// everything that calls R, with no thread alive.  Which thread forms a
// value never changes it.  Every call first checks the transcriptions
// against R's functions on arguments across their branches; where they
// differ (a build of R that fuses multiply-adds), or with
// TARVEX_SCORE_THREADS=0 in the environment, R's functions form every
// value on the calling thread.
#include "model/fp_setup.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "model/exact_vector_support.h"
#include "model/host_api.h"
#include "model/native_guard.h"
#include "sampler/worker_team.h"

#include <Rinternals.h>

namespace tarvex {

namespace {

// R's one-argument log().
double r_log(double x) { return x > 0 ? std::log(x) : x == 0 ? R_NegInf : R_NaN; }

// The correction term of Stirling's formula for log Gamma(x), x >= 10, as
// R's lbeta forms it: a Chebyshev series of 5 terms in (10 / x)^2 below
// 94906265.62425156, 1 / (12 x) above.
const double kStirlingSeries[5] = {
    +.1666389480451863247205729650822e+0, -.1384948176067563840732986059135e-4,
    +.9810825646924729426157171547487e-8, -.1809129475572494194263306266719e-10,
    +.6221098041892605227126015543416e-13};

double chebyshev(double x, const double *a, int n) {
  double b0 = 0, b1 = 0, b2 = 0;
  const double twox = x * 2;
  for (int i = 1; i <= n; ++i) {
    b2 = b1;
    b1 = b0;
    b0 = twox * b1 - b2 + a[n - i];
  }
  return (b0 - b2) * 0.5;
}

double stirling_correction(double x) {
  if (x < 94906265.62425156) {
    const double tmp = 10 / x;
    return chebyshev(tmp * tmp * 2 - 1, kStirlingSeries, 5) / x;
  }
  return 1 / (x * 12);
}

// lbeta(a, b) for finite a, b >= 10, R's branch for large arguments.
double lbeta_large(double a, double b) {
  const double p = std::min(a, b), q = std::max(a, b);
  const double corr = stirling_correction(p) + stirling_correction(q) - stirling_correction(p + q);
  return std::log(q) * -0.5 + 0.918938533204672741780329736406 + corr +
         (p - 0.5) * std::log(p / (p + q)) + q * std::log1p(-p / (p + q));
}

// lgamma(x) for 10 < x <= 2.5327372760800758e305, R's branch for large
// arguments.
double lgamma_large(double x) {
  if (x > 1e17) return x * (std::log(x) - 1.);
  if (x > 4934720.) return 0.918938533204672741780329736406 + (x - 0.5) * std::log(x) - x;
  return 0.918938533204672741780329736406 + (x - 0.5) * std::log(x) - x + stirling_correction(x);
}

bool large(double x) { return x >= 10 && x <= 1.7976931348623157e308; }
bool large_lgamma(double x) { return x > 10 && x <= 2.5327372760800758e305; }

// Where the allele term of a cell takes lbeta_large for both of its beta
// functions: rho is not 0 (no point mass then: a and b are at least 10)
// and both of R's lbeta calls take the branch for large arguments (their
// smaller arguments are at least those of lbeta(a, b)).
bool large_cell(double a, double b, double n, double m, double rho) {
  return rho != 0 && large(a) && large(b) && large(a + n) && large(b + m);
}

struct Cells {
  int S, T, nr, nv, J;
  const double *p, *N, *n, *Ntr, *ntr, *lch, *rho, *kappa;
  const double *M, *phi, *ds, *dstr, *vg;
  double *x;            // S x J, the draw's terms (the new m)
  unsigned char *done;  // S x nr: 1 where x holds the allele sum
  // 1 where the depth terms' parts at every v are in x (see locus_block).
  unsigned char *depth_done;
  int block;
  // The running sums' update.
  const double *m_in, *a_in;
  double *a_out;
};

// One block of loci: the allele sums of the loci whose cells are all
// large, and the parts of the depth terms at every v where their
// arguments are large, G = lgamma(A + Ns) - lgamma(A), H = A log(B) and
// K = (A + Ns) log(B + Ls), kept in x's first three columns of "od_all"
// at that v (the calling thread forms the term ((base + G) + H) - K and
// then writes those columns).
void locus_block(void *context, int task) {
  Cells &c = *static_cast<Cells *>(context);
  const std::size_t SS = c.S;
  const int from = task * c.block, to = std::min(c.S, from + c.block);
  for (int s = from; s < to; ++s) {
    for (int r = 0; r < c.nr; ++r) {
      long double acc = 0.0L;
      bool ok = true;
      for (int t = 0; t < c.T && ok; ++t) {
        const std::size_t i = s + SS * t;
        const double a = c.kappa[r] * c.p[i] + c.ntr[i];
        const double b = c.kappa[r] * (1 - c.p[i]) + (c.Ntr[i] - c.ntr[i]);
        const double m = c.N[i] - c.n[i];
        if (!large_cell(a, b, c.n[i], m, c.rho[r])) {
          ok = false;
          break;
        }
        acc += (c.lch[i] + lbeta_large(a + c.n[i], b + m)) - lbeta_large(a, b);
      }
      if (ok) c.x[s + SS * (2 + r)] = static_cast<double>(acc);
      c.done[s + SS * r] = ok ? 1 : 0;
    }
    long double A0_acc = 0.0L, B0_acc = 0.0L, Ns_acc = 0.0L, Ls_acc = 0.0L;
    for (int t = 0; t < c.T; ++t) {
      const std::size_t i = s + SS * t;
      const double mp = c.M[i] * c.phi[t];
      A0_acc += c.Ntr[i];
      B0_acc += (0.5 * mp) * c.dstr[i];
      Ns_acc += c.N[i];
      Ls_acc += (0.5 * mp) * c.ds[i];
    }
    const double A0 = static_cast<double>(A0_acc), B0 = static_cast<double>(B0_acc);
    const double Ns = static_cast<double>(Ns_acc), Ls = static_cast<double>(Ls_acc);
    bool ok = true;
    for (int j = 0; j < c.nv && ok; ++j) {
      const double al = 1 / c.vg[j];
      const double A = al + A0, B = al + B0;
      ok = large_lgamma(A) && large_lgamma(A + Ns) && B > 0 && B + Ls > 0 &&
           std::isfinite(B) && std::isfinite(B + Ls);
      if (!ok) break;
      double *col = c.x + s + SS * (2 + c.nr + j * (c.nr + 1));
      col[0] = lgamma_large(A + Ns) - lgamma_large(A);
      col[SS] = A * std::log(B);
      col[2 * SS] = (A + Ns) * std::log(B + Ls);
    }
    c.depth_done[s] = ok && c.nr >= 2 ? 1 : 0;
  }
}

// The running sums' update on the entries of one block of loci.
void update_block(void *context, int task) {
  Cells &c = *static_cast<Cells *>(context);
  const std::size_t SS = c.S;
  const int from = task * c.block, to = std::min(c.S, from + c.block);
  for (int j = 0; j < c.J; ++j)
    for (int s = from; s < to; ++s) {
      const std::size_t i = s + SS * j;
      const double x = c.x[i], m = c.m_in[i];
      if (x > m) {
        c.a_out[i] = c.a_in[i] * std::exp(m - x) + 1;
      } else {
        c.a_out[i] = c.a_in[i] + std::exp(x - m);
        c.x[i] = m;
      }
    }
}

// Runs fn over the blocks of c on `threads` threads (fewer on few loci);
// false when a block failed.
bool run_blocks(Cells &c, int threads, WorkerTeam::TaskFn fn) {
  return run_guarded([&] {
    const int n_threads = std::max(1, std::min(threads, c.S / 2048 + 1));
    WorkerTeam team(n_threads);
    const int parts = team.size() * 4;
    c.block = std::max(1, (c.S + parts - 1) / parts);
    const int n_blocks = (c.S + c.block - 1) / c.block;
    if (!team.run(n_blocks, fn, &c)) throw 0;
  });
}

// Whether the transcriptions give R's own values on this build of R, on
// arguments across their branches (on an architecture where R's build
// fuses multiply-adds they would not): checked at every call, on the
// calling thread; when they differ, every value comes from R's functions.
bool branches_match() {
  double x = 10;
  for (int k = 0; k < 48; ++k) {
    const double y = 10 + 37.25 * k + (k % 5) * 1e7;
    if (lbeta_large(x, y) != Rf_lbeta(x, y)) return false;
    if (x > 10 && x <= 2.5327372760800758e305 && lgamma_large(x) != Rf_lgammafn(x)) return false;
    x = x * 2.3 + 0.7;
  }
  const double edges[] = {10.5, 4934720., 4934720.5, 94906265.62425156, 94906266., 1e17, 1.5e17};
  for (double e : edges)
    if (lgamma_large(e) != Rf_lgammafn(e) || lbeta_large(e, 10.25) != Rf_lbeta(e, 10.25))
      return false;
  return true;
}

// A double array of n values from the call's scratch.
double *scratch(std::size_t n) {
  return reinterpret_cast<double *>(R_alloc(n == 0 ? 1 : n, sizeof(double)));
}

bool is_double_matrix(SEXP x, int S, int T) {
  return TYPEOF(x) == REALSXP && Rf_isMatrix(x) && Rf_nrows(x) == S && Rf_ncols(x) == T;
}

}  // namespace

}  // namespace tarvex

// tarvex_heldout_add(m, a, k, M, p, phi, N, n, ds, Ntr, ntr, dstr, lch,
// rho, v, names, threads) -> list(m, a, k): m, a the running sums (S x J
// double matrices, J = 2 + nr + nv (nr + 1)) or NULL before the first
// draw, k their number of draws; M, p and the counts and depth multipliers
// S x T doubles; phi T doubles; lch NULL or lchoose(N, n) (S x T, what the
// R layer keeps for a chain's held-out counts); rho and v the grids; names
// the J column names (the first draw's sums take them); threads the
// threads to use.
extern "C" SEXP tarvex_heldout_add(SEXP m_in, SEXP a_in, SEXP k_in, SEXP M_, SEXP p_, SEXP phi_,
                                   SEXP N_, SEXP n_, SEXP ds_, SEXP Ntr_, SEXP ntr_, SEXP dstr_,
                                   SEXP lch_, SEXP rho_, SEXP v_, SEXP names_, SEXP threads_) {
  using tarvex::r_log;
  using tarvex::scratch;
  using tarvex::is_double_matrix;
  if (!Rf_isMatrix(M_) || TYPEOF(M_) != REALSXP)
    Rf_error("tarvex_heldout_add: M must be a double matrix");
  const int S = Rf_nrows(M_), T = Rf_ncols(M_);
  SEXP cells[] = {p_, N_, n_, ds_, Ntr_, ntr_, dstr_};
  for (SEXP x : cells)
    if (!is_double_matrix(x, S, T))
      Rf_error("tarvex_heldout_add: p, the counts and the depth multipliers must be S x T double matrices");
  if (!Rf_isNull(lch_) && !is_double_matrix(lch_, S, T))
    Rf_error("tarvex_heldout_add: lch must be NULL or an S x T double matrix");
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
  const int threads = Rf_asInteger(threads_);
  if (threads == NA_INTEGER || threads < 1)
    Rf_error("tarvex_heldout_add: threads must be a whole number of at least 1");

  const double *M = REAL(M_), *p = REAL(p_), *phi = REAL(phi_);
  const double *N = REAL(N_), *n = REAL(n_), *ds = REAL(ds_);
  const double *Ntr = REAL(Ntr_), *ntr = REAL(ntr_), *dstr = REAL(dstr_);
  const double *rho = REAL(rho_), *vg = REAL(v_);
  const std::size_t SS = static_cast<std::size_t>(S);

  const char *out_names[] = {"m", "a", "k", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, out_names));
  SEXP m_out = PROTECT(Rf_allocMatrix(REALSXP, S, J));
  SEXP a_out = PROTECT(Rf_allocMatrix(REALSXP, S, J));
  SET_VECTOR_ELT(out, 0, m_out);
  SET_VECTOR_ELT(out, 1, a_out);
  SET_VECTOR_ELT(out, 2, Rf_ScalarInteger(first ? 1 : INTEGER(k_in)[0] + 1));
  // The draw's terms go into m_out, which the update then turns into the
  // running maximum.
  double *x = REAL(m_out);

  const double *lch = nullptr;
  if (Rf_isNull(lch_)) {
    double *own = scratch(SS * T);
    for (std::size_t i = 0; i < SS * T; ++i) own[i] = Rf_lchoose(N[i], n[i]);
    lch = own;
  } else {
    lch = REAL(lch_);
  }
  double *kappa = scratch(nr);
  for (int r = 0; r < nr; ++r) kappa[r] = (1 - rho[r]) / rho[r];
  unsigned char *done = reinterpret_cast<unsigned char *>(R_alloc(SS * nr + 1, 1));
  std::fill(done, done + SS * nr, static_cast<unsigned char>(0));
  unsigned char *depth_done = reinterpret_cast<unsigned char *>(R_alloc(SS + 1, 1));
  std::fill(depth_done, depth_done + SS, static_cast<unsigned char>(0));

  tarvex::Cells c;
  c.S = S, c.T = T, c.nr = nr, c.nv = nv, c.J = J;
  c.p = p, c.N = N, c.n = n, c.Ntr = Ntr, c.ntr = ntr, c.lch = lch, c.rho = rho, c.kappa = kappa;
  c.M = M, c.phi = phi, c.ds = ds, c.dstr = dstr, c.vg = vg;
  c.x = x, c.done = done, c.depth_done = depth_done, c.block = 1;
  c.m_in = first ? nullptr : REAL(m_in);
  c.a_in = first ? nullptr : REAL(a_in);
  c.a_out = REAL(a_out);
  // What the threads form (locus_block); a failed team, or transcriptions
  // that are not R's own here, leave it all to the calling thread.
  const bool transcribed =
      !tarvex::exact_vector::switched_off("TARVEX_SCORE_THREADS") && tarvex::branches_match();
  if (S > 0 && (!transcribed || !tarvex::run_blocks(c, threads, &tarvex::locus_block))) {
    std::fill(done, done + SS * nr, static_cast<unsigned char>(0));
    std::fill(depth_done, depth_done + SS, static_cast<unsigned char>(0));
  }

  double *var = scratch(T);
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
    // The allele sums that the threads left: a cell with a point mass or
    // a small argument.
    for (int r = 0; r < nr; ++r) {
      if (done[s + SS * r]) continue;
      long double acc = 0.0L;
      for (int t = 0; t < T; ++t) {
        const std::size_t i = s + SS * t;
        const double a = kappa[r] * p[i] + ntr[i];
        const double b = kappa[r] * (1 - p[i]) + (Ntr[i] - ntr[i]);
        const double m = N[i] - n[i];
        double cell;
        if (a == 0 || b == 0 || rho[r] == 0) {
          cell = var[t];
        } else if (transcribed && tarvex::large_cell(a, b, n[i], m, rho[r])) {
          cell = (lch[i] + tarvex::lbeta_large(a + n[i], b + m)) - tarvex::lbeta_large(a, b);
        } else {
          cell = (lch[i] + Rf_lbeta(a + n[i], b + m)) - Rf_lbeta(a, b);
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
      double *col = x + s + SS * (2 + nr + j * (nr + 1));
      double dp;
      if (depth_done[s]) {
        dp = ((base + col[0]) + col[SS]) - col[2 * SS];
      } else {
        const double al = 1 / vg[j];
        const double A = al + A0;
        const double B = al + B0;
        dp = ((base + (Rf_lgammafn(A + Ns) - Rf_lgammafn(A))) + A * r_log(B)) -
             (A + Ns) * r_log(B + Ls);
      }
      for (int r = 0; r <= nr; ++r) {
        const double od = r == 0 ? v : x[s + SS * (1 + r)];
        x[s + SS * (2 + nr + j * (nr + 1) + r)] = dp + od;
      }
    }
  }

  const std::size_t entries = SS * J;
  double *ao = REAL(a_out);
  if (first) {
    for (std::size_t i = 0; i < entries; ++i) ao[i] = 1;
    SEXP dn = PROTECT(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(dn, 1, names_);
    Rf_setAttrib(m_out, R_DimNamesSymbol, dn);
    Rf_setAttrib(a_out, R_DimNamesSymbol, dn);
    UNPROTECT(1);
  } else {
    if (S > 0 && !tarvex::run_blocks(c, threads, &tarvex::update_block)) {
      UNPROTECT(3);
      tarvex::stop_scratch_failure();
    }
    Rf_setAttrib(m_out, R_DimNamesSymbol, Rf_getAttrib(m_in, R_DimNamesSymbol));
    Rf_setAttrib(a_out, R_DimNamesSymbol, Rf_getAttrib(a_in, R_DimNamesSymbol));
  }
  UNPROTECT(3);
  return out;
}

// tarvex_large_branches(x, y) -> list(lbeta, lgamma): the transcriptions of
// R's branches for large arguments, lbeta_large(x, y) where x and y are
// finite and at least 10 and lgamma_large(x) where 10 < x <= 2.53e305, NA
// elsewhere, for the checks against R's lbeta() and lgamma().
extern "C" SEXP tarvex_large_branches(SEXP x_, SEXP y_) {
  if (TYPEOF(x_) != REALSXP || TYPEOF(y_) != REALSXP || Rf_xlength(x_) != Rf_xlength(y_))
    Rf_error("tarvex_large_branches: x and y must be doubles of one length");
  const R_xlen_t len = Rf_xlength(x_);
  const char *names[] = {"lbeta", "lgamma", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(out, 0, Rf_allocVector(REALSXP, len));
  SET_VECTOR_ELT(out, 1, Rf_allocVector(REALSXP, len));
  const double *x = REAL(x_), *y = REAL(y_);
  double *lb = REAL(VECTOR_ELT(out, 0)), *lg = REAL(VECTOR_ELT(out, 1));
  for (R_xlen_t i = 0; i < len; ++i) {
    lb[i] = tarvex::large(x[i]) && tarvex::large(y[i]) ? tarvex::lbeta_large(x[i], y[i]) : NA_REAL;
    lg[i] = tarvex::large_lgamma(x[i]) ? tarvex::lgamma_large(x[i]) : NA_REAL;
  }
  UNPROTECT(1);
  return out;
}
