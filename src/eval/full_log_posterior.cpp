// full_log_posterior.cpp: tarvex_full_log_posterior, the log posterior of a
// state with every normalising constant of the priors and of the counts, by
// which the R layer picks the best of a chain's starts (R/start_data.R).
//
// One accumulator, from 0.0, receives in this order:
//   1. the Gamma(theta_a0, 1) log density of theta[t,0] and the
//      Gamma(theta_a, 1) one of theta[t,c], c >= 1 (t fastest, then c);
//   2. the Beta(p0_a, p0_b) log density of p0;
//   3. the Gamma(phi_a, rate phi_b) log density of every phi[t];
//   4. per subclone column c: the Beta(pi_b, pi_a) log density of pi[c,2],
//      the Dirichlet(pi_dir) log density of the other probabilities divided
//      by r = 1 - pi[c,2] with the Jacobian -(Q - 1) log r, then
//      log pi[c,L] - log(L + 1) of every locus, from LogPriorTable (the
//      copy numbers given pi, the variant copies uniform given them);
//   5. the library's likelihood of the counts (heldout_loglik), and then
//      log N! and the binomial coefficients it drops, cell by cell.
// The densities are R's (Rmath), the Dirichlet's constant lgamma(sum
// pi_dir) - sum lgamma(pi_dir) is formed once.  It draws nothing.
#include "model/fp_setup.h"

#include <cmath>

#include "eval/evaluations.h"
#include "model/call_args.h"
#include "model/host_api.h"
#include "model/log_prior_table.h"
#include "model/model.h"
#include "model/native_guard.h"

#include <Rinternals.h>

namespace tarvex {

double full_log_posterior(const Model &m, const State &x) {
  const int S = m.S, T = m.T, C = m.C, Q = m.Q;
  double acc = 0.0;
  // Steps 1-3: the weights, the background factor, the depth parameters.
  for (int c = 0; c < C; ++c) {
    const double a = c == 0 ? m.theta_a0 : m.theta_a;
    for (int t = 0; t < T; ++t) acc += Rf_dgamma(x.theta[t + T * c], a, 1.0, 1);
  }
  acc += Rf_dbeta(*x.p0, m.p0_a, m.p0_b, 1);
  for (int t = 0; t < T; ++t) acc += Rf_dgamma(x.phi[t], m.phi_a, 1.0 / m.phi_b, 1);
  // Step 4: the copy-number prior and the copy numbers.
  double dir_sum = 0.0, dir_const = 0.0;
  for (int k = 0; k < Q; ++k) dir_sum += m.pi_dir[k];
  dir_const = Rf_lgammafn(dir_sum);
  for (int k = 0; k < Q; ++k) dir_const -= Rf_lgammafn(m.pi_dir[k]);
  const LogPriorTable prior(x.pi, C, Q);
  for (int c = 1; c < C; ++c) {
    const double at_two = x.pi[c + C * 2];
    const double r = 1.0 - at_two;
    acc += Rf_dbeta(at_two, m.pi_b, m.pi_a, 1);
    acc += dir_const;
    for (int k = 0; k < Q; ++k) {
      const int q = k < 2 ? k : k + 1;
      acc += (m.pi_dir[k] - 1) * std::log(x.pi[c + C * q] / r);
    }
    acc -= (Q - 1) * std::log(r);
    for (int s = 0; s < S; ++s)
      acc += prior.log_prior_with_count(c, static_cast<int>(x.L[s + S * c]));
  }
  // Step 5: the counts.
  acc += heldout_loglik(m, x);
  for (int s = 0; s < S; ++s)
    for (int t = 0; t < T; ++t) {
      const int cell = s + S * t;
      acc += Rf_lchoose(m.N[cell], m.n[cell]) - Rf_lgammafn(m.N[cell] + 1.0);
    }
  return acc;
}

}  // namespace tarvex

// tarvex_full_log_posterior(theta, p0, pi, phi, L, M, p, n, N, depth_scale,
// priors, pi_dir, Q) -> the log posterior; priors = c(theta_a0, theta_a,
// p0_a, p0_b, phi_a, phi_b, pi_a, pi_b).
extern "C" SEXP tarvex_full_log_posterior(SEXP theta, SEXP p0, SEXP pi, SEXP phi,
                                          SEXP L, SEXP M, SEXP p, SEXP n, SEXP N,
                                          SEXP depth_scale, SEXP priors,
                                          SEXP pi_dir, SEXP Q) {
  tarvex::require_doubles("tarvex_full_log_posterior",
                          {theta, p0, pi, phi, L, M, p, n, N, depth_scale, priors, pi_dir});
  tarvex::Model m;
  m.S = Rf_nrows(L), m.C = Rf_ncols(L), m.T = Rf_nrows(theta), m.Q = Rf_asInteger(Q);
  if (Rf_length(priors) != 8 || Rf_length(pi_dir) != m.Q || m.Q < 2)
    Rf_error("tarvex_full_log_posterior: priors must have 8 entries and pi_dir Q >= 2");
  const double *h = REAL(priors);
  m.theta_a0 = h[0], m.theta_a = h[1], m.p0_a = h[2], m.p0_b = h[3];
  m.phi_a = h[4], m.phi_b = h[5], m.pi_a = h[6], m.pi_b = h[7];
  m.pi_dir = REAL(pi_dir);
  m.n = REAL(n), m.N = REAL(N), m.depth_scale = REAL(depth_scale);
  tarvex::State x;
  x.theta = REAL(theta), x.p0 = REAL(p0), x.pi = REAL(pi), x.phi = REAL(phi);
  x.L = REAL(L), x.M = REAL(M), x.p = REAL(p);
  double value = 0.0;
  if (!tarvex::run_guarded([&] { value = tarvex::full_log_posterior(m, x); }))
    tarvex::stop_scratch_failure();
  return Rf_ScalarReal(value);
}
