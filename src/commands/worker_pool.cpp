#include "commands/worker_pool.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "base/parallel.h"

namespace dovrel::commands {

WorkerPool::~WorkerPool() {
  std::list<std::thread> all;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // No worker ends by itself once stopping_ is set, so the two lists are complete now.
  {
    std::lock_guard<std::mutex> lock(mutex_);
    all.splice(all.end(), workers_);
    all.splice(all.end(), ended_);
  }
  join_all(all);
}

std::size_t WorkerPool::workers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return workers_.size();
}

void WorkerPool::join_all(std::list<std::thread>& threads) {
  for (auto& thread : threads) thread.join();
  threads.clear();
}

Status WorkerPool::start(std::function<void()> task) {
  std::list<std::thread> ended;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopping_) return fail("the worker pool has stopped");
    ended.swap(ended_);
    queue_.push_back(std::move(task));
    // Every queued task that no idle worker will take needs a worker of its own.
    if (queue_.size() > idle_) {
      try {
        // The place comes first, so a started worker always has one to be joined from.
        workers_.emplace_back();
        try {
          workers_.back() = start_thread([this] { work(); });
        } catch (...) {
          workers_.pop_back();
          throw;
        }
      } catch (const std::system_error& e) {
        // A task queued behind busy workers still runs when one of them is free.
        if (workers_.empty()) {
          queue_.pop_back();
          lock.unlock();
          join_all(ended);
          return fail(std::string(e.what()));
        }
      }
    }
  }
  wake_.notify_one();
  join_all(ended);
  return {};
}

void WorkerPool::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    const bool woken =
        wake_.wait_for(lock, idle_end_, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (!woken && workers_.size() > kKeptWorkers) {
      // Idle for long enough: this worker ends, and the next start() joins it.
      auto self = std::find_if(workers_.begin(), workers_.end(), [](const std::thread& t) {
        return t.get_id() == std::this_thread::get_id();
      });
      if (self != workers_.end()) {
        ended_.splice(ended_.end(), workers_, self);
        return;
      }
    }
    if (queue_.empty()) {
      if (stopping_) return;  // nothing left to run
      continue;
    }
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
