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
#include "model/log_batch.h"
#include "model/model.h"
#include "model/native_guard.h"
#include "sampler/chain_views.h"
#include "sampler/sweep.h"

namespace {

using tarvex::ChainViews;

// Runs the sweeps with the given draw source; reports a failed scratch
// allocation through R's error exit once everything has unwound.  A held
// generator is only made when there is a sweep to run, so that a call with
// no sweeps never touches .Random.seed.  The logarithms are taken in
// batches, by the exact vector logarithm when its self-test (made here,
// once per call) passes.
template <class Draws>
void run_chain(ChainViews &v, int n_iter) {
  if (n_iter <= 0) return;
  if (!tarvex::run_guarded([&] {
        const tarvex::VectorLog vector_log;
        const tarvex::LogBatch logs{&vector_log, nullptr};
        tarvex::Model model = v.model;
        model.logs = &logs;
        Draws draws;
        for (int i = 0; i < n_iter; ++i)
          tarvex::run_sweep(draws, model, v.state);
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

#define TARVEX_CHAIN_PARAMS TARVEX_CHAIN_ARGUMENTS(TARVEX_CHAIN_PARAMETER)
#define TARVEX_VIEWS tarvex::chain_views(TARVEX_CHAIN_ARGUMENTS(TARVEX_CHAIN_ARGUMENT) 0)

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
