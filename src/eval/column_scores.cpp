// column_scores.cpp: tarvex_column_scores, the row scores of every locus at
// every joint value of one or two columns, for the moves on whole subclones
// (R/moves.R).
//
// Given the weights, p0, pi and phi the loci are independent, so the
// conditional of a locus's values in the columns `cols` given the rest of
// its row is proportional to exp(score), with the score of
// eval/locus_scorer.h: the sampler's own target for the row, the same doubles
// the locus search compares.  The joint values run with the first column's
// fastest (value i is value i % K of cols[0] and i / K of cols[1], K =
// (Q + 1)(Q + 2) / 2); column j of the result holds the scores of value j.
// It draws nothing.
#include "model/fp_setup.h"

#include <vector>

#include "eval/locus_scorer.h"
#include "eval/scorer_call.h"
#include "model/host_api.h"
#include "model/model.h"
#include "model/native_guard.h"

#include <Rinternals.h>

namespace tarvex {

// out, S x K^n_cols: the scores; reads L and Z of x with w, p0, pi and phi.
void column_scores(const Model &m, const State &x, const int *cols, int n_cols,
                   double *out) {
  const int S = m.S;
  const Candidates cand(m.Q);
  const int K = static_cast<int>(cand.L.size());
  int J = 1;
  for (int j = 0; j < n_cols; ++j) J *= K;
  LocusScorer scorer(m, x);
  std::vector<double> scores(J);
  for (int s = 0; s < S; ++s) {
    scorer.load(s);
    scorer.score_all(
        s, cols, n_cols, J,
        [&](int i) { set_joint_value(scorer, cand, cols, n_cols, i); },
        scores.data());
    for (int i = 0; i < J; ++i) out[s + static_cast<size_t>(S) * i] = scores[i];
  }
}

}  // namespace tarvex

// tarvex_column_scores(L, Z, w, p0, pi, phi, n, N, depth_scale, Q, cols) ->
// the S x J matrix of scores; `cols` are the R layer's column numbers
// (1-based, subclone columns, one or two of them).  The output is made
// before the scratch, which is gone before R's error exit may be taken.
extern "C" SEXP tarvex_column_scores(SEXP L, SEXP Z, SEXP w, SEXP p0, SEXP pi,
                                     SEXP phi, SEXP n, SEXP N,
                                     SEXP depth_scale, SEXP Q, SEXP cols) {
  tarvex::Model m;
  tarvex::State x;
  tarvex::scorer_call_views("tarvex_column_scores", L, Z, w, p0, pi, phi, n, N,
                            depth_scale, Q, m, x);
  const int n_cols = Rf_length(cols);
  if (TYPEOF(cols) != INTSXP || n_cols < 1 || n_cols > 2 || m.Q < 0)
    Rf_error("tarvex_column_scores: cols must be one or two column numbers");
  int c0[2];
  for (int j = 0; j < n_cols; ++j) {
    c0[j] = INTEGER(cols)[j] - 1;
    if (c0[j] < 1 || c0[j] >= m.C)
      Rf_error("tarvex_column_scores: cols must be subclone columns");
  }
  const int K = (m.Q + 1) * (m.Q + 2) / 2;
  const int J = n_cols == 1 ? K : K * K;
  SEXP out = PROTECT(Rf_allocMatrix(REALSXP, m.S, J));
  double *res = REAL(out);
  if (!tarvex::run_guarded([&] { tarvex::column_scores(m, x, c0, n_cols, res); })) {
    UNPROTECT(1);
    tarvex::stop_scratch_failure();
  }
  UNPROTECT(1);
  return out;
}
