// threaded_sweep.cpp: the sweeps of one chain on several threads, bit for
// bit the chain of the serial sweep (src/sampler/sweep.h).
//
// Five of the eleven updates of a sweep work locus by locus: given the
// parameters that they only read (w, p0, pi, phi), each locus's update reads
// and writes row s of Z, L, M and p alone, and adds to the tallies L_count,
// which no update reads while it runs.  And the number of uniforms a locus
// takes is known before the update starts: C - 1 for each Gibbs update,
// 3 (C - 1) for the joint move, and for the row walks one per column whose
// range holds more than one value, plus the acceptance uniform, all from
// the row as it is before the update.  So every such update runs as:
//   1. count the uniforms of every block of loci (the walks only) and give
//      each block its offset;
//   2. the calling thread, which holds R's generator, draws all the update's
//      uniforms in the serial order into one buffer (with R's
//      Mersenne-Twister, through a UniformStream that makes R's values
//      without a call into R per value: sampler/uniform_stream.h), and tells
//      the threads how far it has got after every block's share;
//   3. meanwhile the threads take blocks in order: wait until the block's
//      uniforms are drawn, copy the block's rows into block-local arrays,
//      run the very update code of the serial sweep on them with a
//      BufferedDraws at the block's offset, copy the rows back (the calling
//      thread takes blocks too once it has drawn everything);
//   4. the calling thread adds each block's tally changes to L_count, block
//      after block.
// The other updates (depth, weights, copy-number prior) run on the calling
// thread with R's generator, as in the serial sweep.  Every locus does the
// same operations on the same values as in the serial sweep, so the chain
// and the generator's state are the same for every number of threads and
// every block size.
//
// Tallies: a block's changes are summed from 0.0 and added once.  With
// whole-number tallies (what every state made by the R layer has) below
// 2^52 and no negative zero, this gives the same doubles as adding the
// changes one by one; any other L_count runs the serial sweep instead.
//
// Worker threads never call R and never let an exception out; the threads
// live for one call.
#include "model/fp_setup.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <new>
#include <thread>
#include <vector>

#include "model/draw_source.h"
#include "model/log_batch.h"
#include "model/model.h"
#include "sampler/sweep.h"
#include "sampler/threaded_sweep.h"
#include "sampler/uniform_stream.h"
#include "sampler/worker_team.h"
#include "updates/row_walk_bounds.h"
#include "updates/updates.h"

namespace tarvex {

namespace {

// Rows begin..begin+size-1 of an S-row matrix of `width` columns, and back.
void gather_rows(const double *src, int S, int width, int begin, int size,
                 std::vector<double> &dst) {
  dst.resize(static_cast<size_t>(size) * width);
  for (int j = 0; j < width; ++j)
    for (int i = 0; i < size; ++i)
      dst[i + static_cast<size_t>(size) * j] =
          src[begin + i + static_cast<size_t>(S) * j];
}

void scatter_rows(const std::vector<double> &src, int S, int width, int begin,
                  int size, double *dst) {
  for (int j = 0; j < width; ++j)
    for (int i = 0; i < size; ++i)
      dst[begin + i + static_cast<size_t>(S) * j] =
          src[i + static_cast<size_t>(size) * j];
}

struct Block {
  int begin = 0;
  int size = 0;
  // The block's counts, copied once per call.
  std::vector<double> n, N, depth_scale;
  // The block's rows of the state, copied in and out around each update.
  std::vector<double> Z, L, M, p;
  // The update's changes of L_count, C x (Q + 1).
  std::vector<double> tally;
  size_t draw_offset = 0;
  size_t draw_count = 0;
  bool draws_matched = true;
};

// Uniforms the genotype row walk takes at locus s.
size_t genotype_walk_draws(const Model &m, const State &x, int s) {
  size_t k = 1;
  for (int c = 1; c < m.C; ++c) {
    const WalkRange r = genotype_range(x.Z[s + m.S * static_cast<size_t>(c)],
                                       x.L[s + m.S * static_cast<size_t>(c)]);
    if (!(r.lo == r.hi)) ++k;
  }
  return k;
}

// Uniforms the copy-number row walk takes at locus s.
size_t copy_number_walk_draws(const Model &m, const State &x, int s) {
  size_t k = 1;
  const double Q_real = m.Q;
  for (int c = 1; c < m.C; ++c) {
    const WalkRange r =
        copy_number_range(x.L[s + m.S * static_cast<size_t>(c)],
                          x.Z[s + m.S * static_cast<size_t>(c)], Q_real);
    if (!(r.lo == r.hi)) ++k;
  }
  return k;
}

class ThreadedSweeps {
 public:
  ThreadedSweeps(const Model &m, State &x, int threads, int block_size)
      : m_(m), x_(x), team_(threads) {
    // The updates of the whole chain take their long batches of logarithms
    // on the team; the blocks, which run on the team, take theirs alone.
    m_.logs = &team_logs_;
    const int S = m.S > 0 ? m.S : 0;
    for (int b = 0; b < S; b += block_size) {
      blocks_.emplace_back();
      Block &k = blocks_.back();
      k.begin = b;
      k.size = std::min(block_size, S - b);
    }
    // The counts are copied by the threads, one block each.
    run_blocks(&ThreadedSweeps::copy_counts);
  }

  // The order of run_sweep (sampler/sweep.h), with the per-locus updates
  // run block by block.
  void sweep(HeldGenerator &gen) {
    run_sweep_with(gen, static_cast<const Model &>(m_), x_,
                   [&](LocusUpdate u) { run_locus_update(u); });
  }

  bool draws_mismatched() const { return mismatch_; }

 private:
  using BlockTask = void (ThreadedSweeps::*)(Block &);

  struct Round {
    ThreadedSweeps *self;
    BlockTask task;
  };

  static void run_one(void *context, int i) {
    Round *r = static_cast<Round *>(context);
    (r->self->*(r->task))(r->self->blocks_[i]);
  }

  void run_blocks(BlockTask task, WorkerTeam::LeadFn lead = nullptr) {
    Round r{this, task};
    if (!team_.run(static_cast<int>(blocks_.size()), &ThreadedSweeps::run_one,
                   &r, lead, this))
      throw std::bad_alloc();
  }

  // The calling thread's part of a locus update's round: the update's
  // uniforms in the serial order, block after block, each block's end
  // published as soon as it is drawn, so that the blocks taken first start
  // while the later ones' uniforms are still being drawn.
  static void draw_uniforms(void *context) {
    ThreadedSweeps *self = static_cast<ThreadedSweeps *>(context);
    double *draws = self->draws_.data();
    size_t i = 0;
    for (const Block &k : self->blocks_) {
      const size_t end = k.draw_offset + k.draw_count;
      self->stream_.fill(draws + i, end - i);
      i = end;
      self->drawn_.store(end, std::memory_order_release);
    }
  }

  // Waits until the uniforms up to `end` are drawn.
  void wait_for_draws(size_t end) const {
    while (!WorkerTeam::spin_until([&] {
      return drawn_.load(std::memory_order_acquire) >= end;
    }))
      std::this_thread::yield();
  }

  void copy_counts(Block &k) {
    const Model &m = m_;
    gather_rows(m.n, m.S, m.T, k.begin, k.size, k.n);
    gather_rows(m.N, m.S, m.T, k.begin, k.size, k.N);
    gather_rows(m.depth_scale, m.S, m.T, k.begin, k.size, k.depth_scale);
  }

  void count_draws(Block &k) {
    size_t total = 0;
    for (int s = k.begin; s < k.begin + k.size; ++s)
      total += update_ == LocusUpdate::kGenotypeRows
                   ? genotype_walk_draws(m_, x_, s)
                   : copy_number_walk_draws(m_, x_, s);
    k.draw_count = total;
  }

  static bool moves_tallies(LocusUpdate u) {
    return u == LocusUpdate::kCopyNumberGibbs ||
           u == LocusUpdate::kCopyNumberRows || u == LocusUpdate::kJointMove;
  }

  void update_block(Block &k) {
    const Model &m = m_;
    const State &x = x_;
    const int B = k.size;
    gather_rows(x.Z, m.S, m.C, k.begin, B, k.Z);
    gather_rows(x.L, m.S, m.C, k.begin, B, k.L);
    gather_rows(x.M, m.S, m.T, k.begin, B, k.M);
    gather_rows(x.p, m.S, m.T, k.begin, B, k.p);
    k.tally.assign(tally_size_, 0.0);
    // The block as a model and a state of its own: its rows, its counts,
    // its tallies; the parameters shared, read only.
    Model bm = m;
    bm.S = B;
    bm.logs = &block_logs_;
    bm.n = k.n.data(), bm.N = k.N.data(), bm.depth_scale = k.depth_scale.data();
    bm.N_sum = nullptr;
    State bx = x;
    bx.Z = k.Z.data(), bx.L = k.L.data(), bx.M = k.M.data(), bx.p = k.p.data();
    bx.L_count = k.tally.data();
    wait_for_draws(k.draw_offset + k.draw_count);
    const double *first = draws_.data() + k.draw_offset;
    BufferedDraws d(first, first + k.draw_count);
    update_loci(d, bm, bx, update_);
    k.draws_matched = d.used_exactly();
    scatter_rows(k.Z, m.S, m.C, k.begin, B, x.Z);
    scatter_rows(k.L, m.S, m.C, k.begin, B, x.L);
    scatter_rows(k.M, m.S, m.T, k.begin, B, x.M);
    scatter_rows(k.p, m.S, m.T, k.begin, B, x.p);
  }

  void run_locus_update(LocusUpdate which) {
    const Model &m = m_;
    update_ = which;
    const size_t per_entry = which == LocusUpdate::kJointMove ? 3 : 1;
    const bool per_entry_draws = which == LocusUpdate::kGenotypeGibbs ||
                                 which == LocusUpdate::kCopyNumberGibbs ||
                                 which == LocusUpdate::kJointMove;
    // The Gibbs updates and the joint move do nothing without subclones.
    if (per_entry_draws && m.C <= 1) return;
    if (per_entry_draws) {
      for (Block &k : blocks_)
        k.draw_count = per_entry * static_cast<size_t>(m.C - 1) * k.size;
    } else {
      run_blocks(&ThreadedSweeps::count_draws);
    }
    size_t total = 0;
    for (Block &k : blocks_) {
      k.draw_offset = total;
      total += k.draw_count;
    }
    draws_.resize(total);
    drawn_.store(0);
    // The uniforms come from R's generator (held by this thread) through
    // the stream, which draws them without a call into R per value.
    if (!stream_.open()) throw std::bad_alloc();
    try {
      run_blocks(&ThreadedSweeps::update_block, &ThreadedSweeps::draw_uniforms);
    } catch (...) {
      stream_.close();
      throw;
    }
    if (!stream_.close()) throw std::bad_alloc();
    for (const Block &k : blocks_)
      if (!k.draws_matched) mismatch_ = true;
    if (moves_tallies(which)) {
      double *L_count = x_.L_count;
      for (const Block &k : blocks_)
        for (size_t i = 0; i < tally_size_; ++i)
          if (k.tally[i] != 0.0) L_count[i] = L_count[i] + k.tally[i];
    }
  }

  Model m_;
  State &x_;
  WorkerTeam team_;
  const VectorLog vector_log_;
  const LogBatch team_logs_{&vector_log_, &team_};
  const LogBatch block_logs_{&vector_log_, nullptr};
  std::vector<Block> blocks_;
  std::vector<double> draws_;
  std::atomic<size_t> drawn_{0};
  UniformStream stream_;
  LocusUpdate update_ = LocusUpdate::kGenotypeGibbs;
  size_t tally_size_ = static_cast<size_t>(m_.C > 0 ? m_.C : 0) *
                       (m_.Q >= 0 ? m_.Q + 1 : 0);
  bool mismatch_ = false;
};

// Whether block-wise tally changes give the serial doubles (see the top).
bool tallies_are_whole(const Model &m, const State &x) {
  const size_t size =
      static_cast<size_t>(m.C > 0 ? m.C : 0) * (m.Q >= 0 ? m.Q + 1 : 0);
  for (size_t i = 0; i < size; ++i) {
    const double v = x.L_count[i];
    if (!(std::fabs(v) <= 4503599627370496.0)) return false;  // 2^52, NaN
    if (v != std::trunc(v)) return false;
    if (v == 0.0 && std::signbit(v)) return false;
  }
  return true;
}

}  // namespace

int default_block_size(int S, int threads) {
  // About eight blocks per thread, so that uneven blocks even out, but not
  // so small that the per-block set-up (prior table, w_tilde) shows.
  const long per = threads > 0 ? (static_cast<long>(S) + 8L * threads - 1) /
                                     (8L * threads)
                               : S;
  return static_cast<int>(std::max(64L, std::min(4096L, per)));
}

ThreadedStatus run_threaded_sweeps(const Model &m, State &x, int n_iter,
                                   int threads, int block_size) {
  if (n_iter <= 0) return ThreadedStatus::kOk;
  if (block_size <= 0) block_size = default_block_size(m.S, threads);
  const int S = m.S > 0 ? m.S : 0;
  const int blocks = S > 0 ? (S + block_size - 1) / block_size : 0;
  // At most one thread per block, and no more than kMaxThreads.
  constexpr int kMaxThreads = 256;
  int used = std::min(std::min(threads, kMaxThreads), std::max(blocks, 1));
  if (used < 1) used = 1;
  HeldGenerator gen;
  if (used == 1 || !tallies_are_whole(m, x)) {
    const VectorLog vector_log;
    const LogBatch logs{&vector_log, nullptr};
    Model serial = m;
    serial.logs = &logs;
    for (int i = 0; i < n_iter; ++i) run_sweep(gen, serial, x);
    return ThreadedStatus::kOk;
  }
  ThreadedSweeps sweeps(m, x, used, block_size);
  for (int i = 0; i < n_iter; ++i) {
    sweeps.sweep(gen);
    if (sweeps.draws_mismatched()) return ThreadedStatus::kDrawMismatch;
  }
  return ThreadedStatus::kOk;
}

}  // namespace tarvex
