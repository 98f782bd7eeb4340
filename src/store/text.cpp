/*
 * Trims Unicode white space and repairs ill-formed UTF-8, stepping through the text by whole
 * scalar values with ICU's macros, so that no character is cut in two.
 */
#include "store/text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace dovrel::store {
namespace {

// The scalar value starting at i (advancing i), or a negative value for an ill-formed sequence.
UChar32 next_scalar(std::string_view text, std::size_t& i) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  UChar32 c;
  U8_NEXT(s, i, text.size(), c);
  return c;
}

UChar32 previous_scalar(std::string_view text, std::size_t& i) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  auto at = static_cast<int32_t>(i);
  UChar32 c;
  U8_PREV(s, 0, at, c);
  i = static_cast<std::size_t>(at);
  return c;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    UChar32 c = next_scalar(text, next);
    // Ill-formed bytes end the trimming and stay in the result.
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  std::size_t end = text.size();
  // Stopping at begin makes text of white space alone come out empty. A trailing U+3000 moves end
  // back three bytes at once.
  while (end > begin) {
    std::size_t previous = end;
    UChar32 c = previous_scalar(text, previous);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return text.substr(begin, end - begin);
}

std::string valid_utf8_or_replaced(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      out += text[i++];
      continue;
    }
    std::size_t start = i;
    UChar32 c = next_scalar(text, i);
    if (c < 0) {
      // The bad sequence was already stepped over, so the loop moves on: "a\xFFb" becomes a,
      // U+FFFD, b, growing from three bytes to five.
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

}  // namespace dovrel::store
