// Spreading independent pieces of work over a few threads.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace dovrel {

// Runs work(i) for every i below count on up to `threads` threads, the calling one among them.
// Once a call answers false, or throws, no further i is started; the ones already running
// finish. The first exception thrown is thrown again once every thread has ended. When no more
// threads can be had, those running share the work.
void run_in_parallel(std::size_t count, std::size_t threads,
                     const std::function<bool(std::size_t)>& work);

// Starts a thread running `body`; throws std::system_error when the system has none to give.
// Every thread that shares out work is started here, so tests can refuse them.
std::thread start_thread(std::function<void()> body);
// Something every thread started here runs first, before its body. Set once, at the start,
// before any thread; null for nothing. Threads kept waiting (below) are let go.
void set_thread_prologue(void (*prologue)());

// Keeps up to `at_most` of the threads that share out work (run_in_parallel, Aside) waiting once
// their work is done, to take the next piece at once: starting a thread can cost more than the
// piece it runs (a few hundred microseconds where the system is a virtual machine). For a process
// that lives a short while; 0, the default, ends each thread with its work and lets the waiting
// ones go. While a test replaces start_thread, no kept thread is used, so that it sees every one.
void keep_helper_threads(std::size_t at_most);

// Threads started as work turns up, each running one piece of work, on a kept thread when there
// is one. wait(), and the destructor, return once every piece started has ended. A piece catches
// what it throws, as the body of a thread must.
class ThreadGroup {
 public:
  ThreadGroup() = default;
  ~ThreadGroup() { wait(); }
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;
  // Runs work on another thread; false when no thread (or no memory for one) can be had, the work
  // then not run.
  bool start(const std::function<void()>& work);
  void wait();

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  std::size_t running_ = 0;
  std::vector<std::thread> threads_;  // the ones started for this group alone
};

// Runs work on a thread of its own while the caller goes on (at once, on the caller's thread, when
// no thread can be had). wait() returns once it has ended, throwing again what it threw; the
// destructor waits too, so the work never outlives what it uses.
class Aside {
 public:
  explicit Aside(std::function<void()> work);
  Aside(const Aside&) = delete;
  Aside& operator=(const Aside&) = delete;
  void wait();

 private:
  std::exception_ptr failed_;
  ThreadGroup thread_;  // last, so that it is waited for before the rest goes
};

// --- test seam ---

using StartThreadFn = std::function<std::thread(std::function<void()>)>;

namespace detail {
// Installs fn (an empty function restores the system's threads) and returns the one it replaces.
StartThreadFn exchange_start_thread(StartThreadFn fn);
}  // namespace detail

// While one lives, start_thread goes to the given function; the previous one comes back when it
// ends.
class ScopedStartThread {
 public:
  explicit ScopedStartThread(StartThreadFn fn)
      : previous_(detail::exchange_start_thread(std::move(fn))) {}
  ~ScopedStartThread() { detail::exchange_start_thread(std::move(previous_)); }
  ScopedStartThread(const ScopedStartThread&) = delete;
  ScopedStartThread& operator=(const ScopedStartThread&) = delete;

 private:
  StartThreadFn previous_;
};

}  // namespace dovrel
