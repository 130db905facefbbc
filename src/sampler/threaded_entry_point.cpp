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
#include "sampler/chain_views.h"
#include "sampler/threaded_sweep.h"

extern "C" void fn_CNV_MCMC_threaded(
    TARVEX_CHAIN_ARGUMENTS(TARVEX_CHAIN_PARAMETER) int *n_iter, int *threads,
    int *block_size) {
  tarvex::ChainViews v =
      tarvex::chain_views(TARVEX_CHAIN_ARGUMENTS(TARVEX_CHAIN_ARGUMENT) 0);
  tarvex::Model &m = v.model;
  tarvex::State &x = v.state;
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
