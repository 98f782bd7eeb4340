#include "base/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace dovrel {

namespace {

std::mutex seam_mutex;

StartThreadFn& start_thread_seam() {
  static StartThreadFn fn;
  return fn;
}

bool start_thread_replaced() {
  std::lock_guard<std::mutex> held(seam_mutex);
  return static_cast<bool>(start_thread_seam());
}

void (*thread_prologue)() = nullptr;

// The threads kept waiting for work (see keep_helper_threads). Each waits on a place of its own,
// so work handed to it starts at once and never waits behind other work: a piece of work that
// shares out work of its own is then never left waiting for a thread its caller holds.
class KeptThreads {
 public:
  // Runs job on a waiting thread, else on a new one that then waits in turn, and then ended()
  // once that thread waits again; false when none is kept or no thread can be had, both then
  // untouched.
  bool run(const std::function<void()>& job, const std::function<void()>& ended) {
    {
      std::lock_guard<std::mutex> held(mutex_);
      if (at_most_ == 0) return false;
      if (!waiting_.empty()) {
        Place* place = waiting_.back();
        waiting_.pop_back();
        place->job = job;
        place->ended = ended;
        place->wake.notify_one();
        return true;
      }
    }
    auto* place = new Place;
    place->job = job;
    place->ended = ended;
    try {
      start_thread([this, place] { serve(place); }).detach();
    } catch (...) {
      delete place;
      return false;
    }
    return true;
  }

  void keep(std::size_t at_most) {
    std::lock_guard<std::mutex> held(mutex_);
    at_most_ = at_most;
    let_go_beyond(at_most);
  }

  void let_go_waiting() {
    std::lock_guard<std::mutex> held(mutex_);
    let_go_beyond(0);
  }

 private:
  struct Place {
    std::condition_variable wake;
    std::function<void()> job;
    std::function<void()> ended;
    bool leave = false;
  };

  // Runs on a kept thread: its jobs, one after another, until it is let go. A job's end is told
  // once the thread waits again, so that work handed out right after finds it waiting.
  void serve(Place* place) {
    std::unique_lock<std::mutex> held(mutex_);
    for (;;) {
      place->wake.wait(held, [&] { return place->job || place->leave; });
      if (!place->job) break;
      std::function<void()> job = std::move(place->job);
      std::function<void()> ended = std::move(place->ended);
      place->job = nullptr;
      place->ended = nullptr;
      held.unlock();
      // A job catches what it throws: it is the work of a ThreadGroup.
      job();
      job = nullptr;
      held.lock();
      const bool stays = waiting_.size() < at_most_;
      if (stays) waiting_.push_back(place);
      held.unlock();
      ended();
      ended = nullptr;
      held.lock();
      if (!stays) break;
    }
    held.unlock();
    delete place;
  }

  // Under the lock.
  void let_go_beyond(std::size_t count) {
    while (waiting_.size() > count) {
      waiting_.back()->leave = true;
      waiting_.back()->wake.notify_one();
      waiting_.pop_back();
    }
  }

  std::mutex mutex_;
  std::vector<Place*> waiting_;
  std::size_t at_most_ = 0;
};

// Kept past the end of static objects: a kept thread may still be waiting on it as the process
// ends.
KeptThreads& kept_threads() {
  static auto* kept = new KeptThreads;
  return *kept;
}

// Runs job, then ended(), on a kept thread, unless start_thread is replaced; false when it
// wasn't.
bool run_on_kept_thread(const std::function<void()>& job, const std::function<void()>& ended) {
  return !start_thread_replaced() && kept_threads().run(job, ended);
}

}  // namespace

void set_thread_prologue(void (*prologue)()) {
  thread_prologue = prologue;
  kept_threads().let_go_waiting();
}

void keep_helper_threads(std::size_t at_most) {
  kept_threads().keep(at_most);
}

std::thread start_thread(std::function<void()> body) {
  if (thread_prologue) {
    body = [prologue = thread_prologue, body = std::move(body)] {
      prologue();
      body();
    };
  }
  StartThreadFn fn;
  {
    std::lock_guard<std::mutex> held(seam_mutex);
    fn = start_thread_seam();
  }
  if (fn) return fn(std::move(body));
  return std::thread(std::move(body));
}

namespace detail {
StartThreadFn exchange_start_thread(StartThreadFn fn) {
  std::lock_guard<std::mutex> held(seam_mutex);
  std::swap(fn, start_thread_seam());
  return fn;
}
}  // namespace detail

bool ThreadGroup::start(const std::function<void()>& work) {
  {
    std::lock_guard<std::mutex> held(mutex_);
    ++running_;
  }
  try {
    // Told under the lock, so that wait() can't return, and the group go, before this is done.
    std::function<void()> ended = [this] {
      std::lock_guard<std::mutex> held(mutex_);
      if (--running_ == 0) ended_.notify_all();
    };
    if (run_on_kept_thread(work, ended)) return true;
    std::lock_guard<std::mutex> held(mutex_);
    threads_.reserve(threads_.size() + 1);
    threads_.push_back(start_thread([work, ended] {
      work();
      ended();
    }));
    return true;
  } catch (...) {
    std::lock_guard<std::mutex> held(mutex_);
    --running_;
    return false;
  }
}

void ThreadGroup::wait() {
  std::vector<std::thread> threads;
  {
    std::unique_lock<std::mutex> held(mutex_);
    ended_.wait(held, [&] { return running_ == 0; });
    threads.swap(threads_);
  }
  for (std::thread& thread : threads) thread.join();
}

void run_in_parallel(std::size_t count, std::size_t threads,
                     const std::function<bool(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex failed_mutex;
  std::exception_ptr failed;
  std::function<void()> loop = [&] {
    try {
      for (std::size_t i; !stop.load() && (i = next.fetch_add(1)) < count;) {
        if (!work(i)) stop = true;
      }
    } catch (...) {
      std::lock_guard<std::mutex> held(failed_mutex);
      if (!failed) failed = std::current_exception();
      stop = true;
    }
  };
  // A thread that can't be started, for want of threads or of memory, leaves the work to the
  // ones that run; leaving here instead would abandon running threads and end the program.
  ThreadGroup helpers;
  for (std::size_t t = 1; t < threads && t < count; ++t) {
    if (!helpers.start(loop)) break;
  }
  loop();
  helpers.wait();
  if (failed) std::rethrow_exception(failed);
}

Aside::Aside(std::function<void()> work) {
  auto run = [this, work = std::move(work)] {
    try {
      work();
    } catch (...) {
      failed_ = std::current_exception();
    }
  };
  if (!thread_.start(run)) run();
}

void Aside::wait() {
  thread_.wait();
  if (failed_) std::rethrow_exception(std::exchange(failed_, nullptr));
}

}  // namespace dovrel
