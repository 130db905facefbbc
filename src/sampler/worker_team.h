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
      stop_ = true;
    }
    start_.notify_all();
    for (std::thread &t : workers_) t.join();
  }

  WorkerTeam(const WorkerTeam &) = delete;
  WorkerTeam &operator=(const WorkerTeam &) = delete;

  int size() const { return static_cast<int>(workers_.size()) + 1; }

  // Runs fn(context, i) for every i in 0..count-1 and returns when all have
  // ended; false when any of them threw.
  bool run(int count, TaskFn fn, void *context) noexcept {
    failed_.store(false);
    next_.store(0);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      fn_ = fn;
      context_ = context;
      count_ = count;
      busy_ = static_cast<int>(workers_.size());
      ++round_;
    }
    start_.notify_all();
    take_tasks();
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return busy_ == 0; });
    return !failed_.load();
  }

 private:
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
      {
        std::unique_lock<std::mutex> lock(mutex_);
        start_.wait(lock, [&] { return stop_ || round_ != seen; });
        if (stop_) return;
        seen = round_;
      }
      take_tasks();
      std::lock_guard<std::mutex> lock(mutex_);
      if (--busy_ == 0) done_.notify_one();
    }
  }

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable start_, done_;
  bool stop_ = false;
  unsigned long round_ = 0;
  int busy_ = 0;
  TaskFn fn_ = nullptr;
  void *context_ = nullptr;
  int count_ = 0;
  std::atomic<int> next_{0};
  std::atomic<bool> failed_{false};
};

}  // namespace tarvex

#endif
