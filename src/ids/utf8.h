// Walking UTF-8 text by Unicode scalar value; internal to the ids module.
#pragma once

#include <unicode/utf8.h>

#include <cstdint>
#include <string_view>

namespace dovrel::ids {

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

}  // namespace dovrel::ids
