// The local journal of one project: the in-between steps saved in the DAW, kept on this computer
// only (compact layout, in the configuration folder).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "records/record.h"
#include "records/set_summary.h"

namespace dovrel::records {

// One recorded step.
struct Entry {
  std::string time;                // RFC 3339, local time with its offset
  std::vector<std::string> lines;  // change lines of the sets that changed
  std::vector<std::string> files;  // "+ path" for files that came, "\u2212 path" for files gone

  bool operator==(const Entry&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = Entry;
    return record<R>("Entry", field("time", &R::time), field("lines", &R::lines),
                     field("files", &R::files).defaulted());
  }
};

struct Journal {
  std::optional<std::string> base;  // the save the recorded state was taken against
  std::map<std::string, std::pair<std::string, SetSummary>> sets;  // set path -> (hash, summary)
  std::map<std::string, std::string> files;                        // other files: path -> hash
  std::vector<Entry> entries;                                      // oldest first

  bool operator==(const Journal&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = Journal;
    return record<R>("Journal", field("base", &R::base), field("sets", &R::sets),
                     field("files", &R::files), field("entries", &R::entries));
  }
};

// Compiled once, in journal.cpp.
DOVREL_EXTERN_RECORD(Entry);
DOVREL_EXTERN_RECORD(Journal);

}  // namespace dovrel::records
