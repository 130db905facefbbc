// weight_walk.cpp: tarvex_weight_walk, small log-scale steps of every weight
// and of the background factor with the copy numbers and variant copies held.
//
// The sweep's own weight moves step by sd 0.5 (theta) and 0.2 (p0) on the
// log scale.  With many loci or deep counts the posterior of the proportions
// is far narrower than that (its sd on the log scale falls with the square
// root of a sample's reads: about 0.002 at 20,000 loci of 100 reads), so
// those steps are almost never accepted and the proportions stay where the
// start put them.  This walk moves them at the posterior's own scale.
//
// Target: that of the sweep's element moves (updates/element_weights.cpp):
// theta[t,c] ~ Gamma(a, rate 1) (a = theta_a0 for the background column,
// theta_a for the others) times the likelihood of sample t's cells, p0 ~
// Beta(p0_a, p0_b) times the binomial part of every cell; on the log scale
// with the Jacobian, a log x - x and p0_a log p0 + (p0_b - 1) log(1 - p0).
// Each step is x' = exp(z + log x), z ~ Normal(0, sd), with
//   sd = min(kMaxStepSd, r * base),
// r drawn uniformly from kStepRatios and base a number of the data given by
// the caller (one per sample for its weights, one for p0).  The choice of r
// does not depend on the state, so every step is a mixture of symmetric
// walks and its Metropolis ratio is the ratio of the targets, decided as in
// the sweep (decide_sample_weights, move_background).  A pass moves every
// entry of theta, sample by sample and column by column, then p0; the walk
// runs `passes` passes.
//
// Draws: per entry of theta, one uniform (r), one normal and one uniform
// (the test); per pass then the same three for p0: 3 (T C + 1) per pass.
// The logarithms and cell terms may run on a team of threads (the model's
// LogBatch); the sums stay in locus order and R's generator is used on the
// calling thread only, so the result is the same for every number of
// threads.
#include "model/fp_setup.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <Rinternals.h>

#include "model/acceptance.h"
#include "model/call_args.h"
#include "model/draw_source.h"
#include "model/log_batch.h"
#include "model/model.h"
#include "model/native_guard.h"
#include "model/vector_log.h"
#include "sampler/worker_team.h"
#include "updates/background_move.h"
#include "updates/sample_weights_proposal.h"

namespace tarvex {

namespace {

// Steps relative to the caller's base scale, one drawn for every step: the
// posterior's own sd is about one to three times the base for a subclone of
// a fair share of the cells and larger, relative to its weight, for a small
// one.
constexpr double kStepRatios[] = {0.5, 1.5, 5.0, 15.0, 50.0};
constexpr int kStepKinds = sizeof(kStepRatios) / sizeof(kStepRatios[0]);
// No step larger than this (few reads: the base is near 1).
constexpr double kMaxStepSd = 2.0;

template <class Draws>
double step_sd(Draws &draws, double base) {
  const double u = draws.uniform_variate();
  const int k = std::min(kStepKinds - 1, static_cast<int>(std::floor(u * kStepKinds)));
  return std::min(kMaxStepSd, kStepRatios[k] * base);
}

}  // namespace

// `base` holds T + 1 numbers: the base scale of every sample's weights, then
// that of p0.
template <class Draws>
void walk_weights(Draws &draws, const Model &m, State &x, const double *base,
                  int passes) {
  const size_t TC = static_cast<size_t>(m.T > 0 ? m.T : 0) * (m.C > 0 ? m.C : 0);
  std::vector<double> theta_work(x.theta, x.theta + TC);
  SampleWeightsScratch scratch(m.S, m.C);
  std::vector<double> p_prop;
  for (int pass = 0; pass < passes; ++pass) {
    const double p0 = *x.p0;
    for (int t = 0; t < m.T; ++t)
      for (int c = 0; c < m.C; ++c) {
        const double a = c == 0 ? m.theta_a0 : m.theta_a;
        const double sd = step_sd(draws, base[t]);
        const double v = x.theta[t + m.T * c];
        const double v_new = log_scale_proposal(draws, v, sd);
        theta_work[t + m.T * c] = v_new;
        decide_sample_weights(draws, m, x, t, x.phi[t], p0, weight_log_prior(v, a),
                              weight_log_prior(v_new, a), c, c, theta_work.data(),
                              scratch);
      }
    move_background(draws, step_sd(draws, base[m.T > 0 ? m.T : 0]), m, x, p_prop);
    // p may have changed in every cell: the stored logarithms of the cells
    // are formed again.
    scratch.logs_sample = -1;
  }
}

}  // namespace tarvex

// tarvex_weight_walk(theta, p0, L, Z, w, M, p, phi, n, N, depth_scale,
// hyper, base, passes, threads) -> list(theta, p0, w, M, p): the state's
// weights after `passes` passes of the walk, w, M and p formed with them.
// theta, w (T x C), M, p (S x T) and p0 must be consistent (as the R layer's
// states are); hyper = c(theta_a0, theta_a, p0_a, p0_b); base: T + 1
// positive base scales.  The outputs are copies made before the walk, which
// works in them; the scratch is gone before R's error exit may be taken.
extern "C" SEXP tarvex_weight_walk(SEXP theta, SEXP p0, SEXP L, SEXP Z, SEXP w,
                                   SEXP M, SEXP p, SEXP phi, SEXP n, SEXP N,
                                   SEXP depth_scale, SEXP hyper, SEXP base,
                                   SEXP passes, SEXP threads) {
  tarvex::require_doubles("tarvex_weight_walk",
                          {theta, p0, L, Z, w, M, p, phi, n, N, depth_scale, hyper, base});
  const int S = Rf_nrows(L), C = Rf_ncols(L), T = Rf_nrows(theta);
  const R_xlen_t SC = static_cast<R_xlen_t>(S) * C, ST = static_cast<R_xlen_t>(S) * T,
                 TC = static_cast<R_xlen_t>(T) * C;
  if (Rf_ncols(theta) != C || Rf_xlength(theta) != TC || Rf_xlength(w) != TC ||
      Rf_xlength(Z) != SC || Rf_xlength(M) != ST || Rf_xlength(p) != ST ||
      Rf_xlength(n) != ST || Rf_xlength(N) != ST || Rf_xlength(depth_scale) != ST ||
      Rf_xlength(phi) != T || Rf_xlength(p0) != 1 || Rf_xlength(hyper) != 4 ||
      Rf_xlength(base) != static_cast<R_xlen_t>(T) + 1 || C < 1)
    Rf_error("tarvex_weight_walk: the arrays' shapes do not agree");
  const int n_passes = Rf_asInteger(passes), n_threads = Rf_asInteger(threads);
  if (n_passes == NA_INTEGER || n_passes < 0)
    Rf_error("tarvex_weight_walk: passes must be a number, 0 or more");
  if (n_threads == NA_INTEGER || n_threads < 1)
    Rf_error("tarvex_weight_walk: threads must be a positive number");
  const char *names[] = {"theta", "p0", "w", "M", "p", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SET_VECTOR_ELT(out, 0, Rf_duplicate(theta));
  SET_VECTOR_ELT(out, 1, Rf_duplicate(p0));
  SET_VECTOR_ELT(out, 2, Rf_duplicate(w));
  SET_VECTOR_ELT(out, 3, Rf_duplicate(M));
  SET_VECTOR_ELT(out, 4, Rf_duplicate(p));
  tarvex::Model m;
  tarvex::State x;
  m.S = S, m.T = T, m.C = C;
  m.n = REAL(n), m.N = REAL(N), m.depth_scale = REAL(depth_scale);
  const double *h = REAL(hyper);
  m.theta_a0 = h[0], m.theta_a = h[1], m.p0_a = h[2], m.p0_b = h[3];
  x.theta = REAL(VECTOR_ELT(out, 0));
  x.p0 = REAL(VECTOR_ELT(out, 1));
  x.w = REAL(VECTOR_ELT(out, 2));
  x.M = REAL(VECTOR_ELT(out, 3));
  x.p = REAL(VECTOR_ELT(out, 4));
  // The walk reads L, Z and phi only.
  x.L = REAL(L), x.Z = REAL(Z), x.phi = REAL(phi);
  const double *base_scales = REAL(base);
  if (n_passes > 0 &&
      !tarvex::run_guarded([&] {
        const tarvex::VectorLog vector_log;
        tarvex::WorkerTeam team(std::max(1, std::min(n_threads, S)));
        const tarvex::LogBatch logs{&vector_log, &team};
        m.logs = &logs;
        tarvex::HeldGenerator draws;
        tarvex::walk_weights(draws, m, x, base_scales, n_passes);
      })) {
    UNPROTECT(1);
    tarvex::stop_scratch_failure();
  }
  UNPROTECT(1);
  return out;
}
