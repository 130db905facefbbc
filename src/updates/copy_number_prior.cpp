// copy_number_prior.cpp: fn_update_pi, the copy-number prior update.
//
// Conditional: given the tallies L_count (loci of column c at copy number q),
// for every subclone row c,
//   pi[c,2] | rest ~ Beta(pi_b + L_count[c,2], (S - L_count[c,2]) + pi_a),
//   the others: (1 - pi[c,2]) times Dirichlet(pi_dir[k] + L_count[c,q]) over
//   q = 0, 1, 3, ..., Q (the k-th of them), drawn as normalised Gammas.
// Row 0, the background, is the point mass at copy number 2.
// Draws: C - 1 Betas (columns 1..C-1), then per column Q Gammas in the
// copy-number order 0, 1, 3, ..., Q: (C - 1) (Q + 1) in all.
#include "model/fp_setup.h"

#include <vector>

#include "tarvex.h"
#include "updates/updates.h"

namespace tarvex {

template <class Draws>
void update_copy_number_prior(Draws &draws, const Model &m, State &x) {
  const int C = m.C, Q = m.Q;
  const double *L_count = x.L_count;
  double *pi = x.pi;
  // Step 1: the background row.
  for (int q = 0; q <= Q; ++q) pi[C * q] = 0.0;
  pi[C * 2] = 1.0;
  // Step 2.
  if (C <= 1) return;
  // Step 3: every Beta draw comes before any Gamma draw.
  const double loci = m.S;
  for (int c = 1; c < C; ++c) {
    const double at_two = L_count[c + C * 2];
    pi[c + C * 2] =
        draws.beta_variate(at_two + m.pi_b, (loci - at_two) + m.pi_a);
  }
  // Step 4: the other copy numbers, k-th of 0, 1, 3, ..., Q.
  std::vector<double> g(Q > 0 ? Q : 0);
  for (int c = 1; c < C; ++c) {
    for (int k = 0; k < Q; ++k) {
      const int q = k < 2 ? k : k + 1;
      g[k] = draws.gamma_variate(m.pi_dir[k] + L_count[c + C * q], 1.0);
    }
    double H = 0.0;
    for (int k = 0; k < Q; ++k) H = H + g[k];
    const double rest = 1 - pi[c + C * 2];
    for (int k = 0; k < Q; ++k) {
      const int q = k < 2 ? k : k + 1;
      pi[c + C * q] = (g[k] / H) * rest;
    }
  }
}

TARVEX_INSTANTIATE_UPDATE(update_copy_number_prior)

}  // namespace tarvex

extern "C" void fn_update_pi(double pi_a, double pi_b, const double *pi_dir,
                             int Q, int C, int S, const double *L_count,
                             double *pi) {
  tarvex::Model m;
  m.S = S, m.C = C, m.Q = Q, m.pi_a = pi_a, m.pi_b = pi_b, m.pi_dir = pi_dir;
  tarvex::State x;
  x.L_count = const_cast<double *>(L_count), x.pi = pi;
  tarvex::run_with_bracket([&](tarvex::PerDrawBracket &d) {
    tarvex::update_copy_number_prior(d, m, x);
  });
}
