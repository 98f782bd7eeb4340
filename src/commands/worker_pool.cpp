#include "commands/worker_pool.h"

#include <system_error>
#include <utility>

namespace dovrel::commands {

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& worker : workers_) worker.join();
}

Status WorkerPool::start(std::function<void()> task) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (stopping_) return fail("the worker pool has stopped");
  queue_.push_back(std::move(task));
  // Every queued task that no idle worker will take needs a worker of its own.
  if (queue_.size() > idle_) {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error& e) {
      // A task queued behind busy workers still runs when one of them is free.
      if (workers_.empty()) {
        queue_.pop_back();
        return fail(std::string(e.what()));
      }
    }
  }
  lock.unlock();
  wake_.notify_one();
  return {};
}

void WorkerPool::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // stopping, and nothing left to run
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      task();
    } catch (...) {
      // The dispatcher's tasks answer their own failures; nothing may take the worker down.
    }
    task = nullptr;  // whatever the task holds goes before the worker waits again
    lock.lock();
  }
}

}  // namespace dovrel::commands
