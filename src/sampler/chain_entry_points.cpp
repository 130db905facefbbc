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
#include "eval/evaluations.h"
#include "model/draw_source.h"
#include "model/model.h"
#include "model/native_guard.h"
#include "sampler/chain_arguments.h"
#include "sampler/sweep.h"

namespace {

struct ChainViews {
  tarvex::Model model;
  tarvex::State state;
};

#define TARVEX_PARAMETER(type, name) type *name,
#define TARVEX_ARGUMENT(type, name) name,

// The views of a chain call's arguments; the trailing int is a placeholder
// that lets the argument list end in a comma.
ChainViews chain_views(TARVEX_CHAIN_ARGUMENTS(TARVEX_PARAMETER) int) {
  ChainViews v;
  tarvex::Model &m = v.model;
  m.S = *S, m.T = *T, m.C = *C, m.Q = *Q;
  m.n = n, m.N = N, m.depth_scale = depth_scale, m.N_sum = N_sum;
  m.pi_a = *pi_a, m.pi_b = *pi_b, m.pi_dir = pi_dir;
  m.phi_a = *phi_a, m.phi_b = *phi_b;
  m.theta_a0 = *theta_a0, m.theta_a = *theta_a;
  m.p0_a = *p0_a, m.p0_b = *p0_b;
  tarvex::State &x = v.state;
  x.pi = pi, x.L_count = L_count, x.phi = phi, x.L = L, x.Z = Z;
  x.theta = theta, x.w = w, x.p0 = p0, x.M = M, x.p = p;
  return v;
}

// Runs the sweeps with the given draw source; reports a failed scratch
// allocation through R's error exit once everything has unwound.  A held
// generator is only made when there is a sweep to run, so that a call with
// no sweeps never touches .Random.seed.
template <class Draws>
void run_chain(ChainViews &v, int n_iter) {
  if (n_iter <= 0) return;
  if (!tarvex::run_guarded([&] {
        Draws draws;
        for (int i = 0; i < n_iter; ++i)
          tarvex::run_sweep(draws, v.model, v.state);
      }))
    tarvex::stop_scratch_failure();
}

// The log-likelihood of the held-out counts under the chain's state.
double heldout_of(const ChainViews &v, const double *n_test,
                  const double *N_test, const double *depth_scale_test) {
  tarvex::Model held = v.model;
  held.n = n_test, held.N = N_test, held.depth_scale = depth_scale_test;
  return tarvex::heldout_loglik(held, v.state);
}

}  // namespace

#define TARVEX_CHAIN_PARAMS TARVEX_CHAIN_ARGUMENTS(TARVEX_PARAMETER)
#define TARVEX_VIEWS chain_views(TARVEX_CHAIN_ARGUMENTS(TARVEX_ARGUMENT) 0)

extern "C" void fn_CNV_MCMC_1(TARVEX_CHAIN_PARAMS int *n_iter) {
  ChainViews v = TARVEX_VIEWS;
  run_chain<tarvex::PerDrawBracket>(v, *n_iter);
}

extern "C" void fn_CNV_MCMC_1_held(TARVEX_CHAIN_PARAMS int *n_iter) {
  ChainViews v = TARVEX_VIEWS;
  run_chain<tarvex::HeldGenerator>(v, *n_iter);
}

extern "C" void fn_CNV_MCMC_2(TARVEX_CHAIN_PARAMS double *n_test,
                              double *N_test, void * /*reserved*/,
                              double *depth_scale_test, double *loglik_test,
                              int *n_iter) {
  ChainViews v = TARVEX_VIEWS;
  run_chain<tarvex::PerDrawBracket>(v, *n_iter);
  *loglik_test = heldout_of(v, n_test, N_test, depth_scale_test);
}

extern "C" void fn_CNV_MCMC_2_held(TARVEX_CHAIN_PARAMS double *n_test,
                                   double *N_test, void * /*reserved*/,
                                   double *depth_scale_test,
                                   double *loglik_test, int *n_iter) {
  ChainViews v = TARVEX_VIEWS;
  run_chain<tarvex::HeldGenerator>(v, *n_iter);
  *loglik_test = heldout_of(v, n_test, N_test, depth_scale_test);
}
