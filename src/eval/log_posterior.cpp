// log_posterior.cpp: fn_eval_log_post, the unnormalised log posterior of a
// complete state.
//
// One accumulator, from 0.0, receives in this order:
//   1. per subclone column: the Beta(pi_b, pi_a) kernel of pi[c,2], the
//      Dirichlet(pi_dir) kernel of the other probabilities divided by
//      r = 1 - pi[c,2], and the probability of the column's copy numbers
//      (through the tallies L_count);
//   2. the uniform prior of every Z[s,c] given L[s,c]: -log(L[s,c] + 1);
//   3. per sample: the Gamma(phi_a, rate phi_b) kernel of phi[t] and the
//      Dirichlet(w_dir) kernel of the subclone weights w[t,1..C-1];
//   4. the Beta(cap_a, cap_b) kernel of cap and the Beta(frac_a, frac_b)
//      kernel of frac truncated to (0, cap], with its normalising
//      probability F(cap) from R's pbeta;
//   5. the likelihood of every cell with Poisson mean 0.5 phi[t] M[s,t]:
//      depth_scale does not enter, and neither do log N!, the binomial
//      coefficient or N log(0.5 phi[t]).
// Z, theta, p0, depth_scale, w[t,0] and w_dir[0] are not read.
#include "model/fp_setup.h"

#include <cmath>

#include "tarvex.h"
#include "eval/evaluations.h"
#include "model/host_api.h"

namespace tarvex {

// Steps 1 to 4, the accumulator as it stands before the likelihood.  The
// whole copy numbers 0..Q of step 2 take their logarithms from a table of
// log(q + 1), the very doubles of the log of each; any other value of L is
// taken on its own.
double log_posterior_prior(const Model &m, const State &x,
                           const LogPosteriorExtras &e) {
  const int T = m.T, S = m.S, C = m.C, Q = m.Q;
  const double *pi_dir = m.pi_dir;
  const double *pi = x.pi, *L_count = x.L_count, *L = x.L, *phi = x.phi;
  const double *w = x.w, *w_dir = e.w_dir;
  double acc = 0.0;

  // Step 1: copy-number prior and copy numbers.
  if (C >= 2) {
    for (int c = 1; c < C; ++c) {
      const double at_two = L_count[c + C * 2];
      const double r = 1 - pi[c + C * 2];
      acc += (m.pi_b + at_two - 1) * std::log(pi[c + C * 2]);
      acc += (static_cast<double>(S) - at_two + m.pi_a - 1) * std::log(r);
      for (int k = 0; k < Q; ++k) {
        const int q = k < 2 ? k : k + 1;
        acc += (pi_dir[k] + L_count[c + C * q] - 1) * std::log(pi[c + C * q] / r);
      }
    }
  }
  // Step 2: variant copies, uniform given the copy number.
  constexpr int kTable = 64;
  double log_q1[kTable];
  const int n_table = Q >= 0 && Q < kTable ? Q + 1 : 0;
  for (int q = 0; q < n_table; ++q) log_q1[q] = std::log(static_cast<double>(q) + 1);
  for (int s = 0; s < S; ++s)
    for (int c = 1; c < C; ++c) {
      const double v = L[s + S * c];
      const int q = v >= 0 && v < n_table ? static_cast<int>(v) : -1;
      acc -= q >= 0 && static_cast<double>(q) == v ? log_q1[q] : std::log(v + 1);
    }
  // Step 3: depth parameters and subclone weights.
  for (int t = 0; t < T; ++t) {
    acc += (m.phi_a - 1) * std::log(phi[t]);
    acc -= m.phi_b * phi[t];
    for (int c = 1; c < C; ++c) acc += (w_dir[c] - 1) * std::log(w[t + T * c]);
  }
  // Step 4: the two scalar parameters.
  acc += (e.cap_a - 1) * std::log(e.cap);
  acc += (e.cap_b - 1) * std::log(1 - e.cap);
  acc -= Rf_pbeta(e.cap, e.frac_a, e.frac_b, 1, 1);
  acc += (e.frac_a - 1) * std::log(e.frac);
  acc += (e.frac_b - 1) * std::log(1 - e.frac);
  return acc;
}

double log_posterior(const Model &m, const State &x,
                     const LogPosteriorExtras &e) {
  const int T = m.T, S = m.S;
  const double *n = m.n, *N = m.N;
  const double *phi = x.phi, *M = x.M, *p = x.p;
  double acc = log_posterior_prior(m, x, e);
  // Step 5: the likelihood, without depth_scale.
  for (int s = 0; s < S; ++s)
    for (int t = 0; t < T; ++t) {
      const int cell = s + S * t;
      acc += N[cell] * std::log(M[cell]) - (phi[t] * M[cell]) * 0.5 +
             n[cell] * std::log(p[cell]) +
             (N[cell] - n[cell]) * std::log(1 - p[cell]);
    }
  return acc;
}

}  // namespace tarvex

extern "C" void fn_eval_log_post(double *n, double *N, int *T, int *S, int *C,
                                 int *Q, double *pi, double *L_count,
                                 double *pi_dir, double *pi_b, double *pi_a,
                                 double *L, double *phi_a, double *phi_b,
                                 double *phi, double *w_dir, double *w,
                                 double *cap, double *cap_a, double *cap_b,
                                 double *frac, double *frac_a, double *frac_b,
                                 double *M, double *p, double *log_post) {
  tarvex::Model m;
  m.S = *S, m.T = *T, m.C = *C, m.Q = *Q, m.n = n, m.N = N;
  m.pi_a = *pi_a, m.pi_b = *pi_b, m.pi_dir = pi_dir;
  m.phi_a = *phi_a, m.phi_b = *phi_b;
  tarvex::State x;
  x.pi = pi, x.L_count = L_count, x.L = L, x.phi = phi, x.w = w, x.M = M;
  x.p = p;
  const tarvex::LogPosteriorExtras e{w_dir, *cap,  *cap_a, *cap_b,
                                     *frac, *frac_a, *frac_b};
  *log_post = tarvex::log_posterior(m, x, e);
}
