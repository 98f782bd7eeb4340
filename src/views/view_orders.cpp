// The small orders the views sort by.
#include <chrono>

#include "daw/daw.h"
#include "store/store.h"
#include "views/state_view.h"

namespace dovrel::views {

bool name_order_less(std::string_view a, std::string_view b) {
  // Byte order of UTF-8 text is the order of its scalar values, and a prefix sorts first.
  return lower_case(a) < lower_case(b);
}

std::int64_t time_order_millis(std::string_view time) {
  auto at = store::parse_rfc3339(time);
  if (!at) return 0;
  return std::chrono::floor<std::chrono::milliseconds>(at->time_since_epoch()).count();
}

}  // namespace dovrel::views
