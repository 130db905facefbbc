// log_batch.h: where a sweep takes its logarithms in batches.
//
// A LogBatch takes the logarithms of an array in place, each value bit for
// bit std::log of it: through the exact vector logarithm when its
// self-test passed (model/vector_log.h), and, with a worker team and a long
// array, on the team's threads, a share each (a logarithm depends on its
// argument alone, so who computes it changes nothing).  A Model without a
// LogBatch (the exported single updates) takes them one by one.
#ifndef TARVEX_LOG_BATCH_H
#define TARVEX_LOG_BATCH_H

#include "model/fp_setup.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <memory>
#include <thread>

#include "model/vector_log.h"
#include "sampler/worker_team.h"

namespace tarvex {

struct LogBatch {
  const VectorLog *vector_log = nullptr;
  WorkerTeam *team = nullptr;  // none inside a worker's task

  void operator()(double *v, std::size_t count) const {
    // Shares of at least this many values go to other threads.
    constexpr std::size_t kShare = 2048;
    if (team != nullptr && team->size() > 1 && count >= 2 * kShare) {
      Job job{this, v, count, 0};
      const std::size_t parts =
          std::min<std::size_t>(static_cast<std::size_t>(team->size()) * 2,
                                count / kShare);
      job.share = (count + parts - 1) / parts;
      job.share = (job.share + 3) / 4 * 4;
      const int tasks = static_cast<int>((count + job.share - 1) / job.share);
      team->run(tasks, &LogBatch::run_share, &job);
      return;
    }
    apply(v, count);
  }

  // Whether for_ranges shares a range of `count` out.
  bool shares(std::size_t count) const {
    return team != nullptr && team->size() > 1 && count >= 2 * kRange;
  }

  // Runs f(begin, end) over pieces of [0, count) that cover it, on the
  // team's threads when it shares the range, else f(0, count) here.  f
  // must not throw and must write only what belongs to its piece.
  template <class F>
  void for_ranges(std::size_t count, F &f) const {
    if (!shares(count)) {
      f(std::size_t{0}, count);
      return;
    }
    struct Ranges {
      F *f;
      std::size_t count, share;
    };
    const std::size_t parts = std::min<std::size_t>(
        static_cast<std::size_t>(team->size()) * 2, count / kRange);
    Ranges r{&f, count, (count + parts - 1) / parts};
    const int tasks = static_cast<int>((count + r.share - 1) / r.share);
    team->run(tasks,
              [](void *context, int i) {
                Ranges *q = static_cast<Ranges *>(context);
                const std::size_t b = static_cast<std::size_t>(i) * q->share;
                const std::size_t e = std::min(b + q->share, q->count);
                (*q->f)(b, e);
              },
              &r);
  }

  // As for_ranges, and then g(begin, end) for every piece in order, each as
  // soon as its f and the g of the piece before have ended, while the later
  // pieces are still computed: a sum in a fixed order over what f makes
  // runs beside the making.  The g of a piece runs on whichever thread
  // holds the sum when the piece is ready, most often the one whose f just
  // made it, so that the sum reads what f wrote from that thread's own
  // cache (the sums are bound by that reading, not by their additions);
  // only the running totals pass from thread to thread.  The g calls never
  // overlap and each starts after the one before has ended, so they give
  // the doubles of a loop over the pieces here.  f and g must not throw,
  // and g must not call R.
  template <class F, class G>
  void for_ranges_in_order(std::size_t count, F &f, G &g) const {
    if (!shares(count)) {
      f(std::size_t{0}, count);
      g(std::size_t{0}, count);
      return;
    }
    struct Ordered {
      F *f;
      G *g;
      std::size_t count, share;
      int tasks;
      std::atomic<int> next;    // the first piece no thread has taken
      std::atomic<int> summed;  // the pieces whose g has run
      std::atomic<bool> summing;  // a thread runs g
      std::atomic<unsigned char> *done;

      // Runs g over the pieces that are made and not summed yet, unless
      // another thread does it already.  The flag's holder looks once more
      // after it lets go, so that a piece whose maker found the flag taken
      // is summed all the same (the loads and stores of done and summing
      // are sequentially consistent for that).
      void advance() {
        for (;;) {
          bool expected = false;
          if (!summing.compare_exchange_strong(expected, true)) return;
          int i = summed.load(std::memory_order_relaxed);
          while (i < tasks && done[i].load() != 0) {
            const std::size_t b = static_cast<std::size_t>(i) * share;
            (*g)(b, std::min(b + share, count));
            ++i;
          }
          summed.store(i, std::memory_order_release);
          summing.store(false);
          if (i >= tasks || done[i].load() == 0) return;
        }
      }
      // Takes, computes and (when it can) sums one piece; false when none
      // is left.
      bool take_one() {
        const int i = next.fetch_add(1);
        if (i >= tasks) return false;
        const std::size_t b = static_cast<std::size_t>(i) * share;
        (*f)(b, std::min(b + share, count));
        done[i].store(1);
        advance();
        return true;
      }
    };
    // More pieces than threads, so that the first ones end early.
    const std::size_t parts = std::min<std::size_t>(
        static_cast<std::size_t>(team->size()) * 4, count / kRange);
    Ordered r{&f, &g, count, (count + parts - 1) / parts, 0, {0}, {0}, {false}, nullptr};
    r.tasks = static_cast<int>((count + r.share - 1) / r.share);
    std::unique_ptr<std::atomic<unsigned char>[]> done(
        new std::atomic<unsigned char>[static_cast<std::size_t>(r.tasks)]);
    for (int i = 0; i < r.tasks; ++i) done[i].store(0);
    r.done = done.get();
    team->run(
        team->size() - 1,
        [](void *context, int) {
          Ordered *q = static_cast<Ordered *>(context);
          while (q->take_one()) {
          }
        },
        &r,
        [](void *context) {
          Ordered *q = static_cast<Ordered *>(context);
          while (q->take_one()) {
          }
          // Every piece is taken: wait until the last one is summed (by
          // whichever thread ends it).
          while (!WorkerTeam::spin_until([&] {
            return q->summed.load(std::memory_order_acquire) >= q->tasks;
          }))
            std::this_thread::yield();
        },
        &r);
  }

  // The logarithms of v[0..count-1] on this thread (within a piece).
  void apply_here(double *v, std::size_t count) const { apply(v, count); }

 private:
  static constexpr std::size_t kRange = 1024;

  struct Job {
    const LogBatch *self;
    double *v;
    std::size_t count, share;
  };

  static void run_share(void *context, int i) {
    const Job *j = static_cast<const Job *>(context);
    const std::size_t first = static_cast<std::size_t>(i) * j->share;
    const std::size_t n = std::min(j->share, j->count - first);
    j->self->apply(j->v + first, n);
  }

  void apply(double *v, std::size_t count) const {
    if (vector_log != nullptr) {
      (*vector_log)(v, v, count);
    } else {
      for (std::size_t i = 0; i < count; ++i) v[i] = std::log(v[i]);
    }
  }
};

// The logarithms of v[0..count-1] in place, with the model's LogBatch when
// it has one.
template <class ModelView>
inline void take_logs_in_place(const ModelView &m, double *v,
                               std::size_t count) {
  if (m.logs != nullptr) {
    (*m.logs)(v, count);
  } else {
    for (std::size_t i = 0; i < count; ++i) v[i] = std::log(v[i]);
  }
}

}  // namespace tarvex

#endif
