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
// Pairs are visited in increasing order (c1, c2) in rounds: the first round
// visits every locus, a later one the loci that moved in the round before,
// and the search ends after a round that moves nothing or after max_rounds
// rounds.  Each move raises the target, so the search ends.  It draws
// nothing, so it changes no chain but by the state it returns.
//
// A locus's search reads and writes its own row alone, given w, p0, pi and
// phi, which it only reads; so each locus runs all its rounds on its own
// (for each round, every pair in order, until a round moves it no more),
// which gives the very values of a round after round over all loci.  On
// several threads (a WorkerTeam that lives for the call) the loci are
// taken in blocks by whichever thread is free, each thread with a scorer
// of its own; which thread searches a locus never changes its result, so
// the search returns the same L and Z for every number of threads.  The
// threads never call R; a failure on any of them (no memory) is reported
// once they have all stopped, and the entry point raises R's error after
// the scratch is gone.
#include "model/fp_setup.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "eval/locus_scorer.h"
#include "eval/scorer_call.h"
#include "model/host_api.h"
#include "model/model.h"
#include "model/native_guard.h"
#include "sampler/worker_team.h"

#include <Rinternals.h>

namespace tarvex {

namespace {

constexpr double kMoveMargin = 1e-12;

// Loci a thread takes at a time.
constexpr int kBlockLoci = 16;

// What every locus's search shares: the model, the state, the candidate
// values and the pairs of columns in their order.
struct SearchPlan {
  SearchPlan(const Model &m_, State &x_, int max_rounds_)
      : m(m_), x(x_), cand(m_.Q), K(static_cast<int>(cand.L.size())),
        max_rounds(max_rounds_) {
    if (m.C == 2) {
      pairs.push_back({1});
    } else {
      for (int a = 1; a < m.C; ++a)
        for (int b = a + 1; b < m.C; ++b) pairs.push_back({a, b});
    }
  }
  const Model &m;
  State &x;
  const Candidates cand;
  const int K;
  const int max_rounds;
  std::vector<std::vector<int>> pairs;
};

// One thread's scorer and its scores of the joint values.
struct Searcher {
  explicit Searcher(const SearchPlan &plan)
      : scorer(plan.m, plan.x),
        scores(plan.m.C == 2 ? plan.K : plan.K * plan.K) {}
  LocusScorer scorer;
  std::vector<double> scores;
};

// Moves locus s of pair cols to its best joint value; true when it moved.
bool search_pair(const SearchPlan &plan, Searcher &sr, const std::vector<int> &cols,
                 int s) {
  const int S = plan.m.S, Q = plan.m.Q, K = plan.K;
  State &x = plan.x;
  const int n_cols = static_cast<int>(cols.size());
  const int J = n_cols == 1 ? K : K * K;
  // The current value's index; a value outside the candidates stays.
  int current = 0;
  for (int j = n_cols - 1; j >= 0; --j) {
    const int k = Candidates::index(x.L[s + S * cols[j]], x.Z[s + S * cols[j]], Q);
    if (k < 0) return false;
    current = current * K + k;
  }
  LocusScorer &scorer = sr.scorer;
  scorer.load(s);
  scorer.score_all(
      s, cols.data(), n_cols, J,
      [&](int i) { set_joint_value(scorer, plan.cand, cols.data(), n_cols, i); },
      sr.scores.data());
  double now = 0.0, top = -HUGE_VAL;
  int best = 0;
  for (int i = 0; i < J; ++i) {
    const double sc = sr.scores[i];
    if (i == current) now = sc;
    if (i == 0 || sc > top) {  // the first of the best
      top = sc;
      best = i;
    }
  }
  if (!(top > now + kMoveMargin * std::fabs(now))) return false;
  int rest = best;
  for (int j = 0; j < n_cols; ++j) {
    const int k = rest % K;
    rest /= K;
    x.L[s + S * cols[j]] = plan.cand.L[k];
    x.Z[s + S * cols[j]] = plan.cand.Z[k];
  }
  return true;
}

// Every round of locus s: each pair in order, until a round moves nothing.
void search_locus(const SearchPlan &plan, Searcher &sr, int s) {
  for (int round = 0; round < plan.max_rounds; ++round) {
    bool moved = false;
    for (const std::vector<int> &cols : plan.pairs)
      if (search_pair(plan, sr, cols, s)) moved = true;
    if (!moved) return;
  }
}

// The threads' round: task t searches blocks of loci with searcher t until
// none is left.
struct SharedSearch {
  const SearchPlan *plan;
  std::vector<std::unique_ptr<Searcher>> *searchers;
  std::atomic<int> next_block{0};
  int n_blocks;
};

void search_blocks(void *context, int task) {
  SharedSearch &sh = *static_cast<SharedSearch *>(context);
  Searcher &sr = *(*sh.searchers)[task];
  const int S = sh.plan->m.S;
  for (;;) {
    const int b = sh.next_block.fetch_add(1);
    if (b >= sh.n_blocks) return;
    const int end = std::min(S, (b + 1) * kBlockLoci);
    for (int s = b * kBlockLoci; s < end; ++s) search_locus(*sh.plan, sr, s);
  }
}

}  // namespace

// Moves x.L and x.Z in place; reads w, p0, pi and phi of x.  Throws
// std::bad_alloc when scratch, or a thread's part, could not be had.
void locus_search(const Model &m, State &x, int max_rounds, int threads) {
  const int S = m.S;
  if (m.C < 2 || S <= 0 || max_rounds <= 0) return;
  const SearchPlan plan(m, x, max_rounds);
  const int n_blocks = (S + kBlockLoci - 1) / kBlockLoci;
  // At most one thread per block, and no more than kMaxThreads.
  constexpr int kMaxThreads = 256;
  const int used = std::min(std::min(threads, kMaxThreads), n_blocks);
  if (used <= 1) {
    Searcher sr(plan);
    for (int s = 0; s < S; ++s) search_locus(plan, sr, s);
    return;
  }
  WorkerTeam team(used);
  std::vector<std::unique_ptr<Searcher>> searchers;
  for (int t = 0; t < team.size(); ++t)
    searchers.push_back(std::unique_ptr<Searcher>(new Searcher(plan)));
  SharedSearch shared;
  shared.plan = &plan;
  shared.searchers = &searchers;
  shared.n_blocks = n_blocks;
  if (!team.run(team.size(), &search_blocks, &shared)) throw std::bad_alloc();
}

}  // namespace tarvex

// tarvex_locus_search(L, Z, w, p0, pi, phi, n, N, depth_scale, Q,
// max_rounds, threads) -> list(L, Z): the searched copy numbers and variant
// copies, the same for any number of threads (below 1, or NA: one); the
// arguments are left as they are.  The outputs are made before the
// search, whose scratch is gone before R's error exit may be taken.
extern "C" SEXP tarvex_locus_search(SEXP L, SEXP Z, SEXP w, SEXP p0, SEXP pi,
                                    SEXP phi, SEXP n, SEXP N,
                                    SEXP depth_scale, SEXP Q, SEXP max_rounds,
                                    SEXP threads) {
  tarvex::Model m;
  tarvex::State x;
  tarvex::scorer_call_views("tarvex_locus_search", L, Z, w, p0, pi, phi, n, N,
                            depth_scale, Q, m, x);
  SEXP L_out = PROTECT(Rf_duplicate(L));
  SEXP Z_out = PROTECT(Rf_duplicate(Z));
  x.L = REAL(L_out), x.Z = REAL(Z_out);
  const int rounds = Rf_asInteger(max_rounds);
  const int n_threads = Rf_asInteger(threads);
  const int used = n_threads == NA_INTEGER || n_threads < 1 ? 1 : n_threads;
  if (!tarvex::run_guarded([&] { tarvex::locus_search(m, x, rounds, used); })) {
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
