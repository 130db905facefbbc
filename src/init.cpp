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
#include "sampler/chain_arguments.h"

// The VCF reader of read_vcf_counts() (io/vcf_reader_entry.cpp), which
// returns its result as a list.
extern "C" SEXP tarvex_vcf_header(SEXP path);
// Where the chain driver lets a pending interrupt act
// (sampler/interrupt_point.cpp).
extern "C" SEXP tarvex_interrupt_point(void);
// The exact vector logarithm, for its validation (model/vector_log_entry.cpp).
extern "C" SEXP tarvex_vector_log(SEXP x, SEXP how);
// The exact vector exponential, for its validation (model/vector_exp_entry.cpp).
extern "C" SEXP tarvex_vector_exp(SEXP x, SEXP how);
extern "C" SEXP tarvex_vcf_read(SEXP path, SEXP samples, SEXP filters, SEXP types,
                                SEXP min_depth, SEXP region, SEXP multiallelic,
                                SEXP counts, SEXP threads);

// The library's arithmetic for the R layer: the derived arrays of a state
// (model/derived_entry.cpp), the held-out likelihood
// (eval/heldout_likelihood.cpp), the locus search of the model choice's
// refinement (eval/locus_search.cpp), the row scores of the moves on whole
// subclones (eval/column_scores.cpp) and the full log posterior that ranks
// a chain's starts (eval/full_log_posterior.cpp).
extern "C" SEXP tarvex_derived(SEXP theta, SEXP p0, SEXP L, SEXP Z, SEXP Q);
extern "C" SEXP tarvex_heldout_loglik(SEXP n, SEXP N, SEXP depth_scale, SEXP M,
                                      SEXP p, SEXP phi);
extern "C" SEXP tarvex_locus_search(SEXP L, SEXP Z, SEXP w, SEXP p0, SEXP pi,
                                    SEXP phi, SEXP n, SEXP N,
                                    SEXP depth_scale, SEXP Q, SEXP max_rounds,
                                    SEXP threads);
extern "C" SEXP tarvex_column_scores(SEXP L, SEXP Z, SEXP w, SEXP p0, SEXP pi,
                                     SEXP phi, SEXP n, SEXP N,
                                     SEXP depth_scale, SEXP Q, SEXP cols);
extern "C" SEXP tarvex_full_log_posterior(SEXP theta, SEXP p0, SEXP pi, SEXP phi,
                                          SEXP L, SEXP M, SEXP p, SEXP n, SEXP N,
                                          SEXP depth_scale, SEXP priors,
                                          SEXP pi_dir, SEXP Q);
// The moves' row normalisers and draws: from the scores on threads
// (eval/column_draws.cpp), and from a matrix (eval/row_draws.cpp).
extern "C" SEXP tarvex_column_draws(SEXP L, SEXP Z, SEXP w, SEXP p0, SEXP pi,
                                    SEXP phi, SEXP n, SEXP N, SEXP depth_scale,
                                    SEXP Q, SEXP cols, SEXP u, SEXP threads);
extern "C" SEXP tarvex_row_draws(SEXP x, SEXP u);
// Small steps of the weights and p0 at the posterior's scale
// (updates/weight_walk.cpp).
extern "C" SEXP tarvex_weight_walk(SEXP theta, SEXP p0, SEXP L, SEXP Z, SEXP w,
                                   SEXP M, SEXP p, SEXP phi, SEXP n, SEXP N,
                                   SEXP depth_scale, SEXP hyper, SEXP base,
                                   SEXP passes, SEXP threads);
// What the recorder adds and scores for one kept state, and the closing of
// its tallies' runs (eval/kept_draw.cpp).
extern "C" SEXP tarvex_kept_draw(SEXP L, SEXP Z, SEXP M, SEXP p, SEXP phi, SEXP w,
                                 SEXP den, SEXP n, SEXP N, SEXP depth_scale,
                                 SEXP prior, SEXP sums, SEXP runs, SEXP kept,
                                 SEXP grid_runs, SEXP grid_kept, SEXP scratch,
                                 SEXP threads);
extern "C" SEXP tarvex_kept_runs(SEXP L_tally, SEXP Z_tally, SEXP runs, SEXP kept, SEXP Q);
// The held-out scores of a model choice's kept state added to its chain's
// running sums (eval/heldout_scores.cpp).
extern "C" SEXP tarvex_heldout_add(SEXP m, SEXP a, SEXP k, SEXP M, SEXP p, SEXP phi, SEXP N,
                                   SEXP n, SEXP ds, SEXP Ntr, SEXP ntr, SEXP dstr, SEXP lch,
                                   SEXP rho, SEXP v, SEXP names, SEXP threads);
extern "C" SEXP tarvex_large_branches(SEXP x, SEXP y);

// The command line's signal handling (cli_signals.cpp).
extern "C" void tarvex_cli_signals(int *mode, int *result);

namespace {

#define TARVEX_SEXP_double REALSXP
#define TARVEX_SEXP_int INTSXP
#define TARVEX_CHAIN_TYPE(type, name) TARVEX_SEXP_##type,

// The 27 chain arguments (sampler/chain_arguments.h), then n_iter.
R_NativePrimitiveArgType chain_types[] = {
    TARVEX_CHAIN_ARGUMENTS(TARVEX_CHAIN_TYPE) INTSXP};

// The chain arguments, then n_test, N_test, reserved, depth_scale_test,
// loglik_test and n_iter.  The reserved argument is never read; it is
// registered as a double vector because .C cannot pass an argument of
// unchecked type.
// The chain arguments, then n_iter, threads and block_size.
R_NativePrimitiveArgType chain_threaded_types[] = {
    TARVEX_CHAIN_ARGUMENTS(TARVEX_CHAIN_TYPE) INTSXP, INTSXP, INTSXP};

R_NativePrimitiveArgType chain_test_types[] = {
    TARVEX_CHAIN_ARGUMENTS(TARVEX_CHAIN_TYPE) REALSXP, REALSXP, REALSXP,
    REALSXP, REALSXP, INTSXP};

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

// A .C routine with the argument count of its type array.
#define CDEF(name, types) \
  { #name, (DL_FUNC)&name, sizeof(types) / sizeof(types[0]), types }

const R_CMethodDef c_methods[] = {
    CDEF(fn_CNV_MCMC_1, chain_types),
    CDEF(fn_CNV_MCMC_2, chain_test_types),
    CDEF(fn_CNV_MCMC_1_held, chain_types),
    CDEF(fn_CNV_MCMC_2_held, chain_test_types),
    CDEF(fn_CNV_MCMC_threaded, chain_threaded_types),
    CDEF(fn_eval_log_post, log_post_types),
    CDEF(pbeta_test, pbeta_types),
    CDEF(fn_sum_Z_1, distance_types),
    CDEF(export_N_n, vcf_types),
    CDEF(tarvex_cli_signals, cli_signals_types),
    {nullptr, nullptr, 0, nullptr}};

const R_CallMethodDef call_methods[] = {
    {"tarvex_vcf_header", (DL_FUNC)&tarvex_vcf_header, 1},
    {"tarvex_interrupt_point", (DL_FUNC)&tarvex_interrupt_point, 0},
    {"tarvex_vector_log", (DL_FUNC)&tarvex_vector_log, 2},
    {"tarvex_vector_exp", (DL_FUNC)&tarvex_vector_exp, 2},
    {"tarvex_vcf_read", (DL_FUNC)&tarvex_vcf_read, 9},
    {"tarvex_derived", (DL_FUNC)&tarvex_derived, 5},
    {"tarvex_heldout_loglik", (DL_FUNC)&tarvex_heldout_loglik, 6},
    {"tarvex_locus_search", (DL_FUNC)&tarvex_locus_search, 12},
    {"tarvex_column_scores", (DL_FUNC)&tarvex_column_scores, 11},
    {"tarvex_full_log_posterior", (DL_FUNC)&tarvex_full_log_posterior, 13},
    {"tarvex_column_draws", (DL_FUNC)&tarvex_column_draws, 13},
    {"tarvex_row_draws", (DL_FUNC)&tarvex_row_draws, 2},
    {"tarvex_weight_walk", (DL_FUNC)&tarvex_weight_walk, 15},
    {"tarvex_kept_draw", (DL_FUNC)&tarvex_kept_draw, 18},
    {"tarvex_kept_runs", (DL_FUNC)&tarvex_kept_runs, 5},
    {"tarvex_heldout_add", (DL_FUNC)&tarvex_heldout_add, 17},
    {"tarvex_large_branches", (DL_FUNC)&tarvex_large_branches, 2},
    {nullptr, nullptr, 0}};

}  // namespace

extern "C" void R_init_tarvex(DllInfo *dll) {
  R_registerRoutines(dll, c_methods, call_methods, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
}
