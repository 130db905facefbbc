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

// The VCF reader of read_vcf_counts() (io/vcf_reader_entry.cpp), which
// returns its result as a list.
extern "C" SEXP tarvex_vcf_header(SEXP path);
// Where the chain driver lets a pending interrupt act
// (sampler/interrupt_point.cpp).
extern "C" SEXP tarvex_interrupt_point(void);
// The exact vector logarithm, for its validation (model/vector_log_entry.cpp).
extern "C" SEXP tarvex_vector_log(SEXP x, SEXP how);
extern "C" SEXP tarvex_vcf_read(SEXP path, SEXP samples, SEXP filters, SEXP types,
                                SEXP min_depth, SEXP region, SEXP multiallelic,
                                SEXP counts, SEXP threads);

// The command line's signal handling (cli_signals.cpp).
extern "C" void tarvex_cli_signals(int *mode, int *result);

namespace {

R_NativePrimitiveArgType chain_types[] = {
    REALSXP, REALSXP, REALSXP, INTSXP,  REALSXP, REALSXP, REALSXP,
    REALSXP, REALSXP, REALSXP, INTSXP,  REALSXP, REALSXP, REALSXP,
    REALSXP, REALSXP, REALSXP, REALSXP, REALSXP, REALSXP, REALSXP,
    INTSXP,  INTSXP,  REALSXP, REALSXP, REALSXP, REALSXP,
    // 28: n_iter
    INTSXP};

R_NativePrimitiveArgType chain_threaded_types[] = {
    REALSXP, REALSXP, REALSXP, INTSXP,  REALSXP, REALSXP, REALSXP,
    REALSXP, REALSXP, REALSXP, INTSXP,  REALSXP, REALSXP, REALSXP,
    REALSXP, REALSXP, REALSXP, REALSXP, REALSXP, REALSXP, REALSXP,
    INTSXP,  INTSXP,  REALSXP, REALSXP, REALSXP, REALSXP,
    // 28-30: n_iter, threads, block_size
    INTSXP,  INTSXP,  INTSXP};

R_NativePrimitiveArgType chain_test_types[] = {
    REALSXP, REALSXP, REALSXP, INTSXP,  REALSXP, REALSXP, REALSXP,
    REALSXP, REALSXP, REALSXP, INTSXP,  REALSXP, REALSXP, REALSXP,
    REALSXP, REALSXP, REALSXP, REALSXP, REALSXP, REALSXP, REALSXP,
    INTSXP,  INTSXP,  REALSXP, REALSXP, REALSXP, REALSXP,
    // 28-33: n_test, N_test, reserved, depth_scale_test, loglik_test,
    // n_iter.  The reserved argument is never read; it is registered as a
    // double vector because .C cannot pass an argument of unchecked type.
    REALSXP, REALSXP, REALSXP, REALSXP, REALSXP, INTSXP};

R_NativePrimitiveArgType log_post_types[] = {
    REALSXP, REALSXP, INTSXP,  INTSXP,  INTSXP,  INTSXP,  REALSXP,
    REALSXP, REALSXP, REALSXP, REALSXP, REALSXP, REALSXP, REALSXP,
    REALSXP, REALSXP, REALSXP, REALSXP, REALSXP, REALSXP, REALSXP,
    REALSXP, REALSXP, REALSXP, REALSXP, REALSXP};

R_NativePrimitiveArgType pbeta_types[] = {REALSXP, REALSXP, REALSXP, REALSXP};

R_NativePrimitiveArgType distance_types[] = {INTSXP, INTSXP, INTSXP, INTSXP,
                                             INTSXP, INTSXP, REALSXP};

R_NativePrimitiveArgType vcf_types[] = {STRSXP, STRSXP, STRSXP};

// The command line's signal handling (src/cli_signals.cpp).
R_NativePrimitiveArgType cli_signals_types[] = {INTSXP, INTSXP};

const R_CMethodDef c_methods[] = {
    {"fn_CNV_MCMC_1", (DL_FUNC)&fn_CNV_MCMC_1, 28, chain_types},
    {"fn_CNV_MCMC_2", (DL_FUNC)&fn_CNV_MCMC_2, 33, chain_test_types},
    {"fn_CNV_MCMC_1_held", (DL_FUNC)&fn_CNV_MCMC_1_held, 28, chain_types},
    {"fn_CNV_MCMC_2_held", (DL_FUNC)&fn_CNV_MCMC_2_held, 33, chain_test_types},
    {"fn_CNV_MCMC_threaded", (DL_FUNC)&fn_CNV_MCMC_threaded, 30, chain_threaded_types},
    {"fn_eval_log_post", (DL_FUNC)&fn_eval_log_post, 26, log_post_types},
    {"pbeta_test", (DL_FUNC)&pbeta_test, 4, pbeta_types},
    {"fn_sum_Z_1", (DL_FUNC)&fn_sum_Z_1, 7, distance_types},
    {"export_N_n", (DL_FUNC)&export_N_n, 3, vcf_types},
    {"tarvex_cli_signals", (DL_FUNC)&tarvex_cli_signals, 2, cli_signals_types},
    {nullptr, nullptr, 0, nullptr}};

const R_CallMethodDef call_methods[] = {
    {"tarvex_vcf_header", (DL_FUNC)&tarvex_vcf_header, 1},
    {"tarvex_interrupt_point", (DL_FUNC)&tarvex_interrupt_point, 0},
    {"tarvex_vector_log", (DL_FUNC)&tarvex_vector_log, 2},
    {"tarvex_vcf_read", (DL_FUNC)&tarvex_vcf_read, 9},
    {nullptr, nullptr, 0}};

}  // namespace

extern "C" void R_init_tarvex(DllInfo *dll) {
  R_registerRoutines(dll, c_methods, call_methods, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
}
