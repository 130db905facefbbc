// copy_number_prior.cpp: fn_update_pi, the copy-number prior update.
//
// Draws every subclone row of pi from its conjugate conditional given the
// tallies L_count.  Copy number 2 is treated apart: pi[c,2] has a
// Beta(pi_b, pi_a) prior, paired with the loci at copy number 2 and all
// others respectively; the remaining mass is shared among copy numbers
// 0, 1, 3, ..., Q by a Dirichlet(pi_dir) prior, drawn as normalised Gamma
// variates.  Row 0, the background, is the point mass at copy number 2.
// Draws: C - 1 Betas (columns 1..C-1), then per column Q Gammas in the
// copy-number order 0, 1, 3, ..., Q: (C - 1) (Q + 1) in all.
#include "model/fp_setup.h"

#include <vector>

#include "tarvex.h"
#include "model/native_guard.h"
#include "updates/updates.h"

namespace tarvex {

template <class Draws>
void update_copy_number_prior(Draws &draws, double pi_a, double pi_b,
                              const double *pi_dir, int Q, int C, int S,
                              const double *L_count, double *pi) {
  // Step 1: the background row.
  for (int q = 0; q <= Q; ++q) pi[C * q] = 0.0;
  pi[C * 2] = 1.0;
  // Step 2.
  if (C <= 1) return;
  // Step 3: every Beta draw comes before any Gamma draw.
  const double loci = S;
  for (int c = 1; c < C; ++c) {
    const double at_two = L_count[c + C * 2];
    pi[c + C * 2] = draws.beta_variate(at_two + pi_b, (loci - at_two) + pi_a);
  }
  // Step 4: the other copy numbers, k-th of 0, 1, 3, ..., Q.
  std::vector<double> g(Q > 0 ? Q : 0);
  for (int c = 1; c < C; ++c) {
    for (int k = 0; k < Q; ++k) {
      const int q = k < 2 ? k : k + 1;
      g[k] = draws.gamma_variate(pi_dir[k] + L_count[c + C * q], 1.0);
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

#define TARVEX_INSTANTIATE(D)                                          \
  template void update_copy_number_prior<D>(D &, double, double,       \
                                            const double *, int, int, \
                                            int, const double *, double *);
TARVEX_INSTANTIATE_FOR_DRAW_SOURCES(TARVEX_INSTANTIATE)

}  // namespace tarvex

extern "C" void fn_update_pi(double pi_a, double pi_b, const double *pi_dir,
                             int Q, int C, int S, const double *L_count,
                             double *pi) {
  if (!tarvex::run_guarded([&] {
        tarvex::PerDrawBracket draws;
        tarvex::update_copy_number_prior(draws, pi_a, pi_b, pi_dir, Q, C, S,
                                         L_count, pi);
      }))
    tarvex::stop_scratch_failure();
}
