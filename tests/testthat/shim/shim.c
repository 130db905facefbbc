/*
 * shim.c: .C wrappers for the library's by-value routines, for the tests
 * and the benchmarks.
 *
 * R's .C passes every argument by address, while the routines that the
 * library calls itself take dimensions and scalars by value.  Each wrapper
 * here takes addresses and forwards the values.  The shim is a C client of
 * the installed interface: it includes the header that the package installs
 * (system.file("include", package = "tarvex")) and is linked against the
 * installed tarvex shared object; it is not part of the package.  The tests
 * build it in helper-shim.R, the sweep report in bench/sweep.R.
 */
#include <stdio.h>
#include <R.h>

#include "tarvex.h"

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

void shim_fn_update_Z(int *C, int *S, int *T, int *Q, double *n, double *N,
                      double *w, double *Z, double *p0, double *M, double *p,
                      double *L) {
  fn_update_Z(*C, *S, *T, *Q, n, N, w, Z, *p0, M, p, L);
}
void shim_fn_update_L(int *C, int *S, int *T, int *Q, double *n, double *N,
                      double *depth_scale, double *pi, double *phi, double *w,
                      double *Z, double *L_count, double *p0, double *M,
                      double *p, double *L) {
  fn_update_L(*C, *S, *T, *Q, n, N, depth_scale, pi, phi, w, Z, L_count, *p0,
              M, p, L);
}
void shim_fn_update_multi_Z(int *C, int *S, int *T, double *n, double *N,
                            double *w, double *Z, double *p0, double *M,
                            double *p, double *L) {
  fn_update_multi_Z(*C, *S, *T, n, N, w, Z, *p0, M, p, L);
}
void shim_fn_update_multi_L(int *C, int *S, int *T, int *Q, double *n,
                            double *N, double *depth_scale, double *pi,
                            double *phi, double *w, double *Z, double *L_count,
                            double *p0, double *M, double *p, double *L) {
  fn_update_multi_L(*C, *S, *T, *Q, n, N, depth_scale, pi, phi, w, Z, L_count,
                    *p0, M, p, L);
}
void shim_fn_update_L_Z(int *C, int *S, int *T, int *Q, double *n, double *N,
                        double *depth_scale, double *pi, double *phi,
                        double *w, double *Z, double *L_count, double *p0,
                        double *M, double *p, double *L) {
  fn_update_L_Z(*C, *S, *T, *Q, n, N, depth_scale, pi, phi, w, Z, L_count,
                *p0, M, p, L);
}

void shim_fn_update_theta_p0(double *theta_a0, double *theta_a, double *p0_a,
                             double *p0_b, double *Z, double *L, double *phi,
                             int *T, int *S, int *C, double *n, double *N,
                             double *depth_scale, double *p0, double *theta,
                             double *w, double *p, double *M) {
  fn_update_theta_p0(*theta_a0, *theta_a, *p0_a, *p0_b, Z, L, phi, *T, *S, *C,
                     n, N, depth_scale, p0, theta, w, p, M);
}
void shim_fn_update_one_theta(double *theta, double *theta_work, int *T,
                              int *S, int *C, int *t, int *c, double *a,
                              double *phi_t, double *p0, double *L, double *Z,
                              double *w, double *M, double *p, double *N,
                              double *n, double *depth_scale) {
  fn_update_one_theta(theta, theta_work, *T, *S, *C, *t, *c, *a, *phi_t, *p0,
                      L, Z, w, M, p, N, n, depth_scale);
}
void shim_fn_update_multi_theta_p0(double *theta_a0, double *unused,
                                   double *p0_a, double *p0_b, double *Z,
                                   double *L, double *phi, int *T, int *S,
                                   int *C, double *n, double *N,
                                   double *depth_scale, double *p0,
                                   double *theta, double *w, double *p,
                                   double *M) {
  fn_update_multi_theta_p0(*theta_a0, *unused, *p0_a, *p0_b, Z, L, phi, *T,
                           *S, *C, n, N, depth_scale, p0, theta, w, p, M);
}
void shim_fn_update_one_sample_theta(double *theta, double *theta_work, int *T,
                                     int *S, int *C, int *t, double *a,
                                     double *phi_t, double *p0, double *L,
                                     double *Z, double *w, double *M,
                                     double *p, double *N, double *n,
                                     double *depth_scale) {
  fn_update_one_sample_theta(theta, theta_work, *T, *S, *C, *t, *a, *phi_t,
                             *p0, L, Z, w, M, p, N, n, depth_scale);
}
void shim_fn_update_pi(double *pi_a, double *pi_b, double *pi_dir, int *Q,
                       int *C, int *S, double *L_count, double *pi) {
  fn_update_pi(*pi_a, *pi_b, pi_dir, *Q, *C, *S, L_count, pi);
}
void shim_fn_update_phi(int *S, int *T, double *phi_a, double *phi_b,
                        double *M, double *N_sum, double *depth_scale,
                        double *phi) {
  fn_update_phi(*S, *T, *phi_a, *phi_b, M, N_sum, depth_scale, phi);
}
void shim_fn_eval_like(double *n, double *N, double *depth_scale, double *p,
                       double *phi, double *M, int *T, int *S, double *out) {
  *out = fn_eval_like(n, N, depth_scale, p, phi, M, *T, *S);
}

/* Bytes that malloc has handed out and not had back (glibc's mallinfo2).
 * Unlike the resident set size it does not count memory that was freed but
 * kept by the allocator, so it moves only with what is still in use. */
#include <malloc.h>
void shim_heap_in_use(double *bytes) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
  struct mallinfo2 mi = mallinfo2();
  *bytes = (double)mi.uordblks + (double)mi.hblkhd;
#else
  *bytes = -1;
#endif
}
