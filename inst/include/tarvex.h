/*
 * tarvex.h: the exported interface of the tarvex library.
 *
 * Two calling shapes:
 *   - host-callable entry points, for R's .C: every argument by address;
 *   - routines for calls from native code: dimensions, counts and real
 *     scalars by value, arrays by address.
 *
 * Every matrix is a flat array of doubles in column-major order: element
 * (i, j) of a matrix with R rows sits at i + R * j.  Dimensions are 32-bit
 * signed ints.  S loci, T samples, C columns (column 0 is the background,
 * fixed at copy number 2), copy numbers 0..Q.
 *
 * Shapes of the model arrays:
 *   n, N, depth_scale, M, p   S x T
 *   L, Z                      S x C
 *   theta, w                  T x C
 *   pi, L_count               C x (Q + 1)
 *   phi, N_sum                T
 *   pi_dir                    Q (copy numbers 0, 1, 3, ..., Q)
 *
 * No routine validates its arguments; the R layer does.  No routine keeps
 * state between calls.  Every random draw comes from R's generator.
 */
#ifndef TARVEX_H
#define TARVEX_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#else
#include <stdbool.h>
#endif

/* ---- Host-callable entry points (.C): every argument by address ---- */

/* Runs *n_iter sweeps of the sampler over the state, in place. */
void fn_CNV_MCMC_1(double *pi_a, double *pi_b, double *pi_dir, int *Q,
                   double *phi_a, double *phi_b, double *theta_a0,
                   double *theta_a, double *p0_a, double *p0_b, int *C,
                   double *pi, double *phi, double *L, double *Z,
                   double *L_count, double *p0, double *theta, double *w,
                   double *M, double *p, int *S, int *T, double *n, double *N,
                   double *N_sum, double *depth_scale, int *n_iter);

/* The sweeps of fn_CNV_MCMC_1, then the log-likelihood of held-out counts
 * under the final state, written to *loglik_test.  Argument 30 is reserved:
 * accepted and never read. */
void fn_CNV_MCMC_2(double *pi_a, double *pi_b, double *pi_dir, int *Q,
                   double *phi_a, double *phi_b, double *theta_a0,
                   double *theta_a, double *p0_a, double *p0_b, int *C,
                   double *pi, double *phi, double *L, double *Z,
                   double *L_count, double *p0, double *theta, double *w,
                   double *M, double *p, int *S, int *T, double *n, double *N,
                   double *N_sum, double *depth_scale, double *n_test,
                   double *N_test, void *reserved, double *depth_scale_test,
                   double *loglik_test, int *n_iter);

/* The same chains as fn_CNV_MCMC_1 and fn_CNV_MCMC_2, draw for draw and bit
 * for bit, with R's generator state read once at entry and written back
 * once at return instead of around every draw. */
void fn_CNV_MCMC_1_held(double *pi_a, double *pi_b, double *pi_dir, int *Q,
                        double *phi_a, double *phi_b, double *theta_a0,
                        double *theta_a, double *p0_a, double *p0_b, int *C,
                        double *pi, double *phi, double *L, double *Z,
                        double *L_count, double *p0, double *theta, double *w,
                        double *M, double *p, int *S, int *T, double *n,
                        double *N, double *N_sum, double *depth_scale,
                        int *n_iter);
void fn_CNV_MCMC_2_held(double *pi_a, double *pi_b, double *pi_dir, int *Q,
                        double *phi_a, double *phi_b, double *theta_a0,
                        double *theta_a, double *p0_a, double *p0_b, int *C,
                        double *pi, double *phi, double *L, double *Z,
                        double *L_count, double *p0, double *theta, double *w,
                        double *M, double *p, int *S, int *T, double *n,
                        double *N, double *N_sum, double *depth_scale,
                        double *n_test, double *N_test, void *reserved,
                        double *depth_scale_test, double *loglik_test,
                        int *n_iter);

/* The sweeps of fn_CNV_MCMC_1_held on up to *threads threads, in blocks of
 * *block_size loci (0: the library's choice).  Every array and the
 * generator's state end as fn_CNV_MCMC_1_held leaves them, for every number
 * of threads and block size. */
void fn_CNV_MCMC_threaded(double *pi_a, double *pi_b, double *pi_dir, int *Q,
                          double *phi_a, double *phi_b, double *theta_a0,
                          double *theta_a, double *p0_a, double *p0_b, int *C,
                          double *pi, double *phi, double *L, double *Z,
                          double *L_count, double *p0, double *theta,
                          double *w, double *M, double *p, int *S, int *T,
                          double *n, double *N, double *N_sum,
                          double *depth_scale, int *n_iter, int *threads,
                          int *block_size);

/* Unnormalised log posterior of a complete state.  Note: T before S. */
void fn_eval_log_post(double *n, double *N, int *T, int *S, int *C, int *Q,
                      double *pi, double *L_count, double *pi_dir,
                      double *pi_b, double *pi_a, double *L, double *phi_a,
                      double *phi_b, double *phi, double *w_dir, double *w,
                      double *cap, double *cap_a, double *cap_b, double *frac,
                      double *frac_a, double *frac_b, double *M, double *p,
                      double *log_post);

/* *result = log P(X <= *x) for X ~ Beta(*a, *b), from R's pbeta. */
void pbeta_test(double *a, double *b, double *x, double *result);

/* Smallest number of mismatching (locus, subclone) cells between Z2 and Z1
 * over the column matchings listed in perm (n_perm x K, 0-based). */
void fn_sum_Z_1(int *S, int *K, int *n_perm, int *perm, int *Z1, int *Z2,
                double *z_dist);

/* Reads the allelic depths of a VCF file and writes the total and variant
 * read-count matrices as tab-separated integers. */
void export_N_n(char **vcf_path, char **N_path, char **n_path);

/* ---- Routines for native callers: scalars by value ---- */

/* Part of the model core. */
double myabs(double x);
double mymax(double a, double b);
double mymin(double a, double b);

/* Derived quantities: w from theta, M and p from w, L, Z and p0. */
void fn_theta_to_w_M_p_1(const double *theta, double p0, const double *L,
                         const double *Z, int t, int T, int S, int C,
                         double *w_row, double *M_col, double *p_col);
void fn_theta_to_w(const double *theta, int T, int C, double *w);
void fn_w_to_M_p(double p0, const double *L, const double *Z, int T, int S,
                 int C, const double *w, double *M, double *p);
void fn_w_to_p(double p0, const double *Z, int T, int S, int C,
               const double *w, const double *M, double *p);

/* Copy-number and genotype updates. */
void fn_update_Z(int C, int S, int T, int Q, const double *n, const double *N,
                 const double *w, double *Z, double p0, const double *M,
                 double *p, const double *L);
void fn_update_L(int C, int S, int T, int Q, const double *n, const double *N,
                 const double *depth_scale, const double *pi,
                 const double *phi, const double *w, const double *Z,
                 double *L_count, double p0, double *M, double *p, double *L);
void fn_update_multi_Z(int C, int S, int T, const double *n, const double *N,
                       const double *w, double *Z, double p0, const double *M,
                       double *p, const double *L);
void fn_update_multi_L(int C, int S, int T, int Q, const double *n,
                       const double *N, const double *depth_scale,
                       const double *pi, const double *phi, const double *w,
                       const double *Z, double *L_count, double p0, double *M,
                       double *p, double *L);
void fn_update_L_Z(int C, int S, int T, int Q, const double *n,
                   const double *N, const double *depth_scale,
                   const double *pi, const double *phi, const double *w,
                   double *Z, double *L_count, double p0, double *M,
                   double *p, double *L);

/* Weight and hyperparameter updates. */
void fn_update_theta_p0(double theta_a0, double theta_a, double p0_a,
                        double p0_b, const double *Z, const double *L,
                        const double *phi, int T, int S, int C,
                        const double *n, const double *N,
                        const double *depth_scale, double *p0, double *theta,
                        double *w, double *p, double *M);
void fn_update_one_theta(double *theta, double *theta_work, int T,
                         int S, int C, int t, int c, double a, double phi_t,
                         double p0, const double *L, const double *Z,
                         double *w, double *M, double *p, const double *N,
                         const double *n, const double *depth_scale);
void fn_update_multi_theta_p0(double theta_a0, double unused, double p0_a,
                              double p0_b, const double *Z, const double *L,
                              const double *phi, int T, int S, int C,
                              const double *n, const double *N,
                              const double *depth_scale, double *p0,
                              double *theta, double *w, double *p, double *M);
void fn_update_one_sample_theta(double *theta, double *theta_work,
                                int T, int S, int C, int t, double a,
                                double phi_t, double p0, const double *L,
                                const double *Z, double *w, double *M,
                                double *p, const double *N, const double *n,
                                const double *depth_scale);
void fn_update_pi(double pi_a, double pi_b, const double *pi_dir, int Q, int C,
                  int S, const double *L_count, double *pi);
void fn_update_phi(int S, int T, double phi_a, double phi_b, const double *M,
                   const double *N_sum, const double *depth_scale,
                   double *phi);

/* Log-likelihood of held-out counts under M, p and phi; never NaN. */
double fn_eval_like(const double *n, const double *N,
                    const double *depth_scale, const double *p,
                    const double *phi, const double *M, int T, int S);

/* Reads one line (at most 49999 characters) into a 50000-byte buffer.
 * Returns true at end of input, with an empty buffer. */
bool readNextLine(char *line, FILE *stream);

#ifdef __cplusplus
}
#endif

#endif /* TARVEX_H */
