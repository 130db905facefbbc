// genotype_row_walk.cpp: fn_update_multi_Z, the genotype row random walk.
//
// Target: for each locus, the conditional of the whole subclone row of Z,
//   prod_t Binomial(n[s,t] | N[s,t], p[s,t](Z[s,])),
// since Z is uniform a priori given L and M does not depend on Z.
// Proposal: every subclone column together, each within one step of its
// value and within 0..L[s,c] (updates/row_walk_bounds.h); the row is
// accepted or rejected as a unit by the Metropolis-Hastings test, the
// current side carrying the log-probability of proposing the new row from
// the old one, the proposed side that of the reverse move.  Column 0 is
// written as 2, the background value, on acceptance.
// Draws per locus: one uniform per column whose range holds more than one
// value, in increasing column order, then the acceptance uniform.
#include "model/fp_setup.h"

#include <cmath>
#include <vector>

#include "tarvex.h"
#include "model/acceptance.h"
#include "model/cell_loglik.h"
#include "model/derived_rows.h"
#include "updates/row_walk_bounds.h"
#include "updates/updates.h"

namespace tarvex {

template <class Draws>
void update_genotype_rows(Draws &draws, const Model &m, State &x) {
  const int C = m.C, S = m.S, T = m.T;
  const double *n = m.n, *N = m.N, *L = x.L, *M = x.M;
  double *Z = x.Z, *p = x.p;
  std::vector<double> w_tilde;
  build_w_tilde(x.w, *x.p0, T, C, w_tilde);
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

TARVEX_INSTANTIATE_UPDATE(update_genotype_rows)

}  // namespace tarvex

extern "C" void fn_update_multi_Z(int C, int S, int T, const double *n,
                                  const double *N, const double *w, double *Z,
                                  double p0, const double *M, double *p,
                                  const double *L) {
  tarvex::Model m;
  m.S = S, m.T = T, m.C = C, m.n = n, m.N = N;
  tarvex::State x;
  x.w = const_cast<double *>(w), x.Z = Z, x.p0 = &p0;
  x.M = const_cast<double *>(M), x.p = p, x.L = const_cast<double *>(L);
  tarvex::run_with_bracket(
      [&](tarvex::PerDrawBracket &d) { tarvex::update_genotype_rows(d, m, x); });
}
