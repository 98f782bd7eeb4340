// The calls tests can swap: rename, remove, sleep and the clock. Each goes to the system unless a
// test has installed a replacement.
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/platform.h"

namespace dovrel::platform {
namespace {

// Holds at most one replacement function. An empty fn_ means none is installed, and the callers
// below then go on to the system call. The mutex guards every use of fn_, so one thread may swap
// it while another asks for it.
template <class Fn>
class Seam {
 public:
  // Hands out a copy, so the function runs after the lock is released. A replacement can therefore
  // use the same seam without deadlock, and a swap made meanwhile doesn't touch the copy being
  // run.
  Fn get() const {
    std::lock_guard lock(mutex_);
    return fn_;
  }
  // After the swap the parameter holds the earlier function, which is returned. Passing that back
  // in restores the earlier state, including an empty one.
  Fn exchange(Fn fn) {
    std::lock_guard lock(mutex_);
    std::swap(fn, fn_);
    return fn;
  }

 private:
  mutable std::mutex mutex_;
  Fn fn_;
};

// Function-local statics, so a seam is ready even when used during static initialisation.
Seam<RenameFn>& rename_seam() {
  static Seam<RenameFn> seam;
  return seam;
}
Seam<RemoveFn>& remove_seam() {
  static Seam<RemoveFn> seam;
  return seam;
}
Seam<SleepFn>& sleep_seam() {
  static Seam<SleepFn> seam;
  return seam;
}
Seam<ClockFn>& clock_seam() {
  static Seam<ClockFn> seam;
  return seam;
}
Seam<MonotonicClockFn>& monotonic_seam() {
  static Seam<MonotonicClockFn> seam;
  return seam;
}

}  // namespace

std::error_code rename_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (auto fn = rename_seam().get()) return fn(from, to);
  // errno is read straight after the failed call, before anything else can overwrite it.
  if (std::rename(from.c_str(), to.c_str()) != 0) return {errno, std::system_category()};
  return {};
}

std::error_code remove_entry(const std::filesystem::path& path) {
  if (auto fn = remove_seam().get()) return fn(path);
  // std::remove takes a file or an empty directory. A path that doesn't exist is reported as an
  // error, unlike with std::filesystem::remove.
  if (std::remove(path.c_str()) != 0) return {errno, std::system_category()};
  return {};
}

void sleep_for(std::chrono::milliseconds duration) {
  if (auto fn = sleep_seam().get()) return fn(duration);
  std::this_thread::sleep_for(duration);
}

std::chrono::system_clock::time_point now() {
  if (auto fn = clock_seam().get()) return fn();
  return std::chrono::system_clock::now();
}

// This has a seam of its own, so replacing the wall clock leaves the steady one running, and the
// reverse.
std::chrono::steady_clock::time_point monotonic_now() {
  if (auto fn = monotonic_seam().get()) return fn();
  return std::chrono::steady_clock::now();
}

namespace detail {
RenameFn exchange_rename(RenameFn fn) {
  return rename_seam().exchange(std::move(fn));
}
RemoveFn exchange_remove(RemoveFn fn) {
  return remove_seam().exchange(std::move(fn));
}
SleepFn exchange_sleep(SleepFn fn) {
  return sleep_seam().exchange(std::move(fn));
}
ClockFn exchange_clock(ClockFn fn) {
  return clock_seam().exchange(std::move(fn));
}
MonotonicClockFn exchange_monotonic_clock(MonotonicClockFn fn) {
  return monotonic_seam().exchange(std::move(fn));
}
}  // namespace detail

}  // namespace dovrel::platform
