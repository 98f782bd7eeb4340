// Spreading independent pieces of work over a few threads.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <thread>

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
// before any thread; null for nothing.
void set_thread_prologue(void (*prologue)());

// Runs work on a thread of its own while the caller goes on (at once, on the caller's thread, when
// no thread can be had). wait() returns once it has ended, throwing again what it threw; the
// destructor waits too, so the work never outlives what it uses.
class Aside {
 public:
  explicit Aside(std::function<void()> work);
  ~Aside();
  Aside(const Aside&) = delete;
  Aside& operator=(const Aside&) = delete;
  void wait();

 private:
  std::exception_ptr failed_;
  std::thread thread_;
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
