/*
 * Reads a timestamp by fixed character positions: date and time fill the first 19 characters, then
 * a cursor steps over an optional fraction and the required zone. Both helpers check bounds
 * themselves, so text of any length can be passed in. The moment is computed only once the whole
 * text has matched.
 */
#include <cstdint>

#include "store/store.h"

namespace dovrel::store {
namespace {

// Reads exactly n digits at pos; none when any of them is not a digit.
std::optional<int> digits(std::string_view text, std::size_t pos, std::size_t n) {
  if (pos + n > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool at(std::string_view text, std::size_t pos, char c) {
  return pos < text.size() && text[pos] == c;
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view text) {
  using namespace std::chrono;
  auto year = digits(text, 0, 4);
  auto month = digits(text, 5, 2);
  auto day = digits(text, 8, 2);
  if (!year || !month || !day || !at(text, 4, '-') || !at(text, 7, '-')) return std::nullopt;
  if (!(at(text, 10, 'T') || at(text, 10, 't') || at(text, 10, ' '))) return std::nullopt;
  auto hour = digits(text, 11, 2);
  auto minute = digits(text, 14, 2);
  auto second = digits(text, 17, 2);
  if (!hour || !minute || !second || !at(text, 13, ':') || !at(text, 16, ':')) return std::nullopt;
  // 60 is a leap second; the moment is taken as the next second.
  if (*hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  year_month_day date{std::chrono::year(*year), std::chrono::month(unsigned(*month)),
                      std::chrono::day(unsigned(*day))};
  // Catches what the two-digit reads let through, such as month 13, day 0 or 30 February.
  if (!date.ok()) return std::nullopt;

  std::size_t pos = 19;
  std::int64_t nanos = 0;
  if (at(text, pos, '.')) {
    ++pos;
    std::size_t first = pos;
    std::int64_t scale = 100000000;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // The first digit counts tenths, so ".5" gives 500000000; after nine digits the scale is 0
      // and further ones add nothing.
      nanos += (text[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == first) return std::nullopt;
  }
  int offset = 0;
  if (at(text, pos, 'Z') || at(text, pos, 'z')) {
    ++pos;
  } else if (at(text, pos, '+') || at(text, pos, '-')) {
    int sign = text[pos] == '-' ? -1 : 1;
    auto oh = digits(text, pos + 1, 2);
    auto om = digits(text, pos + 4, 2);
    if (!oh || !om || !at(text, pos + 3, ':') || *oh > 23 || *om > 59) return std::nullopt;
    // The sign covers hours and minutes alike: "-05:30" gives -19800 seconds.
    offset = sign * (*oh * 3600 + *om * 60);
    pos += 6;
  } else {
    return std::nullopt;
  }
  // Anything left after the zone makes the whole text invalid.
  if (pos != text.size()) return std::nullopt;

  auto local = sys_days(date) + hours(*hour) + minutes(*minute) + seconds(*second);
  // A positive offset means local time is ahead of UTC, hence the subtraction: 15:45:02+01:00
  // becomes 14:45:02.
  auto moment = local - seconds(offset) + nanoseconds(nanos);
  return time_point_cast<system_clock::duration>(moment);
}

}  // namespace dovrel::store
