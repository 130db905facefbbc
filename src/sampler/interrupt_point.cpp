// interrupt_point.cpp: tarvex_interrupt_point, a place where a pending user
// interrupt is acted on.
//
// The chain driver runs each chunk of sweeps, and the bookkeeping after it,
// with R's interrupts suspended, so that an interrupt always finds the
// chain's record at a chunk boundary.  A Ctrl-C that arrives meanwhile is
// only marked pending, and R acts on a pending interrupt at its next check,
// which its evaluator makes only every so many evaluations: the few R calls
// between two suspended chunks may pass without one, and the interrupt can
// wait for many chunks.  The driver calls this routine between chunks, with
// interrupts allowed, so that it is acted on there at once.
//
// R_CheckUserInterrupt does not return when there is an interrupt; nothing
// in this frame has a destructor.
#include "model/fp_setup.h"

#include <Rinternals.h>
#include <R_ext/Utils.h>

extern "C" SEXP tarvex_interrupt_point(void) {
  R_CheckUserInterrupt();
  return R_NilValue;
}
