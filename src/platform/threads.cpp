// Threads whose stack size matters, which std::thread cannot set, and the room for open files
// that threads share.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "platform/platform.h"

namespace dovrel::platform {

bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& fn) {
  pthread_attr_t attr;
  if (::pthread_attr_init(&attr) != 0) return false;
  pthread_t thread;
  const bool sized = ::pthread_attr_setstacksize(&attr, stack_bytes) == 0;
  auto body = [](void* f) -> void* {
    (*static_cast<const std::function<void()>*>(f))();
    return nullptr;
  };
  const bool started =
      sized && ::pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&fn)) == 0;
  ::pthread_attr_destroy(&attr);
  if (!started) return false;
  ::pthread_join(thread, nullptr);
  return true;
}

std::size_t usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<std::size_t>(CPU_COUNT(&set));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

void make_room_for_open_files(int count) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < rlim_t(count)) {
    count = int(limit.rlim_cur);
  }
  // The table grows to hold the highest number in use, and never shrinks again.
  const int any = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (any < 0) return;
  const int highest = count > 1 ? ::fcntl(any, F_DUPFD_CLOEXEC, count - 1) : -1;
  if (highest >= 0) ::close(highest);
  ::close(any);
}

}  // namespace dovrel::platform
