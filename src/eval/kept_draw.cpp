// kept_draw.cpp: what the recorder of a chain (R/recorder.R) does with one
// kept state, in one pass over its loci on a team of threads
// (tarvex_kept_draw), and the closing of its runs (tarvex_kept_runs).
//
// For the state (L, Z, M, p, phi, w) and the training counts it
//   - counts the copy numbers and variant copies into their tallies,
//     S x C x (Q + 1), by runs: every entry (s, c) of L and of Z has its
//     current value and the draw from which it has held it; only when the
//     value changes is the length of the run that ends added to the tally
//     entry of its value, and tarvex_kept_runs adds the runs still open
//     (before the tallies are handed out).  The counts are whole numbers,
//     so they are the same, bit for bit, as adding 1 to the entry of every
//     draw's value; but a draw reads the states and the runs in order and
//     writes the tallies only where a value changed, instead of writing
//     into the whole of two tallies (tens of megabytes at 100,000 loci);
//   - adds to the per-variant sums of the variant tally (R/variant_tally.R),
//     S x T each: ccf, p, log p, log1p(-p), log lambda and lambda, with
//     lambda = M[s,t] phi[t]; and, when it has one, 1 to the cell of
//     (locus, carrying set) of its grid, by runs of the carrying set of
//     every locus as the tallies are counted (the R layer closes them);
//   - forms the carrying set of every locus as a number (bit c - 1 set when
//     Z[s,c] > 0), the distinct sets in the order of their first locus with
//     their numbers of loci, and the K x K numbers of loci that two
//     subclones both carry (what the tree tally, R/tree_tally.R, keeps);
//   - scores the state: its log posterior as eval/log_posterior.cpp makes it
//     and the log-likelihood of the counts as eval/heldout_likelihood.cpp
//     makes it.
// Every double is the one the R code of the recorder and the two scores
// give: each cell's sum takes one addition per draw, the weights of the
// carried subclones are added in column order as the matrix product of R's
// reference BLAS adds them, the logarithms are those of the C library (in
// batches through model/vector_log.h, bit for bit the same), and the two
// scores add their cells' terms in locus-major order on the calling thread,
// each term formed as the scores form it.  The loci are independent: the
// threads take blocks of them, and nothing depends on which thread takes
// which block.
//
// The sums and runs are written in place: the R layer hands over only
// arrays that its recorder owns (made by it, or copied once from sums it
// was given or has handed out) and that nothing else refers to.
#include "model/fp_setup.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <climits>
#include <cstddef>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "eval/evaluations.h"
#include "model/host_api.h"
#include "model/model.h"
#include "model/native_guard.h"
#include "model/vector_log.h"
#include "sampler/worker_team.h"

#include <Rinternals.h>

namespace tarvex {

namespace {

// The carrying sets are counted in a table of 2^K cells when K is at most
// this; above it the R layer counts them itself.
constexpr int kMaxTableBits = 16;
// The largest table of the ccf of every carrying set and sample.
constexpr std::size_t kMaxCcfTable = 1 << 16;
// Cells per batch of logarithms.
constexpr int kBatch = 256;

struct KeptDraw {
  int S, T, C, Q;
  const double *L, *Z, *M, *p, *phi, *w, *den;
  const double *n, *N, *depth_scale;
  double *L_tally, *Z_tally;
  // the runs: the value + 1 of every entry (0: none yet) and its first draw
  int *L_cur, *L_since, *Z_cur, *Z_since;
  int kept;  // the draws counted before this one
  // the runs of the grid: the carrying set + 1 of every locus and its first
  // draw, and the draws counted into the grid before this one
  int *G_cur, *G_since;
  int grid_kept;
  double *ccf, *psum, *log_p, *log_q, *log_lam, *lam;
  // the ccf of every carrying set in every sample (T x 2^K, sample-major),
  // or none: each locus's own weights are added then
  const double *ccf_of;
  std::size_t n_sets;
  double *grid;        // S 2^K, or none
  int n_codes;         // 2^K when there is a grid
  double *code;        // S
  double *post_term;   // S T, locus-major
  double *like_term;   // S T, locus-major
  const VectorLog *vlog;
  int block;
  std::atomic<bool> *bad;  // a copy number outside 0..Q
};

// carry %*% t(w[, -1]) of locus s and sample t: the weights of the
// subclones that carry the variant, added in column order from 0 as the
// reference BLAS adds them (the products with 0 and 1 are exact, and adding
// a zero product changes nothing).
double carried_weight(const double *Z, int s, int S, const double *w, int t, int T, int C) {
  double v = 0.0;
  for (int c = 1; c < C; ++c)
    if (Z[s + static_cast<std::size_t>(S) * c] > 0) v += w[t + T * c];
  return v;
}

void kept_draw_block(void *context, int task) {
  const KeptDraw &d = *static_cast<const KeptDraw *>(context);
  const int S = d.S, T = d.T, C = d.C, Q = d.Q;
  const int begin = task * d.block;
  const int end = std::min(S, begin + d.block);
  const std::size_t SC = static_cast<std::size_t>(S) * C;
  // The runs and the carrying set of every locus.
  const int k = d.kept;
  for (int s = begin; s < end; ++s) {
    double code = 0.0, bit = 1.0;
    for (int c = 0; c < C; ++c) {
      const std::size_t at = s + static_cast<std::size_t>(S) * c;
      const double l = d.L[at], z = d.Z[at];
      if (!(l >= 0 && l <= Q && z >= 0 && z <= Q)) {
        d.bad->store(true);
        continue;
      }
      const int lv = static_cast<int>(l) + 1, zv = static_cast<int>(z) + 1;
      if (lv != d.L_cur[at]) {
        if (d.L_cur[at] > 0 && d.L_cur[at] <= Q + 1)
          d.L_tally[at + SC * (d.L_cur[at] - 1)] += k - d.L_since[at];
        d.L_cur[at] = lv;
        d.L_since[at] = k;
      }
      if (zv != d.Z_cur[at]) {
        if (d.Z_cur[at] > 0 && d.Z_cur[at] <= Q + 1)
          d.Z_tally[at + SC * (d.Z_cur[at] - 1)] += k - d.Z_since[at];
        d.Z_cur[at] = zv;
        d.Z_since[at] = k;
      }
      if (c > 0) {
        if (z > 0) code += bit;
        bit *= 2;
      }
    }
    d.code[s] = code;
    if (d.grid != nullptr) {
      const int gv = static_cast<int>(code) + 1;
      const int g = d.G_cur[s];
      if (gv != g) {
        if (g > 0 && g <= d.n_codes)
          d.grid[static_cast<std::size_t>(g - 1) * S + s] += d.grid_kept - d.G_since[s];
        d.G_cur[s] = gv;
        d.G_since[s] = d.grid_kept;
      }
    }
  }
  // The cells, a batch of loci of one sample at a time.
  double lp[kBatch], lq[kBatch], lM[kBatch], llam[kBatch], lden[kBatch];
  double arg[kBatch], lam[kBatch], lambda[kBatch];
  for (int t = 0; t < T; ++t) {
    const double ph = d.phi[t];
    for (int b = begin; b < end; b += kBatch) {
      const int nb = std::min(kBatch, end - b);
      const std::size_t c0 = b + static_cast<std::size_t>(S) * t;
      const double *p = d.p + c0, *M = d.M + c0;
      for (int i = 0; i < nb; ++i) {
        lam[i] = M[i] * ph;
        lambda[i] = ph * M[i] * d.depth_scale[c0 + i] * 0.5;
        arg[i] = 1 - p[i];
      }
      (*d.vlog)(p, lp, nb);
      (*d.vlog)(arg, lq, nb);
      (*d.vlog)(M, lM, nb);
      (*d.vlog)(lam, llam, nb);
      (*d.vlog)(lambda, lden, nb);
      for (int i = 0; i < nb; ++i) {
        const std::size_t cell = c0 + i;
        const int s = b + i;
        if (d.ccf_of != nullptr) {
          d.ccf[cell] += d.ccf_of[static_cast<std::size_t>(t) * d.n_sets +
                                  static_cast<std::size_t>(d.code[s])];
        } else if (C > 1) {
          d.ccf[cell] += carried_weight(d.Z, s, S, d.w, t, T, C) / d.den[t];
        }
        d.psum[cell] += p[i];
        d.log_p[cell] += lp[i];
        d.log_q[cell] += std::log1p(-p[i]);
        d.log_lam[cell] += llam[i];
        d.lam[cell] += lam[i];
        const double Nc = d.N[cell], nc = d.n[cell];
        const std::size_t at = static_cast<std::size_t>(s) * T + t;
        // the terms of eval/log_posterior.cpp (step 5) and of
        // eval/heldout_likelihood.cpp, as they form them
        d.post_term[at] = Nc * lM[i] - (ph * M[i]) * 0.5 + nc * lp[i] + (Nc - nc) * lq[i];
        d.like_term[at] = Nc * lden[i] - lambda[i] + nc * lp[i] + (Nc - nc) * lq[i];
      }
    }
  }
}

}  // namespace

struct KeptDrawScores {
  double log_post = 0.0, loglik = 0.0;
  bool bad = false;
};

namespace {

// The two scores: the prior terms, then the cells' terms of every block in
// block order, so in locus-major order, one addition at a time.  Whichever
// thread ends a block adds the terms of the blocks that are done and next
// in order, one thread at a time (`busy`); the calling thread forms the
// prior terms first, while the workers start on the blocks.  The sums are
// the same whichever thread adds which block.
struct ScoreSums {
  const KeptDraw *d;
  const Model *m;
  const State *x;
  const LogPosteriorExtras *e;
  std::atomic<bool> *done = nullptr;  // per block
  int n_blocks;
  std::atomic<bool> prior_done{false}, busy{false};
  std::atomic<int> next{0};  // the next block to add, changed under busy
  double post = 0.0, like = 0.0;
};

bool next_ready(const ScoreSums &z) {
  const int b = z.next.load();
  return z.prior_done.load() && b < z.n_blocks && z.done[b].load();
}

void add_ready(ScoreSums &z) {
  const KeptDraw &d = *z.d;
  for (;;) {
    bool idle = false;
    if (!z.busy.compare_exchange_strong(idle, true)) return;
    while (next_ready(z)) {
      const int b = z.next.load();
      const std::size_t from = static_cast<std::size_t>(b) * d.block * d.T;
      const std::size_t to = std::min(static_cast<std::size_t>(b + 1) * d.block,
                                      static_cast<std::size_t>(d.S)) * d.T;
      double post = z.post, like = z.like;
      for (std::size_t i = from; i < to; ++i) post += d.post_term[i];
      for (std::size_t i = from; i < to; ++i) like += d.like_term[i];
      z.post = post;
      z.like = like;
      z.next.store(b + 1);
    }
    z.busy.store(false);
    // A block that ended while this thread was adding, whose thread then
    // found it busy, is added here (every operation here is sequentially
    // consistent, so one of the two threads sees the other's store).
    if (!next_ready(z)) return;
  }
}

void add_prior(void *context) {
  ScoreSums &z = *static_cast<ScoreSums *>(context);
  z.post = log_posterior_prior(*z.m, *z.x, *z.e);
  z.prior_done.store(true);
  add_ready(z);
}

void kept_draw_task(void *context, int task) {
  ScoreSums &z = *static_cast<ScoreSums *>(context);
  kept_draw_block(const_cast<KeptDraw *>(z.d), task);
  z.done[task].store(true);
  add_ready(z);
}

}  // namespace

// One kept state into the sums of d (d.code and the terms in d.post_term and
// d.like_term, S T each, are filled here); the scores from the prior terms
// of m, x and e.
void kept_draw(KeptDraw &d, const Model &m, const State &x,
               const LogPosteriorExtras &e, int threads, KeptDrawScores &out) {
  const VectorLog vlog;
  // With few subclones the ccf of every carrying set is formed once, as
  // each locus would form it.
  const int K = d.C - 1;
  std::vector<double> ccf_of;
  d.ccf_of = nullptr;
  if (K >= 1 && K <= kMaxTableBits && (static_cast<std::size_t>(d.T) << K) <= kMaxCcfTable) {
    d.n_sets = static_cast<std::size_t>(1) << K;
    ccf_of.resize(d.T * d.n_sets);
    for (int t = 0; t < d.T; ++t)
      for (std::size_t u = 0; u < d.n_sets; ++u) {
        double v = 0.0;
        for (int c = 1; c < d.C; ++c)
          if ((u >> (c - 1)) & 1) v += d.w[t + d.T * c];
        ccf_of[t * d.n_sets + u] = v / d.den[t];
      }
    d.ccf_of = ccf_of.data();
  }
  std::atomic<bool> bad{false};
  d.vlog = &vlog;
  d.bad = &bad;
  ScoreSums z;
  z.d = &d, z.m = &m, z.x = &x, z.e = &e;
  z.n_blocks = 0;
  std::unique_ptr<std::atomic<bool>[]> done;
  if (d.S > 0) {
    WorkerTeam team(std::max(1, std::min(threads, d.S / 4096 + 1)));
    const int parts = team.size() * 4;
    d.block = std::max(1, (d.S + parts - 1) / parts);
    z.n_blocks = (d.S + d.block - 1) / d.block;
    done.reset(new std::atomic<bool>[z.n_blocks]);
    for (int b = 0; b < z.n_blocks; ++b) done[b].store(false);
    z.done = done.get();
    if (!team.run(z.n_blocks, &kept_draw_task, &z, &add_prior, &z)) throw std::bad_alloc();
  } else {
    add_prior(&z);
  }
  add_ready(z);
  if (z.next.load() != z.n_blocks) throw std::bad_alloc();
  out.bad = bad.load();
  out.log_post = z.post;
  out.loglik = std::isnan(z.like) ? R_NegInf : z.like;
}

}  // namespace tarvex

namespace {

bool is_doubles(SEXP x, R_xlen_t n) { return TYPEOF(x) == REALSXP && XLENGTH(x) == n; }

// A list of `count` plain integer vectors of n entries each.
bool int_runs_ok(SEXP runs, int count, R_xlen_t n) {
  if (TYPEOF(runs) != VECSXP || XLENGTH(runs) != count) return false;
  for (int j = 0; j < count; ++j) {
    SEXP r = VECTOR_ELT(runs, j);
    if (TYPEOF(r) != INTSXP || XLENGTH(r) != n || ALTREP(r)) return false;
  }
  return true;
}

// The runs of the tallies: list(L_cur, L_since, Z_cur, Z_since), S C
// entries each.
bool runs_ok(SEXP runs, R_xlen_t SC) { return int_runs_ok(runs, 4, SC); }

// The tallies: plain double vectors of S C (Q + 1) entries.
bool tallies_ok(SEXP L_tally, SEXP Z_tally, R_xlen_t n) {
  return is_doubles(L_tally, n) && is_doubles(Z_tally, n) && !ALTREP(L_tally) &&
         !ALTREP(Z_tally);
}

}  // namespace

// tarvex_kept_draw(L, Z, M, p, phi, w, den, n, N, depth_scale, prior, sums,
// runs, kept, grid_runs, grid_kept, scratch, threads) -> list(log_post,
// loglik, code, sets, counts, inter):
//   L, Z (S x C), M, p (S x T), phi (T), w (T x C), den (T, the sums of the
//   subclone weights of every sample as R's rowSums makes them), the counts
//   n, N and depth_scale (S x T);
//   prior: list(pi, L_count, pi_dir, w_dir, c(pi_a, pi_b, phi_a, phi_b), Q),
//   the terms of the log posterior (w_dir as fn_eval_log_post takes it);
//   sums: list(L_tally, Z_tally, ccf, p, log_p, log_q, log_lam, lam, grid),
//   added to in place (grid NULL for none);
//   runs: list(L_cur, L_since, Z_cur, Z_since), S x C integers each, the
//   runs of the tallies (all 0 before the first draw), updated in place;
//   kept: the draws counted into the tallies and runs so far;
//   grid_runs: list(cur, since), S integers each, the runs of the grid
//   (NULL when there is no grid), updated in place, and grid_kept the
//   draws counted into the grid and its runs so far;
//   scratch: 2 S T doubles that the pass may overwrite (the cells' terms of
//   the two scores; the recorder keeps one for all its draws, so that no
//   new memory is touched per draw);
//   threads: the threads to use.
// `sets` (doubles, the distinct carrying sets in the order of their first
// locus), `counts` (integers) and `inter` (K x K doubles) are NULL when
// there are more than 16 subclones.  Every argument is checked before
// anything is written; R's error exit is taken only with no C++ object
// alive.
extern "C" SEXP tarvex_kept_draw(SEXP L, SEXP Z, SEXP M, SEXP p, SEXP phi, SEXP w,
                                 SEXP den, SEXP n, SEXP N, SEXP depth_scale,
                                 SEXP prior, SEXP sums, SEXP runs, SEXP kept,
                                 SEXP grid_runs, SEXP grid_kept, SEXP scratch,
                                 SEXP threads) {
  if (TYPEOF(L) != REALSXP || !Rf_isMatrix(L) || TYPEOF(phi) != REALSXP)
    Rf_error("tarvex_kept_draw: L must be a double matrix and phi doubles");
  const int S = Rf_nrows(L), C = Rf_ncols(L), T = Rf_length(phi);
  const R_xlen_t ST = static_cast<R_xlen_t>(S) * T, SC = static_cast<R_xlen_t>(S) * C;
  if (TYPEOF(prior) != VECSXP || XLENGTH(prior) != 6 || TYPEOF(sums) != VECSXP ||
      XLENGTH(sums) != 9)
    Rf_error("tarvex_kept_draw: prior and sums must be lists of 6 and 9");
  const int Q = Rf_asInteger(VECTOR_ELT(prior, 5));
  const int n_threads = Rf_asInteger(threads), n_kept = Rf_asInteger(kept);
  const int n_grid_kept = Rf_asInteger(grid_kept);
  if (Q == NA_INTEGER || Q < 0 || n_threads == NA_INTEGER || n_threads < 1 ||
      n_kept == NA_INTEGER || n_kept < 0 || n_kept == INT_MAX ||
      n_grid_kept == NA_INTEGER || n_grid_kept < 0 || n_grid_kept == INT_MAX)
    Rf_error("tarvex_kept_draw: Q, kept and threads must be whole numbers");
  const R_xlen_t tally = SC * (Q + 1);
  const int K = C - 1;
  SEXP pi = VECTOR_ELT(prior, 0), L_count = VECTOR_ELT(prior, 1);
  SEXP pi_dir = VECTOR_ELT(prior, 2), w_dir = VECTOR_ELT(prior, 3);
  SEXP hyper = VECTOR_ELT(prior, 4);
  SEXP grid = VECTOR_ELT(sums, 8);
  const R_xlen_t cells_grid = K <= 30 ? static_cast<R_xlen_t>(S) << K : -1;
  if (!is_doubles(Z, SC) || !is_doubles(M, ST) || !is_doubles(p, ST) ||
      !is_doubles(w, static_cast<R_xlen_t>(T) * C) || !is_doubles(den, T) ||
      !is_doubles(n, ST) || !is_doubles(N, ST) || !is_doubles(depth_scale, ST) ||
      !is_doubles(pi, static_cast<R_xlen_t>(C) * (Q + 1)) ||
      !is_doubles(L_count, static_cast<R_xlen_t>(C) * (Q + 1)) || !is_doubles(pi_dir, Q) ||
      !is_doubles(w_dir, C) || !is_doubles(hyper, 4) ||
      !tallies_ok(VECTOR_ELT(sums, 0), VECTOR_ELT(sums, 1), tally) || !runs_ok(runs, SC) ||
      !is_doubles(scratch, 2 * ST) || ALTREP(scratch) ||
      (!Rf_isNull(grid) && (!is_doubles(grid, cells_grid) || ALTREP(grid) ||
                            !int_runs_ok(grid_runs, 2, S))))
    Rf_error("tarvex_kept_draw: arrays of the wrong type or length");
  for (int j = 2; j < 8; ++j)
    if (!is_doubles(VECTOR_ELT(sums, j), ST))
      Rf_error("tarvex_kept_draw: the per-variant sums must be S x T doubles");
  // written through their data pointers: plain vectors only
  for (int j = 0; j < 9; ++j)
    if (ALTREP(VECTOR_ELT(sums, j)))
      Rf_error("tarvex_kept_draw: the sums must be plain vectors");
  const bool table = K <= tarvex::kMaxTableBits;
  const R_xlen_t n_codes = table ? static_cast<R_xlen_t>(1) << K : 0;

  SEXP out = PROTECT(Rf_allocVector(VECSXP, 6));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 6));
  const char *nm[] = {"log_post", "loglik", "code", "sets", "counts", "inter"};
  for (int i = 0; i < 6; ++i) SET_STRING_ELT(names, i, Rf_mkChar(nm[i]));
  Rf_setAttrib(out, R_NamesSymbol, names);
  SET_VECTOR_ELT(out, 2, Rf_allocVector(REALSXP, S));
  // The number of loci of every carrying set, and the first locus of each.
  int *n_of = nullptr, *first = nullptr;
  if (table) {
    n_of = reinterpret_cast<int *>(R_alloc(n_codes, sizeof(int)));
    first = reinterpret_cast<int *>(R_alloc(n_codes, sizeof(int)));
  }

  tarvex::Model m;
  m.S = S, m.T = T, m.C = C, m.Q = Q, m.n = REAL(n), m.N = REAL(N);
  m.pi_a = REAL(hyper)[0], m.pi_b = REAL(hyper)[1], m.pi_dir = REAL(pi_dir);
  m.phi_a = REAL(hyper)[2], m.phi_b = REAL(hyper)[3];
  tarvex::State x;
  x.pi = REAL(pi), x.L_count = REAL(L_count), x.L = REAL(L), x.phi = REAL(phi);
  x.w = REAL(w);
  // the two scalar parameters with flat priors, as native_log_post() scores them
  const tarvex::LogPosteriorExtras e{REAL(w_dir), 0.5, 1, 1, 0.5, 1, 1};
  tarvex::KeptDraw d{};
  d.S = S, d.T = T, d.C = C, d.Q = Q;
  d.L = REAL(L), d.Z = REAL(Z), d.M = REAL(M), d.p = REAL(p), d.phi = REAL(phi);
  d.w = REAL(w), d.den = REAL(den), d.n = REAL(n), d.N = REAL(N);
  d.depth_scale = REAL(depth_scale);
  d.L_tally = REAL(VECTOR_ELT(sums, 0)), d.Z_tally = REAL(VECTOR_ELT(sums, 1));
  d.L_cur = INTEGER(VECTOR_ELT(runs, 0)), d.L_since = INTEGER(VECTOR_ELT(runs, 1));
  d.Z_cur = INTEGER(VECTOR_ELT(runs, 2)), d.Z_since = INTEGER(VECTOR_ELT(runs, 3));
  d.kept = n_kept;
  d.ccf = REAL(VECTOR_ELT(sums, 2)), d.psum = REAL(VECTOR_ELT(sums, 3));
  d.log_p = REAL(VECTOR_ELT(sums, 4)), d.log_q = REAL(VECTOR_ELT(sums, 5));
  d.log_lam = REAL(VECTOR_ELT(sums, 6)), d.lam = REAL(VECTOR_ELT(sums, 7));
  d.grid = Rf_isNull(grid) ? nullptr : REAL(grid);
  if (d.grid != nullptr) {
    d.n_codes = 1 << K;
    d.G_cur = INTEGER(VECTOR_ELT(grid_runs, 0)), d.G_since = INTEGER(VECTOR_ELT(grid_runs, 1));
    d.grid_kept = n_grid_kept;
  }
  d.code = REAL(VECTOR_ELT(out, 2));
  d.post_term = REAL(scratch);
  d.like_term = REAL(scratch) + ST;
  tarvex::KeptDrawScores scores;
  if (!tarvex::run_guarded([&] { tarvex::kept_draw(d, m, x, e, n_threads, scores); })) {
    UNPROTECT(2);
    tarvex::stop_scratch_failure();
  }
  if (scores.bad) {
    UNPROTECT(2);
    Rf_error("tarvex_kept_draw: a copy number outside 0..Q");
  }
  SET_VECTOR_ELT(out, 0, Rf_ScalarReal(scores.log_post));
  SET_VECTOR_ELT(out, 1, Rf_ScalarReal(scores.loglik));
  if (table) {
    const double *code = REAL(VECTOR_ELT(out, 2));
    std::fill(n_of, n_of + n_codes, 0);
    int n_sets = 0;
    for (int s = 0; s < S; ++s) {
      const int k = static_cast<int>(code[s]);
      if (n_of[k]++ == 0) first[n_sets++] = k;
    }
    SEXP sets = PROTECT(Rf_allocVector(REALSXP, n_sets));
    SEXP counts = PROTECT(Rf_allocVector(INTSXP, n_sets));
    SEXP inter = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(K) * K));
    double *in = REAL(inter);
    std::fill(in, in + static_cast<std::size_t>(K) * K, 0.0);
    for (int i = 0; i < n_sets; ++i) {
      const int k = first[i];
      REAL(sets)[i] = k;
      INTEGER(counts)[i] = n_of[k];
      for (int a = 0; a < K; ++a) {
        if (!((k >> a) & 1)) continue;
        for (int b = 0; b < K; ++b)
          if ((k >> b) & 1) in[a + static_cast<std::size_t>(K) * b] += n_of[k];
      }
    }
    SET_VECTOR_ELT(out, 3, sets);
    SET_VECTOR_ELT(out, 4, counts);
    SET_VECTOR_ELT(out, 5, inter);
    UNPROTECT(3);
  }
  UNPROTECT(2);
  return out;
}

// tarvex_kept_runs(L_tally, Z_tally, runs, kept, Q): adds every open run of
// `runs` (see tarvex_kept_draw) to its tally entry, as if it ended after
// draw `kept`, and starts it again there, in place; the tallies then hold
// the counts of the first `kept` draws.  Returns NULL.
extern "C" SEXP tarvex_kept_runs(SEXP L_tally, SEXP Z_tally, SEXP runs, SEXP kept, SEXP Q) {
  const int q = Rf_asInteger(Q), n_kept = Rf_asInteger(kept);
  if (q == NA_INTEGER || q < 0 || n_kept == NA_INTEGER || n_kept < 0 ||
      TYPEOF(runs) != VECSXP || XLENGTH(runs) != 4)
    Rf_error("tarvex_kept_runs: Q and kept must be whole numbers, runs a list of 4");
  const R_xlen_t SC = XLENGTH(VECTOR_ELT(runs, 0));
  if (!runs_ok(runs, SC) || !tallies_ok(L_tally, Z_tally, SC * (q + 1)))
    Rf_error("tarvex_kept_runs: arrays of the wrong type or length");
  for (int j = 0; j < 2; ++j) {
    double *tally = REAL(j == 0 ? L_tally : Z_tally);
    int *cur = INTEGER(VECTOR_ELT(runs, 2 * j)), *since = INTEGER(VECTOR_ELT(runs, 2 * j + 1));
    for (R_xlen_t at = 0; at < SC; ++at) {
      if (cur[at] <= 0 || cur[at] > q + 1) continue;
      tally[at + SC * (cur[at] - 1)] += n_kept - since[at];
      since[at] = n_kept;
    }
  }
  return R_NilValue;
}
