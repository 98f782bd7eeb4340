// The table the build step writes (scripts/embed_assets.cpp).
#pragma once

#include <cstddef>

namespace dovrel::assets::detail {

struct Entry {
  const char* path;
  const unsigned char* data;
  std::size_t size;
};

extern const Entry kEntries[];
extern const std::size_t kEntryCount;

}  // namespace dovrel::assets::detail
