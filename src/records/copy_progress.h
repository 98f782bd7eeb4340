// The progress of copying a shared project down to this computer, polled by the page.
#pragma once

#include <cstdint>
#include <string>

#include "records/record.h"

namespace dovrel::records {

struct CopyProgress {
  std::string name;  // the project being copied
  std::uint64_t files = 0;
  std::uint64_t files_done = 0;
  std::uint64_t bytes = 0;
  std::uint64_t bytes_done = 0;  // never more than bytes

  bool operator==(const CopyProgress&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = CopyProgress;
    return record<R>("CopyProgress", field("name", &R::name), field("files", &R::files),
                     field("files_done", &R::files_done), field("bytes", &R::bytes),
                     field("bytes_done", &R::bytes_done));
  }
};

// Compiled once, in copy_progress.cpp.
DOVREL_EXTERN_WRITTEN_RECORD(CopyProgress);
DOVREL_EXTERN_RECORD(std::optional<CopyProgress>);

}  // namespace dovrel::records
