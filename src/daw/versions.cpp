// Version numbers as DAWs and their installers write them: finding one in a product name, and
// ordering two by their runs of digits.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>

#include "daw/adapters.h"

namespace dovrel::daw {

std::optional<std::string> version_number(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  int32_t i = 0, n = static_cast<int32_t>(text.size());
  while (i < n) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c >= 0 && u_isUWhiteSpace(c)) continue;
    // A piece runs to the next white space.
    int32_t end = i;
    while (end < n) {
      int32_t at = end;
      UChar32 d;
      U8_NEXT(s, end, n, d);
      if (d >= 0 && u_isUWhiteSpace(d)) {
        end = at;
        break;
      }
    }
    if (text[std::size_t(start)] >= '0' && text[std::size_t(start)] <= '9')
      return std::string(text.substr(std::size_t(start), std::size_t(end - start)));
    i = end;
  }
  return std::nullopt;
}

namespace {

std::vector<std::uint64_t> digit_runs(std::string_view text) {
  std::vector<std::uint64_t> out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    std::uint64_t v = 0;
    auto r = std::from_chars(text.data() + start, text.data() + i, v);
    out.push_back(r.ec == std::errc() ? v : 0);  // a run too large for 64 bits counts as 0
  }
  return out;
}

}  // namespace

std::strong_ordering compare_versions(std::string_view a, std::string_view b) {
  std::vector<std::uint64_t> x = digit_runs(a), y = digit_runs(b);
  return std::lexicographical_compare_three_way(x.begin(), x.end(), y.begin(), y.end());
}

}  // namespace dovrel::daw
