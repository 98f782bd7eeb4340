#include "base/parallel.h"

#include <algorithm>
#include <atomic>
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

void (*thread_prologue)() = nullptr;

}  // namespace

void set_thread_prologue(void (*prologue)()) {
  thread_prologue = prologue;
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

void run_in_parallel(std::size_t count, std::size_t threads,
                     const std::function<bool(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex failed_mutex;
  std::exception_ptr failed;
  auto loop = [&] {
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
  std::vector<std::thread> pool;
  // Room for every thread first, so a thread once started always has its place to be joined from.
  pool.reserve(std::min(threads, count));
  // A thread that can't be started, for want of threads or of memory, leaves the work to the
  // ones that run; leaving here instead would abandon running threads and end the program.
  for (std::size_t t = 1; t < threads && t < count; ++t) {
    try {
      pool.push_back(start_thread(loop));
    } catch (...) {
      break;
    }
  }
  loop();
  for (auto& thread : pool) thread.join();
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
  try {
    thread_ = start_thread(run);
  } catch (...) {
    run();
  }
}

Aside::~Aside() {
  if (thread_.joinable()) thread_.join();
}

void Aside::wait() {
  if (thread_.joinable()) thread_.join();
  if (failed_) std::rethrow_exception(std::exchange(failed_, nullptr));
}

}  // namespace dovrel
