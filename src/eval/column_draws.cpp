// column_draws.cpp: tarvex_column_draws, for the moves on whole subclones
// (R/moves.R): the log normaliser of every locus's conditional over the
// joint values of one or two columns and, given one uniform per locus, a
// value drawn from it, on a team of threads.
//
// A locus's scores are those of eval/column_scores.cpp (the same doubles,
// eval/locus_scorer.h), its normaliser and draw those of eval/row_draw.h
// on that row of scores; the scores of a locus live in a scratch row of the
// thread that takes it and are gone when its normaliser and draw are made,
// so no loci x values matrix is formed.  Given the weights, p0, pi and phi
// the loci are independent: the threads take blocks of loci, each locus's
// results depend on that locus alone, and they are the same for every
// number of threads.  The uniforms come from the caller; nothing here
// draws or calls R off the calling thread.
#include "model/fp_setup.h"

#include <algorithm>
#include <new>
#include <vector>

#include "eval/locus_scorer.h"
#include "eval/row_draw.h"
#include "eval/scorer_call.h"
#include "model/host_api.h"
#include "model/model.h"
#include "model/native_guard.h"
#include "model/vector_exp.h"
#include "sampler/worker_team.h"

#include <Rinternals.h>

namespace tarvex {

namespace {

struct ColumnDraws {
  const Model *m;
  const State *x;
  const int *cols;
  int n_cols;
  int J;
  int block;
  const double *u;  // S uniforms, or none
  double *lse;      // S
  double *draw;     // S, or none
};

void column_draws_block(void *context, int task) {
  const ColumnDraws &d = *static_cast<const ColumnDraws *>(context);
  const int begin = task * d.block;
  const int end = std::min(d.m->S, begin + d.block);
  const Candidates cand(d.m->Q);
  LocusScorer scorer(*d.m, *d.x);
  const VectorExp vexp;
  std::vector<double> scores(2 * static_cast<std::size_t>(d.J)), cum(2 * static_cast<std::size_t>(d.J));
  auto score = [&](int s, double *out) {
    scorer.load(s);
    scorer.score_all(
        s, d.cols, d.n_cols, d.J,
        [&](int i) { set_joint_value(scorer, cand, d.cols, d.n_cols, i); }, out);
  };
  auto finish = [&](int s, double m, const RowSums &r, const double *c) {
    d.lse[s] = row_finish(m, r, c, d.J, d.u != nullptr ? d.u[s] : 0.0,
                          d.draw != nullptr ? d.draw + s : nullptr);
  };
  // Two loci at a time: their scores and exponentials one after the other,
  // their ordered sums side by side (each locus's own additions in its own
  // order), so that neither waits on the other's chain of additions.
  double *const xa = scores.data(), *const xb = xa + d.J;
  double *const ca = cum.data(), *const cb = ca + d.J;
  int s = begin;
  for (; s + 1 < end; s += 2) {
    score(s, xa);
    score(s + 1, xb);
    const double ma = row_exps(xa, d.J, ca, &vexp);
    const double mb = row_exps(xb, d.J, cb, &vexp);
    RowSums ra, rb;
    row_sums2(ca, cb, d.J, ra, rb);
    finish(s, ma, ra, ca);
    finish(s + 1, mb, rb, cb);
  }
  if (s < end) {
    score(s, xa);
    const double m = row_exps(xa, d.J, ca, &vexp);
    finish(s, m, row_sums(ca, d.J), ca);
  }
}

}  // namespace

// lse and (when u is given) draw of every locus; threads >= 1 in all.
void column_draws(const Model &m, const State &x, const int *cols, int n_cols,
                  const double *u, int threads, double *lse, double *draw) {
  const int S = m.S;
  if (S <= 0) return;
  const int K = (m.Q + 1) * (m.Q + 2) / 2;
  int J = 1;
  for (int j = 0; j < n_cols; ++j) J *= K;
  WorkerTeam team(std::min(threads, S));
  // A few blocks per thread, so that a thread slowed by other work on its
  // core leaves its share to the others.
  const int parts = team.size() * 4;
  const int block = std::max(1, (S + parts - 1) / parts);
  ColumnDraws d{&m, &x, cols, n_cols, J, block, u, lse, draw};
  if (!team.run((S + block - 1) / block, &column_draws_block, &d)) throw std::bad_alloc();
}

}  // namespace tarvex

// tarvex_column_draws(L, Z, w, p0, pi, phi, n, N, depth_scale, Q, cols, u,
// threads) -> list(log_normaliser, draw): `cols` are the R layer's column
// numbers (1-based, subclone columns, one or two of them), u NULL (no
// draws; draw is NULL) or one double per locus, threads the threads to use
// (at most one per locus).  The outputs are made before the scratch, which
// is gone before R's error exit may be taken.
extern "C" SEXP tarvex_column_draws(SEXP L, SEXP Z, SEXP w, SEXP p0, SEXP pi,
                                    SEXP phi, SEXP n, SEXP N, SEXP depth_scale,
                                    SEXP Q, SEXP cols, SEXP u, SEXP threads) {
  tarvex::Model m;
  tarvex::State x;
  tarvex::scorer_call_views("tarvex_column_draws", L, Z, w, p0, pi, phi, n, N,
                            depth_scale, Q, m, x);
  const int n_cols = Rf_length(cols);
  if (TYPEOF(cols) != INTSXP || n_cols < 1 || n_cols > 2 || m.Q < 0)
    Rf_error("tarvex_column_draws: cols must be one or two column numbers");
  int c0[2];
  for (int j = 0; j < n_cols; ++j) {
    c0[j] = INTEGER(cols)[j] - 1;
    if (c0[j] < 1 || c0[j] >= m.C)
      Rf_error("tarvex_column_draws: cols must be subclone columns");
  }
  const bool draws = !Rf_isNull(u);
  if (draws && (TYPEOF(u) != REALSXP || Rf_xlength(u) != m.S))
    Rf_error("tarvex_column_draws: u must be NULL or one double per locus");
  const int n_threads = Rf_asInteger(threads);
  if (n_threads == NA_INTEGER || n_threads < 1)
    Rf_error("tarvex_column_draws: threads must be a positive number");
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 2));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 2));
  SET_STRING_ELT(names, 0, Rf_mkChar("log_normaliser"));
  SET_STRING_ELT(names, 1, Rf_mkChar("draw"));
  Rf_setAttrib(out, R_NamesSymbol, names);
  SET_VECTOR_ELT(out, 0, Rf_allocVector(REALSXP, m.S));
  if (draws) SET_VECTOR_ELT(out, 1, Rf_allocVector(REALSXP, m.S));
  const double *up = draws ? REAL(u) : nullptr;
  double *lse = REAL(VECTOR_ELT(out, 0));
  double *drawp = draws ? REAL(VECTOR_ELT(out, 1)) : nullptr;
  if (!tarvex::run_guarded([&] {
        tarvex::column_draws(m, x, c0, n_cols, up, n_threads, lse, drawp);
      })) {
    UNPROTECT(2);
    tarvex::stop_scratch_failure();
  }
  UNPROTECT(2);
  return out;
}
