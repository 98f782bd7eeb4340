// What changed in a project folder since its base version.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "records/record.h"

namespace dovrel::records {

struct LocalChanges {
  std::vector<std::string> added;
  std::vector<std::string> modified;
  std::vector<std::string> removed;
  std::vector<std::string> set_changes;                      // change lines of the sets
  std::vector<std::pair<std::string, std::string>> damaged;  // (set path, error text)
  // Files the scan left out for their names: (path as text, why), by path.
  std::vector<std::pair<std::string, std::string>> left_out{};

  bool operator==(const LocalChanges&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = LocalChanges;
    return record<R>("LocalChanges", field("added", &R::added), field("modified", &R::modified),
                     field("removed", &R::removed), field("set_changes", &R::set_changes),
                     field("damaged", &R::damaged),
                     field("left_out", &R::left_out).left_out_when_empty().defaulted());
  }
};

// Compiled once, in local_changes.cpp.
DOVREL_EXTERN_RECORD(LocalChanges);

}  // namespace dovrel::records
