// The secure random source that reports its failure, and the seam tests replace it through.
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <mutex>

#include "platform/platform.h"

namespace dovrel::platform {
namespace {

struct Replacement {
  std::mutex mutex;
  RandomFn fn;
};

Replacement& replacement() {
  static Replacement r;
  return r;
}

RandomFn replaced() {
  std::lock_guard lock(replacement().mutex);
  return replacement().fn;
}

}  // namespace

Status try_secure_random_bytes(std::span<unsigned char> out) {
  if (RandomFn fn = replaced()) return fn(out);
  std::size_t filled = 0;
  while (filled < out.size()) {
    ssize_t n = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (n > 0) {
      filled += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      return fail(os_error_text(errno));
    }
  }
  return {};
}

ScopedRandomSource::ScopedRandomSource(RandomFn fn) {
  std::lock_guard lock(replacement().mutex);
  previous_ = std::exchange(replacement().fn, std::move(fn));
}

ScopedRandomSource::~ScopedRandomSource() {
  std::lock_guard lock(replacement().mutex);
  replacement().fn = std::move(previous_);
}

}  // namespace dovrel::platform
