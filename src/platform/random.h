// The secure random source as a call that can fail, for the callers that must say why they can't
// go on rather than stop the program. Kept beside platform.h so that the few who need it don't
// make every includer of platform.h compile it.
#pragma once

#include <functional>
#include <span>

#include "base/result.h"

namespace dovrel::platform {

// Fills `out` from the operating system's secure source; the system's own description of the
// failure when it can't.
Status try_secure_random_bytes(std::span<unsigned char> out);

using RandomFn = std::function<Status(std::span<unsigned char>)>;

// While it lives, try_secure_random_bytes asks this function instead of the system.
class ScopedRandomSource {
 public:
  explicit ScopedRandomSource(RandomFn fn);
  ~ScopedRandomSource();
  ScopedRandomSource(const ScopedRandomSource&) = delete;
  ScopedRandomSource& operator=(const ScopedRandomSource&) = delete;

 private:
  RandomFn previous_;
};

}  // namespace dovrel::platform
