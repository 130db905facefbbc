// beta_probe.cpp: pbeta_test, R's Beta distribution function on the log
// scale: *result = log P(X <= *x) for X ~ Beta(*a, *b).  The same call gives
// the truncation term of fn_eval_log_post.
#include "model/fp_setup.h"

#include "tarvex.h"
#include "model/host_api.h"

extern "C" void pbeta_test(double *a, double *b, double *x, double *result) {
  *result = Rf_pbeta(*x, *a, *b, /*lower_tail=*/1, /*log_p=*/1);
}
