/*
 * sweep_probe.c: the C side of the speed report (bench/sweep.R).
 *
 * Compiled by the report at run time with R CMD SHLIB and linked against
 * the installed tarvex shared object.  Two kinds of routine:
 *
 *   - unit-cost loops: the price of one host RNG bracket (GetRNGstate, one
 *     unif_rand, PutRNGstate), of one unif_rand without a bracket, and of
 *     one C-library log and exp, each timed over many repetitions with a
 *     monotonic clock;
 *   - the chain entry points timed in C around the native call.
 *
 * The report runs a sweep one step at a time through the forwarders of
 * the tests' shim (tests/testthat/shim/shim.c), and reads the state between
 * steps (that is where the draw and logarithm counts come from).
 *
 * Not part of the package.
 */
#include <math.h>
#include <time.h>

#include <R.h>
#include <R_ext/Random.h>

#include "tarvex.h"

static double clock_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec * 1e9 + (double)ts.tv_nsec;
}

/* ---- unit costs: each writes ns per operation and a sink value ---- */

/* One draw inside its own bracket, as the per-draw entry points make it. */
void probe_bracket_cost(int *reps, double *ns_per_op, double *sink) {
  double acc = 0.0;
  const double start = clock_ns();
  for (int i = 0; i < *reps; ++i) {
    GetRNGstate();
    acc += unif_rand();
    PutRNGstate();
  }
  *ns_per_op = (clock_ns() - start) / *reps;
  *sink = acc;
}

/* The same draw with the generator state held across the loop. */
void probe_draw_cost(int *reps, double *ns_per_op, double *sink) {
  double acc = 0.0;
  GetRNGstate();
  const double start = clock_ns();
  for (int i = 0; i < *reps; ++i) acc += unif_rand();
  *ns_per_op = (clock_ns() - start) / *reps;
  PutRNGstate();
  *sink = acc;
}

/* f over a table of arguments (a power of two long), *reps calls; inlined
 * into each probe below, so that f is a direct call there. */
static inline void time_over_table(double (*f)(double), int reps, const double *args,
                                   int n_args, double *ns_per_op, double *sink) {
  double acc = 0.0;
  const int mask = n_args - 1;
  const double start = clock_ns();
  for (int i = 0; i < reps; ++i) acc += f(args[i & mask]);
  *ns_per_op = (clock_ns() - start) / reps;
  *sink = acc;
}

/* log over arguments like those the sampler meets: fractions in (0, 1)
 * and mean copy numbers. */
void probe_log_cost(int *reps, double *args, int *n_args, double *ns_per_op,
                    double *sink) {
  time_over_table(log, *reps, args, *n_args, ns_per_op, sink);
}

/* exp over arguments like those of the categorical draws and the
 * acceptance rules: differences x - max(x) at or below 0. */
void probe_exp_cost(int *reps, double *args, int *n_args, double *ns_per_op,
                    double *sink) {
  time_over_table(exp, *reps, args, *n_args, ns_per_op, sink);
}

/* ---- the chain entry points, timed around the native call alone ---- */

/* held = 0: fn_CNV_MCMC_1 (a bracket around every draw); held = 1:
 * fn_CNV_MCMC_1_held.  Writes the wall-clock time of the call in ns, so
 * that .C's copying of the arguments is not part of it. */
void probe_time_chain(int *held, double *pi_a, double *pi_b, double *pi_dir,
                      int *Q, double *phi_a, double *phi_b, double *theta_a0,
                      double *theta_a, double *p0_a, double *p0_b, int *C,
                      double *pi, double *phi, double *L, double *Z,
                      double *L_count, double *p0, double *theta, double *w,
                      double *M, double *p, int *S, int *T, double *n,
                      double *N, double *N_sum, double *depth_scale,
                      int *n_iter, double *elapsed_ns) {
  const double start = clock_ns();
  if (*held)
    fn_CNV_MCMC_1_held(pi_a, pi_b, pi_dir, Q, phi_a, phi_b, theta_a0, theta_a,
                       p0_a, p0_b, C, pi, phi, L, Z, L_count, p0, theta, w, M,
                       p, S, T, n, N, N_sum, depth_scale, n_iter);
  else
    fn_CNV_MCMC_1(pi_a, pi_b, pi_dir, Q, phi_a, phi_b, theta_a0, theta_a,
                  p0_a, p0_b, C, pi, phi, L, Z, L_count, p0, theta, w, M, p,
                  S, T, n, N, N_sum, depth_scale, n_iter);
  *elapsed_ns = clock_ns() - start;
}
