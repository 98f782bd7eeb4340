// The secure random source that reports its failure, and the seam tests replace it through.
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <utility>

#include "base/locked_slot.h"
#include "platform/platform.h"

namespace dovrel::platform {
namespace {

// The function tests put in place of the system's source, when one is.
LockedSlot<RandomFn>& replacement() {
  static LockedSlot<RandomFn> slot;
  return slot;
}

}  // namespace

Status try_secure_random_bytes(std::span<unsigned char> out) {
  if (RandomFn fn = replacement().get()) return fn(out);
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
  replacement().update([&](RandomFn& now) { previous_ = std::exchange(now, std::move(fn)); });
}

ScopedRandomSource::~ScopedRandomSource() {
  replacement().set(std::move(previous_));
}

}  // namespace dovrel::platform
