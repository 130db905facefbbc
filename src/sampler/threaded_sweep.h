// threaded_sweep.h: the sweeps of one chain on several threads, the same
// chain bit for bit as the serial sweeps (see threaded_sweep.cpp).
#ifndef TARVEX_THREADED_SWEEP_H
#define TARVEX_THREADED_SWEEP_H

#include "model/fp_setup.h"

#include "model/model.h"

namespace tarvex {

enum class ThreadedStatus { kOk, kDrawMismatch };

// Loci per block when the caller leaves it to the library.
int default_block_size(int S, int threads);

// Runs n_iter sweeps on up to `threads` threads with blocks of
// `block_size` loci (the default when <= 0), with R's generator held by
// the calling thread.  May throw std::bad_alloc; kDrawMismatch means a
// block took another number of uniforms than counted, which would be a
// fault of the library and leaves the state unusable.
ThreadedStatus run_threaded_sweeps(const Model &m, State &x, int n_iter,
                                   int threads, int block_size);

}  // namespace tarvex

#endif
