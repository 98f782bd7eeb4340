// Problem reports sent to the maker's hub.
#pragma once

#include <optional>
#include <string>

namespace dovrel::report {

// Stand-in until problem reports arrive: no hub is configured.
inline std::optional<std::string> hub_url() {
  return std::nullopt;
}

}  // namespace dovrel::report
