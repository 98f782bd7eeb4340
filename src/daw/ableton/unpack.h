// The unpacker with its size limit as a parameter, so tests can try the limit on small input.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace dovrel::daw::ableton {

Result<std::string> unpack_limited(std::string_view bytes, std::size_t limit);

}  // namespace dovrel::daw::ableton
