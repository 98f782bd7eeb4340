// A computer's statement that it took the set or handed it back (record kind "turns").
#pragma once

#include <optional>
#include <string>

#include "records/record.h"

namespace dovrel::records {

struct Turn {
  std::string machine;
  std::string user;
  bool holding = false;
  std::string time;     // RFC 3339, UTC written "+00:00"
  std::string install;  // empty for records of versions without installation ids
  // On a hand-back: the newest save its holder made on the shared version while holding, which
  // others wait for before they take the set. Written only, so that the record's array form
  // keeps its five values; the store reads it from the record's object itself.
  std::optional<std::string> saved = std::nullopt;

  bool operator==(const Turn&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = Turn;
    return record<R>("Turn", field("machine", &R::machine), field("user", &R::user),
                     field("holding", &R::holding), field("time", &R::time),
                     field("install", &R::install).defaulted(),
                     field("saved", &R::saved).left_out_when_empty().written_only());
  }
};

// Compiled once, in turn.cpp.
DOVREL_EXTERN_RECORD(Turn);

}  // namespace dovrel::records
