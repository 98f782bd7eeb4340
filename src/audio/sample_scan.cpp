/*
 * Finds the peak of raw sample bytes in two steps: encoding_of turns a format's facts into an
 * Encoding, and max_abs_sample uses that to pick one scan function and its divisor. The scans
 * start at zero and keep the largest magnitude, integers as a 32-bit unsigned value and floats in
 * their own type. Samples are assembled from bytes or copied with memcpy, so the run needs no
 * alignment. Nothing is kept between calls, so a long run can be scanned in blocks and the block
 * results reduced with a maximum.
 */
#include "audio/sample_scan.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace dovrel::audio {
namespace {

inline std::uint32_t abs32(std::int32_t v) {
  // Through 64 bits so that the most negative sample has a magnitude too.
  std::int64_t w = v;
  return static_cast<std::uint32_t>(w < 0 ? -w : w);
}

// Bytes are centred on 128 before the magnitude is taken: 0 becomes -128 and gives 128, while 255
// gives only 127. A run holding a 0 byte therefore reaches 1.0 after scaling, and 255 alone
// reaches 127/128.
std::uint32_t max_u8(const unsigned char* p, std::size_t n) {
  std::uint32_t m = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::int32_t v = static_cast<std::int32_t>(p[i]) - 128;
    std::uint32_t a = static_cast<std::uint32_t>(v < 0 ? -v : v);
    m = a > m ? a : m;
  }
  return m;
}

std::uint32_t max_s8(const unsigned char* p, std::size_t n) {
  std::uint32_t m = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::int32_t v = static_cast<std::int8_t>(p[i]);
    std::uint32_t a = static_cast<std::uint32_t>(v < 0 ? -v : v);
    m = a > m ? a : m;
  }
  return m;
}

template <bool kBig>
std::uint32_t max_s16(const unsigned char* p, std::size_t n) {
  std::uint32_t m = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char* s = p + 2 * i;
    std::uint16_t u = kBig ? static_cast<std::uint16_t>(s[0] << 8 | s[1])
                           : static_cast<std::uint16_t>(s[1] << 8 | s[0]);
    // The 16-bit pattern gets its sign here, then widens to 32 bits, so negating -32768 on the
    // next line gives 32768 without overflow.
    std::int32_t v = static_cast<std::int16_t>(u);
    std::uint32_t a = static_cast<std::uint32_t>(v < 0 ? -v : v);
    m = a > m ? a : m;
  }
  return m;
}

template <bool kBig>
std::uint32_t max_s24(const unsigned char* p, std::size_t n) {
  // Tracking the smallest and the largest value keeps the loop free of branches and
  // magnitudes; the magnitude is taken once at the end.
  std::int32_t lo = 0, hi = 0;
  std::size_t i = 0;
  // The wide load works only when the data and the machine are both little-endian: then the first
  // sample lies in the low 24 bits of u and the second in bits 24 to 47.
  if constexpr (!kBig && std::endian::native == std::endian::little) {
    // One 8-byte load for two samples, the spare bytes shifted out; the last samples are read
    // byte by byte so that no load runs past the run.
    for (; i + 3 <= n; i += 2) {
      std::uint64_t u;
      std::memcpy(&u, p + 3 * i, 8);
      std::int32_t a = static_cast<std::int32_t>(static_cast<std::uint32_t>(u) << 8) >> 8;
      std::int32_t b = static_cast<std::int32_t>(static_cast<std::uint32_t>(u >> 24) << 8) >> 8;
      lo = a < lo ? a : lo;
      hi = a > hi ? a : hi;
      lo = b < lo ? b : lo;
      hi = b > hi ? b : hi;
    }
  }
  // Takes what the paired loop left, or the whole run when that loop is not compiled in. With n =
  // 5 the pairs start at samples 0 and 2, and sample 4 is read here.
  for (; i < n; ++i) {
    const unsigned char* s = p + 3 * i;
    std::uint32_t u = kBig ? (std::uint32_t{s[0]} << 16 | std::uint32_t{s[1]} << 8 | s[2])
                           : (std::uint32_t{s[2]} << 16 | std::uint32_t{s[1]} << 8 | s[0]);
    // Sign-extend from bit 23.
    std::int32_t v = static_cast<std::int32_t>(u << 8) >> 8;
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
  }
  // Both bounds started at 0, so lo is never positive and hi never negative. Samples -5 and 3 give
  // lo = -5 and hi = 3, hence 5.
  return std::max(abs32(lo), abs32(hi));
}

template <bool kBig>
std::uint32_t max_s32(const unsigned char* p, std::size_t n) {
  std::uint32_t m = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char* s = p + 4 * i;
    std::uint32_t u = kBig ? (std::uint32_t{s[0]} << 24 | std::uint32_t{s[1]} << 16 |
                              std::uint32_t{s[2]} << 8 | s[3])
                           : (std::uint32_t{s[3]} << 24 | std::uint32_t{s[2]} << 16 |
                              std::uint32_t{s[1]} << 8 | s[0]);
    std::uint32_t a = abs32(static_cast<std::int32_t>(u));
    m = a > m ? a : m;
  }
  return m;
}

template <bool kBig>
float max_f32(const unsigned char* p, std::size_t n) {
  float m = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char* s = p + 4 * i;
    std::uint32_t u = kBig ? (std::uint32_t{s[0]} << 24 | std::uint32_t{s[1]} << 16 |
                              std::uint32_t{s[2]} << 8 | s[3])
                           : (std::uint32_t{s[3]} << 24 | std::uint32_t{s[2]} << 16 |
                              std::uint32_t{s[1]} << 8 | s[0]);
    float v;
    // The integer already holds the value in native order, so copying its bits yields the float on
    // either kind of machine.
    std::memcpy(&v, &u, sizeof v);
    float a = std::fabs(v);
    // A NaN compares false and so leaves the maximum as it was.
    m = a > m ? a : m;
  }
  return m;
}

template <bool kBig>
double max_f64(const unsigned char* p, std::size_t n) {
  double m = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char* s = p + 8 * i;
    std::uint64_t u = 0;
    for (int k = 0; k < 8; ++k) {
      // s[0] lands in the top byte for big-endian data and s[7] for little-endian data.
      u |= std::uint64_t{s[kBig ? k : 7 - k]} << (8 * (7 - k));
    }
    double v;
    std::memcpy(&v, &u, sizeof v);
    double a = std::fabs(v);
    m = a > m ? a : m;
  }
  return m;
}

}  // namespace

// Byte order is ignored for 8-bit samples, and unsigned_8bit matters only for them. Widths without
// a case of their own fall to the 32-bit encodings, which is why the combination must be checked
// beforehand.
Encoding encoding_of(unsigned bits, bool float_samples, bool big_endian, bool unsigned_8bit) {
  if (float_samples) {
    if (bits == 64) return big_endian ? Encoding::kFloat64Be : Encoding::kFloat64Le;
    return big_endian ? Encoding::kFloat32Be : Encoding::kFloat32Le;
  }
  switch (bits) {
    case 8:
      return unsigned_8bit ? Encoding::kUnsigned8 : Encoding::kSigned8;
    case 16:
      return big_endian ? Encoding::kSigned16Be : Encoding::kSigned16Le;
    case 24:
      return big_endian ? Encoding::kSigned24Be : Encoding::kSigned24Le;
    default:
      return big_endian ? Encoding::kSigned32Be : Encoding::kSigned32Le;
  }
}

// Each integer divisor is the magnitude of the most negative sample of that width, so a 16-bit
// -32768 gives exactly 1.0 and 32767 slightly less. Float results are returned unscaled.
double max_abs_sample(const unsigned char* p, std::size_t n, Encoding e) {
  switch (e) {
    case Encoding::kUnsigned8:
      return max_u8(p, n) / 128.0;
    case Encoding::kSigned8:
      return max_s8(p, n) / 128.0;
    case Encoding::kSigned16Le:
      return max_s16<false>(p, n) / 32768.0;
    case Encoding::kSigned16Be:
      return max_s16<true>(p, n) / 32768.0;
    case Encoding::kSigned24Le:
      return max_s24<false>(p, n) / 8388608.0;
    case Encoding::kSigned24Be:
      return max_s24<true>(p, n) / 8388608.0;
    case Encoding::kSigned32Le:
      return max_s32<false>(p, n) / 2147483648.0;
    case Encoding::kSigned32Be:
      return max_s32<true>(p, n) / 2147483648.0;
    case Encoding::kFloat32Le:
      return max_f32<false>(p, n);
    case Encoding::kFloat32Be:
      return max_f32<true>(p, n);
    case Encoding::kFloat64Le:
      return max_f64<false>(p, n);
    case Encoding::kFloat64Be:
      return max_f64<true>(p, n);
  }
  return 0;
}

}  // namespace dovrel::audio
