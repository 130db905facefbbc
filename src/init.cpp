// init.cpp: the registration table of the host-callable entry points.
//
// R checks every .C call of a registered routine against its argument count
// and types, so a call with too few arguments or a wrong type gets R's own
// error instead of reading memory that is not there.  Entry points are
// found by name (host scripts call .C("fn_CNV_MCMC_1", ...)), so symbols are
// not forced; dynamic lookup of unregistered symbols is switched off.
#include "model/fp_setup.h"

#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include "tarvex.h"

namespace {

R_NativePrimitiveArgType export_N_n_types[] = {STRSXP, STRSXP, STRSXP};

const R_CMethodDef c_methods[] = {
    {"export_N_n", (DL_FUNC)&export_N_n, 3, export_N_n_types},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace

extern "C" void R_init_tarvex(DllInfo *dll) {
  R_registerRoutines(dll, c_methods, nullptr, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
}
