// locus_search.cpp: tarvex_locus_search, the locus search of a model-choice
// chain's refinement.
//
// The sampler changes the copy number or the variant copies of one column
// at a time (or a whole row by one step), so a locus whose change belongs to
// another subclone, or needs two subclones to move together, can stay wrong
// for many sweeps.  The search resets every locus to the best joint value of
// its copy numbers and variant copies in a pair of subclone columns (the one
// column when there is a single subclone) given the rest of the state, by
// the row score of eval/locus_scorer.h (the sampler's own target for the
// row; the values of a pair c1 < c2 run with c1's fastest).  A locus
// moves to the first best value when it beats the current score by more
// than 1e-12 of its size, a margin that rounding cannot make up; a locus
// whose current value is not admissible, or scores minus infinity, stays.
// Pairs are visited in increasing order (c1, c2), loci in increasing order;
// a round visits the loci that moved in the round before (all loci in the
// first), and the search ends after a round that moves nothing or after
// max_rounds rounds.  Each move raises the target, so the search ends.  It
// draws nothing, so it changes no chain but by the state it returns.
#include "model/fp_setup.h"

#include <cmath>
#include <vector>

#include "eval/locus_scorer.h"
#include "eval/scorer_call.h"
#include "model/host_api.h"
#include "model/model.h"
#include "model/native_guard.h"

#include <Rinternals.h>

namespace tarvex {

namespace {

constexpr double kMoveMargin = 1e-12;

}  // namespace

// Moves x.L and x.Z in place; reads w, p0, pi and phi of x.
void locus_search(const Model &m, State &x, int max_rounds) {
  const int S = m.S, C = m.C, Q = m.Q;
  if (C < 2) return;
  const Candidates cand(Q);
  const int K = static_cast<int>(cand.L.size());
  std::vector<std::vector<int>> pairs;
  if (C == 2) {
    pairs.push_back({1});
  } else {
    for (int a = 1; a < C; ++a)
      for (int b = a + 1; b < C; ++b) pairs.push_back({a, b});
  }
  LocusScorer scorer(m, x);
  std::vector<int> active(S);
  for (int s = 0; s < S; ++s) active[s] = s;
  std::vector<char> moved(S);
  std::vector<double> scores(C == 2 ? K : K * K);
  for (int round = 0; round < max_rounds && !active.empty(); ++round) {
    std::fill(moved.begin(), moved.end(), 0);
    for (const std::vector<int> &cols : pairs) {
      const int n_cols = static_cast<int>(cols.size());
      const int J = n_cols == 1 ? K : K * K;
      for (int s : active) {
        // The current value's index; a value outside the candidates stays.
        int current = 0;
        for (int j = n_cols - 1; j >= 0; --j) {
          const int k = Candidates::index(x.L[s + S * cols[j]],
                                          x.Z[s + S * cols[j]], Q);
          if (k < 0) { current = -1; break; }
          current = current * K + k;
        }
        if (current < 0) continue;
        scorer.load(s);
        scorer.score_all(
            s, cols.data(), n_cols, J,
            [&](int i) { set_joint_value(scorer, cand, cols.data(), n_cols, i); },
            scores.data());
        double now = 0.0, top = -HUGE_VAL;
        int best = 0;
        for (int i = 0; i < J; ++i) {
          const double sc = scores[i];
          if (i == current) now = sc;
          if (i == 0 || sc > top) {  // the first of the best
            top = sc;
            best = i;
          }
        }
        if (top > now + kMoveMargin * std::fabs(now)) {
          moved[s] = 1;
          int rest = best;
          for (int j = 0; j < n_cols; ++j) {
            const int k = rest % K;
            rest /= K;
            x.L[s + S * cols[j]] = cand.L[k];
            x.Z[s + S * cols[j]] = cand.Z[k];
          }
        }
      }
    }
    active.clear();
    for (int s = 0; s < S; ++s)
      if (moved[s]) active.push_back(s);
  }
}

}  // namespace tarvex

// tarvex_locus_search(L, Z, w, p0, pi, phi, n, N, depth_scale, Q,
// max_rounds) -> list(L, Z): the searched copy numbers and variant copies;
// the arguments are left as they are.  The outputs are made before the
// search, whose scratch is gone before R's error exit may be taken.
extern "C" SEXP tarvex_locus_search(SEXP L, SEXP Z, SEXP w, SEXP p0, SEXP pi,
                                    SEXP phi, SEXP n, SEXP N,
                                    SEXP depth_scale, SEXP Q, SEXP max_rounds) {
  tarvex::Model m;
  tarvex::State x;
  tarvex::scorer_call_views("tarvex_locus_search", L, Z, w, p0, pi, phi, n, N,
                            depth_scale, Q, m, x);
  SEXP L_out = PROTECT(Rf_duplicate(L));
  SEXP Z_out = PROTECT(Rf_duplicate(Z));
  x.L = REAL(L_out), x.Z = REAL(Z_out);
  const int rounds = Rf_asInteger(max_rounds);
  if (!tarvex::run_guarded([&] { tarvex::locus_search(m, x, rounds); })) {
    UNPROTECT(2);
    tarvex::stop_scratch_failure();
  }
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 2));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 2));
  SET_VECTOR_ELT(out, 0, L_out);
  SET_VECTOR_ELT(out, 1, Z_out);
  SET_STRING_ELT(names, 0, Rf_mkChar("L"));
  SET_STRING_ELT(names, 1, Rf_mkChar("Z"));
  Rf_setAttrib(out, R_NamesSymbol, names);
  UNPROTECT(4);
  return out;
}
