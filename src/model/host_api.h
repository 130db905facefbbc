// host_api.h: the parts of R's C interface that the library uses.
//
// R's generator and its distributions (Rf_runif, Rf_rnorm, Rf_rgamma,
// Rf_rbeta, Rf_pbeta), the generator state (GetRNGstate, PutRNGstate), the
// console (Rprintf), the error exit (Rf_error) and the infinities.  R's
// short aliases (error, length, beta, ...) are switched off; the library
// calls the Rf_ names.
#ifndef TARVEX_HOST_API_H
#define TARVEX_HOST_API_H

#include "model/fp_setup.h"

#define R_NO_REMAP
#include <R.h>
#include <Rmath.h>
#include <R_ext/Arith.h>
#include <R_ext/Random.h>

// Rmath.h maps plain names to R's (beta, gammafn, sign, ...); undo the few
// that collide with names the library or the C++ library use.
#undef beta
#undef sign

#endif
