// The user's own line beside the shared version ("main"), as the project views show it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "records/lines.h"
#include "records/settings.h"

namespace dovrel::lines {

// Stand-in until own lines arrive: no project is on a line yet, so nothing waits on one.
inline std::optional<records::LineStatus> line_status(const records::Settings&, std::string_view) {
  return std::nullopt;
}
inline std::uint64_t line_waiting(const records::Settings&, std::string_view) {
  return 0;
}

}  // namespace dovrel::lines
