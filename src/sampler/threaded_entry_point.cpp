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
#include "model/native_guard.h"
#include "sampler/threaded_sweep.h"

extern "C" void fn_CNV_MCMC_threaded(
    double *pi_a, double *pi_b, double *pi_dir, int *Q, double *phi_a,
    double *phi_b, double *theta_a0, double *theta_a, double *p0_a,
    double *p0_b, int *C, double *pi, double *phi, double *L, double *Z,
    double *L_count, double *p0, double *theta, double *w, double *M,
    double *p, int *S, int *T, double *n, double *N, double *N_sum,
    double *depth_scale, int *n_iter, int *threads, int *block_size) {
  const tarvex::ChainState state{
      *pi_a, *pi_b, pi_dir, *Q,     *phi_a, *phi_b,   *theta_a0,
      *theta_a, *p0_a, *p0_b, *C,   pi,     phi,      L,
      Z,     L_count, p0,  theta, w,      M,        p,
      *S,    *T,   n,      N,     N_sum,  depth_scale};
  tarvex::ThreadedStatus status = tarvex::ThreadedStatus::kOk;
  const int requested = *threads;
  const int block = *block_size;
  const int sweeps = *n_iter;
  if (!tarvex::run_guarded([&] {
        status = tarvex::run_threaded_sweeps(state, sweeps,
                                             requested < 1 ? 1 : requested,
                                             block);
      }))
    tarvex::stop_scratch_failure();
  if (status == tarvex::ThreadedStatus::kDrawMismatch)
    Rf_error("internal error: a block of loci took another number of draws than counted\n");
}
