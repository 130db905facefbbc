// chain_entry_points.cpp: fn_CNV_MCMC_1, fn_CNV_MCMC_2 and their
// held-generator twins.
//
// All four run n_iter sweeps (none when n_iter <= 0) over the caller's
// arrays in place; a later call continues the chain from the arrays the
// earlier one left.  The _2 forms then write the log-likelihood of the
// held-out counts under the final state to loglik_test (also when no sweep
// ran); the held-out arrays never enter the sweeps, and argument 30 is not
// read.
//
// fn_CNV_MCMC_1 and fn_CNV_MCMC_2 bracket every draw with GetRNGstate and
// PutRNGstate.  The _held forms read the generator state once before the
// first sweep and write it back once after the last; the draws are the same
// draws, so they leave every array and .Random.seed identical.
#include "model/fp_setup.h"

#include "tarvex.h"
#include "model/draw_source.h"
#include "model/native_guard.h"
#include "sampler/sweep.h"

namespace {

tarvex::ChainState chain_state(double *pi_a, double *pi_b, double *pi_dir,
                               int *Q, double *phi_a, double *phi_b,
                               double *theta_a0, double *theta_a, double *p0_a,
                               double *p0_b, int *C, double *pi, double *phi,
                               double *L, double *Z, double *L_count,
                               double *p0, double *theta, double *w, double *M,
                               double *p, int *S, int *T, double *n, double *N,
                               double *N_sum, double *depth_scale) {
  return {*pi_a, *pi_b, pi_dir, *Q, *phi_a, *phi_b, *theta_a0, *theta_a,
          *p0_a, *p0_b, *C,     pi,  phi,    L,      Z,         L_count,
          p0,    theta, w,      M,   p,      *S,     *T,        n,
          N,     N_sum, depth_scale};
}

template <class Draws>
void run_sweeps(const tarvex::ChainState &state, int n_iter) {
  Draws draws;
  for (int i = 0; i < n_iter; ++i) tarvex::run_sweep(draws, state);
}

// Runs the sweeps with the given draw source; reports a failed scratch
// allocation through R's error exit once everything has unwound.  A held
// generator is only made when there is a sweep to run, so that a call with
// no sweeps never touches .Random.seed.
template <class Draws>
void run_chain(const tarvex::ChainState &state, int n_iter) {
  if (n_iter <= 0) return;
  if (!tarvex::run_guarded([&] { run_sweeps<Draws>(state, n_iter); }))
    tarvex::stop_scratch_failure();
}

}  // namespace

#define TARVEX_CHAIN_PARAMS                                                   \
  double *pi_a, double *pi_b, double *pi_dir, int *Q, double *phi_a,          \
      double *phi_b, double *theta_a0, double *theta_a, double *p0_a,         \
      double *p0_b, int *C, double *pi, double *phi, double *L, double *Z,    \
      double *L_count, double *p0, double *theta, double *w, double *M,       \
      double *p, int *S, int *T, double *n, double *N, double *N_sum,         \
      double *depth_scale
#define TARVEX_CHAIN_ARGS                                                     \
  pi_a, pi_b, pi_dir, Q, phi_a, phi_b, theta_a0, theta_a, p0_a, p0_b, C, pi,  \
      phi, L, Z, L_count, p0, theta, w, M, p, S, T, n, N, N_sum, depth_scale

extern "C" void fn_CNV_MCMC_1(TARVEX_CHAIN_PARAMS, int *n_iter) {
  run_chain<tarvex::PerDrawBracket>(chain_state(TARVEX_CHAIN_ARGS), *n_iter);
}

extern "C" void fn_CNV_MCMC_1_held(TARVEX_CHAIN_PARAMS, int *n_iter) {
  run_chain<tarvex::HeldGenerator>(chain_state(TARVEX_CHAIN_ARGS), *n_iter);
}

extern "C" void fn_CNV_MCMC_2(TARVEX_CHAIN_PARAMS, double *n_test,
                              double *N_test, void * /*reserved*/,
                              double *depth_scale_test, double *loglik_test,
                              int *n_iter) {
  run_chain<tarvex::PerDrawBracket>(chain_state(TARVEX_CHAIN_ARGS), *n_iter);
  *loglik_test = fn_eval_like(n_test, N_test, depth_scale_test, p, phi, M, *T, *S);
}

extern "C" void fn_CNV_MCMC_2_held(TARVEX_CHAIN_PARAMS, double *n_test,
                                   double *N_test, void * /*reserved*/,
                                   double *depth_scale_test,
                                   double *loglik_test, int *n_iter) {
  run_chain<tarvex::HeldGenerator>(chain_state(TARVEX_CHAIN_ARGS), *n_iter);
  *loglik_test = fn_eval_like(n_test, N_test, depth_scale_test, p, phi, M, *T, *S);
}
