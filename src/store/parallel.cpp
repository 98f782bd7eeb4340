#include "store/parallel.h"

#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace dovrel::store {

void run_in_parallel(std::size_t count, std::size_t threads,
                     const std::function<bool(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  auto loop = [&] {
    for (std::size_t i; !stop.load() && (i = next.fetch_add(1)) < count;) {
      if (!work(i)) stop = true;
    }
  };
  std::vector<std::thread> pool;
  for (std::size_t t = 1; t < threads && t < count; ++t) {
    try {
      pool.emplace_back(loop);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones running (and this one) share the work
    }
  }
  loop();
  for (auto& thread : pool) thread.join();
}

}  // namespace dovrel::store
