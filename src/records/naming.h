// A project's naming rules for tracks (record kind "rules", one record per installation) and how
// the project page shows them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/record.h"

namespace dovrel::records {

// Every key may be missing: a record from any version of the program still counts.
struct Rules {
  std::vector<std::string> prefixes;  // cleaned; empty means no rules
  std::string user;
  std::string machine;
  std::string install;  // may be empty
  std::string updated;  // RFC 3339, UTC written "+00:00"

  bool operator==(const Rules&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = Rules;
    return record<R>("Rules", field("prefixes", &R::prefixes).defaulted(),
                     field("user", &R::user).defaulted(), field("machine", &R::machine).defaulted(),
                     field("install", &R::install).defaulted(),
                     field("updated", &R::updated).defaulted());
  }
};

struct RulesView {
  std::optional<Rules> rules;       // the newest record; none when the project has none
  std::vector<std::string> differ;  // users whose stored rules differ from the newest ones

  bool operator==(const RulesView&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = RulesView;
    return record<R>("RulesView", field("rules", &R::rules), field("differ", &R::differ));
  }
};

}  // namespace dovrel::records
