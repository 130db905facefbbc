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

  // As for_ranges, and then g(begin, end) on the calling thread for every
  // piece in order, each as soon as its f has ended while the later pieces
  // are still computed: a sum in a fixed order over what f makes runs
  // beside the making.  The calling thread computes pieces too whenever the
  // next piece to sum is not ready.  f must not throw; g runs after f of
  // its piece.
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
      std::atomic<int> next;  // the first piece no thread has taken
      std::atomic<unsigned char> *done;

      void make(int i) {
        const std::size_t b = static_cast<std::size_t>(i) * share;
        (*f)(b, std::min(b + share, count));
        done[i].store(1, std::memory_order_release);
      }
      // Takes and computes one piece; false when none is left.
      bool take_one() {
        const int i = next.fetch_add(1);
        if (i >= tasks) return false;
        make(i);
        return true;
      }
    };
    // More pieces than threads, so that the first ones end early.
    const std::size_t parts = std::min<std::size_t>(
        static_cast<std::size_t>(team->size()) * 4, count / kRange);
    Ordered r{&f, &g, count, (count + parts - 1) / parts, 0, {0}, nullptr};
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
          for (int i = 0; i < q->tasks; ++i) {
            while (q->done[i].load(std::memory_order_acquire) == 0) {
              if (q->take_one()) continue;
              // Every piece is taken: wait for the one to sum.
              while (!WorkerTeam::spin_until([&] {
                return q->done[i].load(std::memory_order_acquire) != 0;
              }))
                std::this_thread::yield();
            }
            const std::size_t b = static_cast<std::size_t>(i) * q->share;
            (*q->g)(b, std::min(b + q->share, q->count));
          }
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
