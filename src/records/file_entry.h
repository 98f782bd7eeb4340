// One stored file of a save or a bounce.
#pragma once

#include <cstdint>
#include <string>

#include "records/record.h"

namespace dovrel::records {

struct FileEntry {
  std::string path;  // relative to the project folder, "/" between components
  std::string hash;  // SHA-256 of the contents, 64 lower-case hex digits
  std::uint64_t size = 0;

  bool operator==(const FileEntry&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = FileEntry;
    return record<R>("FileEntry", field("path", &R::path), field("hash", &R::hash),
                     field("size", &R::size));
  }
};

}  // namespace dovrel::records
