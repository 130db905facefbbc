// genotype_row_walk.cpp: fn_update_multi_Z, the genotype row random walk.
//
// For each locus, proposes a new variant-copy count for every subclone
// column together (each within one step of its value and within
// 0..L[s,c]) and accepts or rejects the row as a unit by the
// Metropolis-Hastings test.  The target is the binomial part of the row's
// likelihood (Z is uniform a priori given L, and M does not depend on Z).
// The current side carries the log-probability of proposing the new row
// from the old one, the proposed side that of the reverse move.  Column 0
// is written as 2, the background value, on acceptance.
//
// Draws per locus: one uniform per column whose range holds more than one
// value, in increasing column order, then the acceptance uniform.
#include "model/fp_setup.h"

#include <cmath>
#include <vector>

#include "tarvex.h"
#include "model/acceptance.h"
#include "model/cell_loglik.h"
#include "model/derived_rows.h"
#include "model/native_guard.h"
#include "updates/row_walk_bounds.h"
#include "updates/updates.h"

namespace tarvex {

template <class Draws>
void update_genotype_rows(Draws &draws, int C, int S, int T, const double *n,
                          const double *N, const double *w, double *Z,
                          double p0, const double *M, double *p,
                          const double *L) {
  std::vector<double> w_tilde;
  build_w_tilde(w, p0, T, C, w_tilde);
  std::vector<double> z_prop(C > 0 ? C : 1);
  std::vector<double> p_new(T > 0 ? T : 0);

  for (int s = 0; s < S; ++s) {
    // Step 1.
    z_prop[0] = 2;
    double current = 0.0, proposed = 0.0;
    // Step 2: forward proposal, column by column.
    for (int c = 1; c < C; ++c) {
      const WalkRange r = genotype_range(Z[s + S * c], L[s + S * c]);
      z_prop[c] = propose_in_range(draws, r);
      current = current - std::log(r.size());
    }
    // Step 3: the reverse move's proposal terms.
    for (int c = 1; c < C; ++c) {
      const WalkRange r = genotype_range(z_prop[c], L[s + S * c]);
      proposed = proposed - std::log(r.size());
    }
    // Step 4: row s of p under the proposed row, M held.
    candidate_p_row(w_tilde.data(), z_prop.data(), M, s, S, T, C, p_new.data(), 1);
    // Step 5: binomial parts, current row of p against the proposed one.
    for (int t = 0; t < T; ++t) {
      current = add_binomial_part(current, N[s + S * t], n[s + S * t], p[s + S * t]);
      proposed = add_binomial_part(proposed, N[s + S * t], n[s + S * t], p_new[t]);
    }
    // Steps 6 and 7.
    if (metropolis_accept(draws, proposed, current)) {
      for (int i = 0; i < C; ++i) Z[s + S * i] = z_prop[i];
      for (int t = 0; t < T; ++t) p[s + S * t] = p_new[t];
    }
  }
}

#define TARVEX_INSTANTIATE(D)                                                 \
  template void update_genotype_rows<D>(D &, int, int, int, const double *,   \
                                        const double *, const double *,       \
                                        double *, double, const double *,     \
                                        double *, const double *);
TARVEX_INSTANTIATE_FOR_DRAW_SOURCES(TARVEX_INSTANTIATE)

}  // namespace tarvex

extern "C" void fn_update_multi_Z(int C, int S, int T, const double *n,
                                  const double *N, const double *w, double *Z,
                                  double p0, const double *M, double *p,
                                  const double *L) {
  if (!tarvex::run_guarded([&] {
        tarvex::PerDrawBracket draws;
        tarvex::update_genotype_rows(draws, C, S, T, n, N, w, Z, p0, M, p, L);
      }))
    tarvex::stop_scratch_failure();
}
