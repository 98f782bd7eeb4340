// The threads that run the page's commands. Bodies block on disk, network, dialogs and App, so a
// task never waits for a busy worker: when every worker is busy the pool starts another one. That
// keeps the commands that take no lock answering while a long one holds App. Workers beyond a
// few that have had nothing to do for a while end, so a burst of calls leaves no crowd behind.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

#include "base/result.h"

namespace dovrel::commands {

class WorkerPool {
 public:
  // Workers kept however long they are idle, and how long the others wait for work.
  static constexpr std::size_t kKeptWorkers = 4;
  static constexpr std::chrono::seconds kIdleEnd{60};

  // `idle_end` is how long a worker beyond the kept ones waits for work before it ends.
  explicit WorkerPool(std::chrono::steady_clock::duration idle_end = kIdleEnd)
      : idle_end_(idle_end) {}
  // Runs the tasks still queued, then joins every worker.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Hands the task to an idle worker, or to a new one when none is idle. Fails only when no
  // worker exists and none can be started; the task then never runs.
  Status start(std::function<void()> task);

  // The workers there are now, busy or idle.
  std::size_t workers() const;

 private:
  void work();
  // Joins the workers that ended; called without the mutex.
  static void join_all(std::list<std::thread>& threads);

  const std::chrono::steady_clock::duration idle_end_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::size_t idle_ = 0;  // workers waiting for a task
  bool stopping_ = false;
  std::list<std::thread> workers_;
  std::list<std::thread> ended_;  // workers that ended while idle, still to be joined
};

}  // namespace dovrel::commands
