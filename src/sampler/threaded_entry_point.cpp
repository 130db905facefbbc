// threaded_entry_point.cpp: fn_CNV_MCMC_threaded, the held-generator sweeps
// of fn_CNV_MCMC_1_held on several threads.
//
// The arguments are those of fn_CNV_MCMC_1_held, then the number of threads
// (at most that many run; 1 runs the serial sweep) and the loci per block
// (0: the library's choice).  Every array and .Random.seed end as
// fn_CNV_MCMC_1_held leaves them, for every number of threads and block
// size.
#include "model/fp_setup.h"

#include "tarvex.h"
#include "model/host_api.h"
#include "model/model.h"
#include "model/native_guard.h"
#include "sampler/chain_arguments.h"
#include "sampler/threaded_sweep.h"

#define TARVEX_PARAMETER(type, name) type *name,

extern "C" void fn_CNV_MCMC_threaded(TARVEX_CHAIN_ARGUMENTS(TARVEX_PARAMETER)
                                         int *n_iter,
                                     int *threads, int *block_size) {
  tarvex::Model m;
  m.S = *S, m.T = *T, m.C = *C, m.Q = *Q;
  m.n = n, m.N = N, m.depth_scale = depth_scale, m.N_sum = N_sum;
  m.pi_a = *pi_a, m.pi_b = *pi_b, m.pi_dir = pi_dir;
  m.phi_a = *phi_a, m.phi_b = *phi_b;
  m.theta_a0 = *theta_a0, m.theta_a = *theta_a;
  m.p0_a = *p0_a, m.p0_b = *p0_b;
  tarvex::State x;
  x.pi = pi, x.L_count = L_count, x.phi = phi, x.L = L, x.Z = Z;
  x.theta = theta, x.w = w, x.p0 = p0, x.M = M, x.p = p;
  tarvex::ThreadedStatus status = tarvex::ThreadedStatus::kOk;
  const int requested = *threads < 1 ? 1 : *threads;
  const int block = *block_size;
  const int sweeps = *n_iter;
  if (!tarvex::run_guarded([&] {
        status = tarvex::run_threaded_sweeps(m, x, sweeps, requested, block);
      }))
    tarvex::stop_scratch_failure();
  if (status == tarvex::ThreadedStatus::kDrawMismatch)
    Rf_error("internal error: a block of loci took another number of draws than counted\n");
}
