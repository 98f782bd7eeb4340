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

  WorkerPool() = default;
  // Runs the tasks still queued, then joins every worker.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Hands the task to an idle worker, or to a new one when none is idle. Fails only when no
  // worker exists and none can be started; the task then never runs.
  Status start(std::function<void()> task);

 private:
  void work();
  // Joins the workers that ended; called without the mutex.
  static void join_all(std::list<std::thread>& threads);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::size_t idle_ = 0;  // workers waiting for a task
  bool stopping_ = false;
  std::list<std::thread> workers_;
  std::list<std::thread> ended_;  // workers that ended while idle, still to be joined
};

}  // namespace dovrel::commands
