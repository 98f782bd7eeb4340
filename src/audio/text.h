// Text for messages built from bytes of a file; internal to the module.
#pragma once

#include <string>
#include <string_view>

namespace dovrel::audio {

// The bytes as UTF-8 text, each maximal ill-formed sequence replaced by U+FFFD.
std::string valid_utf8_or_replaced(std::string_view bytes);

}  // namespace dovrel::audio
