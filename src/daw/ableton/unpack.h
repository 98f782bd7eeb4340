// The unpacker with its size limit as a parameter, so tests can try the limit on small input;
// and the form the summary reads through, whose buffer is not zero-filled before it is written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/platform.h"

namespace dovrel::daw::ableton {

Result<std::string> unpack_limited(std::string_view bytes, std::size_t limit);

// A set's text: the bytes given, when they aren't gzip, or a buffer of its own.
struct UnpackedText {
  platform::Buffer owned;
  std::string_view borrowed;  // the text, in `owned` or in the bytes given
};
Result<UnpackedText> unpack_uninitialised(std::string_view bytes, std::size_t limit);
// With the limit of unpack_set.
Result<UnpackedText> unpack_set_uninitialised(std::string_view bytes);

}  // namespace dovrel::daw::ableton
