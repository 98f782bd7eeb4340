// The 80-bit extended-precision sample rate of an AIFF COMM chunk; internal to the module.
#pragma once

#include <cstdint>

namespace dovrel::audio {

// The rate held in the 10 big-endian bytes, rounded to the nearest whole number (halves away
// from zero) and clamped to 0 … 4,294,967,295; 0 for a value that is not a number. The sign bit
// is ignored. Computed in integers, so mantissas wider than a double are not rounded twice.
std::uint32_t decode_extended_rate(const unsigned char* bytes);

}  // namespace dovrel::audio
