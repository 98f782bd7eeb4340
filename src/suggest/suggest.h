// Suggestions: work on a line that waits for someone to take it in.
#pragma once

#include <string_view>

#include "records/settings.h"
#include "records/suggest.h"

namespace dovrel::suggest {

// Stand-in until suggestions arrive: the roles in force without a record, and no suggestion.
inline records::View suggest_view(const records::Settings&, std::string_view) {
  return {};
}

}  // namespace dovrel::suggest
