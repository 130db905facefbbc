// worker_team.h: threads that live for one call and share out numbered tasks.
//
// The team is made by the thread that calls into the library, runs any
// number of rounds (run: tasks 0..count-1, taken in turn by whichever thread
// is free, the calling thread included) and joins its threads when it goes
// away.  Nothing here calls R.  No exception leaves a thread: a task that
// throws marks the round as failed, and the round still ends.  When the
// system refuses a thread, the team goes on with the threads it has; which
// thread runs a task never changes what the task computes.
#ifndef TARVEX_WORKER_TEAM_H
#define TARVEX_WORKER_TEAM_H

#include "model/fp_setup.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#endif

namespace tarvex {

class WorkerTeam {
 public:
  using TaskFn = void (*)(void *context, int task);
  using LeadFn = void (*)(void *context);

  // A team of `threads` threads in all, the calling one included.  The
  // workers start with every signal blocked, so that signals (an interrupt
  // from the keyboard, say) reach R's own thread and its handlers only.
  explicit WorkerTeam(int threads) {
#ifndef _WIN32
    sigset_t all, old;
    sigfillset(&all);
    const bool masked = pthread_sigmask(SIG_SETMASK, &all, &old) == 0;
#endif
    for (int i = 1; i < threads; ++i) {
      try {
        workers_.emplace_back([this] { serve(); });
      } catch (...) {
        break;
      }
    }
#ifndef _WIN32
    if (masked) pthread_sigmask(SIG_SETMASK, &old, nullptr);
#endif
  }

  ~WorkerTeam() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_.store(true);
      start_.notify_all();
    }
    for (std::thread &t : workers_) t.join();
  }

  WorkerTeam(const WorkerTeam &) = delete;
  WorkerTeam &operator=(const WorkerTeam &) = delete;

  int size() const { return static_cast<int>(workers_.size()) + 1; }

  // Runs fn(context, i) for every i in 0..count-1 and returns when all have
  // ended; false when any of them threw.  When lead is given, the calling
  // thread runs lead(lead_context) first, while the workers already take
  // tasks, and takes tasks itself after it (a task may wait for what lead
  // makes; lead must not wait for a task unless the team has workers).
  bool run(int count, TaskFn fn, void *context, LeadFn lead = nullptr,
           void *lead_context = nullptr) noexcept {
    failed_.store(false);
    next_.store(0);
    fn_ = fn;
    context_ = context;
    count_ = count;
    busy_.store(static_cast<int>(workers_.size()));
    round_.fetch_add(1);
    {
      // A worker that went to sleep checked round_ under the lock.
      std::lock_guard<std::mutex> lock(mutex_);
      if (sleeping_ > 0) start_.notify_all();
    }
    if (lead != nullptr) {
      try {
        lead(lead_context);
      } catch (...) {
        failed_.store(true);
      }
    }
    take_tasks();
    if (!spin_until([this] { return busy_.load() == 0; })) {
      std::unique_lock<std::mutex> lock(mutex_);
      done_.wait(lock, [this] { return busy_.load() == 0; });
    }
    return !failed_.load();
  }

  // Spins (with a pause) until ready() or for about kSpin; true when
  // ready() held.  The rounds of a sweep follow each other within
  // microseconds, so that a thread spinning between them is faster to
  // start than one woken by the system; longer gaps put it to sleep.
  template <class Ready>
  static bool spin_until(Ready &&ready) {
    using Clock = std::chrono::steady_clock;
    if (ready()) return true;
    const Clock::time_point limit = Clock::now() + std::chrono::microseconds(kSpinMicros);
    for (;;) {
      for (int i = 0; i < 64; ++i) {
        if (ready()) return true;
        pause();
      }
      if (Clock::now() > limit) return ready();
    }
  }

  static void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

 private:
  static constexpr int kSpinMicros = 200;

  void take_tasks() noexcept {
    for (;;) {
      const int i = next_.fetch_add(1);
      if (i >= count_) return;
      try {
        fn_(context_, i);
      } catch (...) {
        failed_.store(true);
      }
    }
  }

  void serve() noexcept {
    unsigned long seen = 0;
    for (;;) {
      if (!spin_until([&] { return stop_.load() || round_.load() != seen; })) {
        std::unique_lock<std::mutex> lock(mutex_);
        ++sleeping_;
        start_.wait(lock, [&] { return stop_.load() || round_.load() != seen; });
        --sleeping_;
      }
      if (stop_.load()) return;
      seen = round_.load();
      take_tasks();
      if (busy_.fetch_sub(1) == 1) {
        std::lock_guard<std::mutex> lock(mutex_);
        done_.notify_one();
      }
    }
  }

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable start_, done_;
  std::atomic<bool> stop_{false};
  std::atomic<unsigned long> round_{0};
  std::atomic<int> busy_{0};
  int sleeping_ = 0;  // under mutex_
  TaskFn fn_ = nullptr;
  void *context_ = nullptr;
  int count_ = 0;
  std::atomic<int> next_{0};
  std::atomic<bool> failed_{false};
};

}  // namespace tarvex

#endif
