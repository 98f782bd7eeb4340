// Unicode text helpers of the store, shared with the command layer.
#pragma once

#include <string>
#include <string_view>

namespace dovrel::store {

// The text without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);
// The text with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string valid_utf8_or_replaced(std::string_view text);

}  // namespace dovrel::store
