#include "audio/extended_rate.h"

namespace dovrel::audio {

std::uint32_t decode_extended_rate(const unsigned char* b) {
  constexpr std::uint64_t kMax = 0xFFFFFFFFu;
  const int e = (b[0] & 0x7F) << 8 | b[1];
  std::uint64_t m = 0;
  for (int i = 2; i < 10; ++i) m = m << 8 | b[i];
  if (m == 0) return 0;
  // All exponent bits set with fraction bits below the integer bit: not a number.
  if (e == 0x7FFF && (m & 0x7FFFFFFFFFFFFFFFull) != 0) return 0;
  const int shift = e - 16446;  // value = m × 2^shift
  if (shift >= 0) {
    // m has at least one bit set, so any shift past 32 bits of headroom overflows the clamp.
    if (shift >= 32) return static_cast<std::uint32_t>(kMax);
    std::uint64_t whole = m;
    if (whole > (kMax >> shift)) return static_cast<std::uint32_t>(kMax);
    return static_cast<std::uint32_t>(whole << shift);
  }
  const int down = -shift;
  if (down > 64) return 0;         // below 0.5
  if (down == 64) return m >> 63;  // 0.5 or more rounds up to 1
  std::uint64_t whole = m >> down;
  std::uint64_t rest = m & ((std::uint64_t{1} << down) - 1);
  if (rest >= (std::uint64_t{1} << (down - 1))) ++whole;
  return static_cast<std::uint32_t>(whole > kMax ? kMax : whole);
}

}  // namespace dovrel::audio
