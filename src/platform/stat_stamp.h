// A file's stamp from what the system says of it; internal to the platform module.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "platform/platform.h"

namespace dovrel::platform {

inline std::uint64_t nanoseconds_since_1970(const struct timespec& at) {
  if (at.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(at.tv_sec) * 1'000'000'000u +
         static_cast<std::uint64_t>(at.tv_nsec);
}

inline FileStamp stamp_of(const struct stat& st) {
  return {{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)},
          std::uint64_t(st.st_size),
          nanoseconds_since_1970(st.st_mtim),
          nanoseconds_since_1970(st.st_ctim)};
}

}  // namespace dovrel::platform
