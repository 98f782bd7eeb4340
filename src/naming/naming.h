// A project's naming rules for tracks and the check of track names against them.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "daw/daw.h"
#include "records/check.h"
#include "records/naming.h"
#include "records/settings.h"

namespace dovrel::naming {

// Stand-ins until naming rules arrive: no project has rules, so no name is checked.
inline records::RulesView load_rules_view(const records::Settings&, std::string_view) {
  return {};
}
inline std::vector<records::Check> naming_check(const daw::SetSummaries&,
                                                const std::optional<records::Rules>&) {
  return {};
}

}  // namespace dovrel::naming
