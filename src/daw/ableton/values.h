// Reading Live's scalar values and rounding them for summaries; internal to the set reader.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

namespace dovrel::daw::ableton {

// The whole text as a decimal number. Words for infinity and not-a-number, and numbers too large
// to hold, count as absent: a summary must stay writable as JSON.
inline std::optional<double> read_number(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string_view s = *text;
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || !(s[0] == '-' || s[0] == '.' || (s[0] >= '0' && s[0] <= '9')))
    return std::nullopt;
  if (s[0] == '-' && (s.size() < 2 || !(s[1] == '.' || (s[1] >= '0' && s[1] <= '9'))))
    return std::nullopt;
  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The whole text as a signed 32-bit integer with an optional sign.
inline std::optional<std::int32_t> read_integer(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string_view s = *text;
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s[0] == '-') return std::nullopt;
  }
  std::int32_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// Half away from zero on the product, then the division. A product beyond the double range
// gives fallback, so that no summary holds an infinity.
inline double round_to(double value, double scale, double fallback = 0.0) {
  double r = std::round(value * scale) / scale;
  return std::isfinite(r) ? r : fallback;
}

}  // namespace dovrel::daw::ableton
