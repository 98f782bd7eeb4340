#include "base/parallel.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace dovrel {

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
  for (std::size_t t = 1; t < threads && t < count; ++t) {
    try {
      pool.emplace_back(loop);
    } catch (const std::system_error&) {
      break;
    }
  }
  loop();
  for (auto& thread : pool) thread.join();
  if (failed) std::rethrow_exception(failed);
}

}  // namespace dovrel
