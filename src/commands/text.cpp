/*
 * Trims Unicode white space from both ends of UTF-8 text; the result is a view into the caller's
 * buffer, which must outlive it.
 */
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

#include "commands/bodies.h"

namespace dovrel::commands {

std::string_view trim_white_space(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto size = static_cast<std::int32_t>(text.size());
  std::int32_t begin = 0;
  while (begin < size) {
    std::int32_t next = begin;
    UChar32 c;
    U8_NEXT(s, next, size, c);
    // A malformed sequence decodes to a negative c and ends the trim, so its bytes are kept.
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  std::int32_t end = size;
  while (end > begin) {
    std::int32_t previous = end;
    UChar32 c;
    U8_PREV(s, begin, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace dovrel::commands
