// The threads that run the page's commands. Bodies block on disk, network, dialogs and App, so a
// task never waits for a busy worker: when every worker is busy the pool starts another one. That
// keeps the commands that take no lock answering while a long one holds App.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/result.h"

namespace dovrel::commands {

class WorkerPool {
 public:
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

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::size_t idle_ = 0;  // workers waiting for a task
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace dovrel::commands
