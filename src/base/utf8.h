// UTF-8 text: checking it is well-formed, repairing it, and walking it by Unicode scalar value.
// Well-formed means strict UTF-8 throughout: no overlong forms, no surrogates, nothing above
// U+10FFFF.
#pragma once

#include <unicode/utf8.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace dovrel {

// Whether the bytes are well-formed UTF-8; the failure names the fault and its byte index, as
// "invalid utf-8 sequence of 1 bytes from index 3" or "incomplete utf-8 byte sequence from index
// 7".
Status check_utf8(std::string_view bytes);
inline bool is_valid_utf8(std::string_view bytes) {
  return check_utf8(bytes).ok();
}

// Appends the UTF-8 encoding of a scalar value (which the caller has checked is one).
void append_utf8(std::string& out, std::uint32_t c);

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string valid_utf8_or_replaced(std::string_view text);

// Calls fn(c, bytes) for each scalar value in order, bytes being its encoding; c is negative for
// an ill-formed sequence. Stops early when fn returns false, and returns false then.
template <class Fn>
bool for_each_scalar(std::string_view text, Fn fn) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    UChar32 c;
    U8_NEXT(s, i, text.size(), c);
    if (!fn(c, text.substr(start, i - start))) return false;
  }
  return true;
}

}  // namespace dovrel
