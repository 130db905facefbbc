/*
 * shim.c: test-only .C wrappers for the library's by-value routines.
 *
 * R's .C passes every argument by address, while the routines that the
 * library calls itself take dimensions and scalars by value.  Each wrapper
 * here takes addresses and forwards the values.  The shim is compiled by the
 * tests and linked against the installed tarvex shared object; it is not
 * part of the package.  The prototypes are restated here on purpose: the
 * shim is a C client of the documented interface, as any other would be.
 */
#include <stdio.h>

double myabs(double x);
double mymax(double a, double b);
double mymin(double a, double b);
void fn_theta_to_w_M_p_1(const double *theta, double p0, const double *L,
                         const double *Z, int t, int T, int S, int C,
                         double *w_row, double *M_col, double *p_col);
void fn_theta_to_w(const double *theta, int T, int C, double *w);
void fn_w_to_M_p(double p0, const double *L, const double *Z, int T, int S,
                 int C, const double *w, double *M, double *p);
void fn_w_to_p(double p0, const double *Z, int T, int S, int C,
               const double *w, const double *M, double *p);

void shim_myabs(double *x, double *out) { *out = myabs(*x); }
void shim_mymax(double *a, double *b, double *out) { *out = mymax(*a, *b); }
void shim_mymin(double *a, double *b, double *out) { *out = mymin(*a, *b); }

void shim_fn_theta_to_w_M_p_1(double *theta, double *p0, double *L, double *Z,
                              int *t, int *T, int *S, int *C, double *w_row,
                              double *M_col, double *p_col) {
  fn_theta_to_w_M_p_1(theta, *p0, L, Z, *t, *T, *S, *C, w_row, M_col, p_col);
}
void shim_fn_theta_to_w(double *theta, int *T, int *C, double *w) {
  fn_theta_to_w(theta, *T, *C, w);
}
void shim_fn_w_to_M_p(double *p0, double *L, double *Z, int *T, int *S, int *C,
                      double *w, double *M, double *p) {
  fn_w_to_M_p(*p0, L, Z, *T, *S, *C, w, M, p);
}
void shim_fn_w_to_p(double *p0, double *Z, int *T, int *S, int *C, double *w,
                    double *M, double *p) {
  fn_w_to_p(*p0, Z, *T, *S, *C, w, M, p);
}
