// Reading the RFC 3339 times that records carry, so that times written with different offsets
// can be compared as moments rather than as text.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace dovrel::store {

// "2024-01-31T15:45:02.5+01:00" (or with "Z", a lower-case "t" or "z", or a space between date
// and time) as a moment; none for anything else, an impossible date included. Fraction digits
// past nanoseconds are dropped.
std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view text);

}  // namespace dovrel::store
