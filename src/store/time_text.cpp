// Times as the records carry them: RFC 3339 with the offset as a sign, hours and minutes, and as
// many fraction digits as the time needs (none, 3, 6 or 9), so that times of one form sort as text.
#include <cstdio>

#include "platform/platform.h"
#include "store/store.h"

namespace dovrel::store {

std::string time_text(std::chrono::system_clock::time_point at, int offset_seconds) {
  using namespace std::chrono;
  auto local = time_point_cast<nanoseconds>(at) + seconds(offset_seconds);
  auto day = floor<days>(local);
  year_month_day date{day};
  hh_mm_ss<nanoseconds> clock{local - day};
  char out[64];
  int n = std::snprintf(out, sizeof out, "%04d-%02u-%02uT%02d:%02d:%02d", int(date.year()),
                        unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                        int(clock.minutes().count()), int(clock.seconds().count()));
  std::string text(out, static_cast<std::size_t>(n));
  long long fraction = clock.subseconds().count();
  if (fraction != 0) {
    char digits[32];
    if (fraction % 1000000 == 0) {
      std::snprintf(digits, sizeof digits, ".%03lld", fraction / 1000000);
    } else if (fraction % 1000 == 0) {
      std::snprintf(digits, sizeof digits, ".%06lld", fraction / 1000);
    } else {
      std::snprintf(digits, sizeof digits, ".%09lld", fraction);
    }
    text += digits;
  }
  int offset = offset_seconds < 0 ? -offset_seconds : offset_seconds;
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset_seconds < 0 ? '-' : '+', offset / 3600,
                (offset / 60) % 60);
  return text + zone;
}

std::string utc_time_text(std::chrono::system_clock::time_point at) {
  return time_text(at, 0);
}

std::string local_time_text(std::chrono::system_clock::time_point at) {
  return time_text(at, platform::local_offset_seconds(at));
}

std::string utc_now_text() {
  return utc_time_text(platform::now());
}

std::string local_now_text() {
  return local_time_text(platform::now());
}

}  // namespace dovrel::store
