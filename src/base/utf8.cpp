// UTF-8 validation with the fault's position. Sets are megabytes of mostly ASCII, so runs of
// ASCII are skipped eight bytes at a time.
#include "base/utf8.h"

#include <cstdint>
#include <cstring>

namespace dovrel {

namespace {

// The mask keeps the top two bits, which are 10 in every continuation byte, so exactly 0x80 to
// 0xBF pass.
bool continuation(std::uint8_t b) {
  return (b & 0xC0) == 0x80;
}

}  // namespace

// The lead byte chooses a branch, and each later byte is tested for presence before it is read, so
// nothing past the end is touched. A wrong byte is reported before a missing one: E2 41 at the end
// is invalid after one byte, while E2 82 at the end is incomplete.
Status check_utf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  auto invalid = [](std::size_t len, std::size_t at) {
    return fail("invalid utf-8 sequence of " + std::to_string(len) + " bytes from index " +
                std::to_string(at));
  };
  auto incomplete = [](std::size_t at) {
    return fail("incomplete utf-8 byte sequence from index " + std::to_string(at));
  };
  while (i < n) {
    if (i + 8 <= n) {
      std::uint64_t word;
      // Copied because s + i may not be aligned for a 64-bit read. Byte order doesn't matter,
      // since the mask tests the top bit of all eight bytes.
      std::memcpy(&word, s + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    std::uint8_t b = s[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    // Each step names how many bytes were good before the fault, as the maximal-subpart rule
    // counts them: a bad second byte is a fault of one byte, a bad third byte of two.
    if (b >= 0xC2 && b <= 0xDF) {
      if (i + 1 >= n) return incomplete(start);
      if (!continuation(s[i + 1])) return invalid(1, start);
      i += 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      if (i + 1 >= n) return incomplete(start);
      std::uint8_t c = s[i + 1];
      // E0 followed by less than A0 would be an overlong form, and ED followed by A0 or more a
      // surrogate: ED A0 80 would be U+D800.
      bool ok = b == 0xE0   ? (c >= 0xA0 && c <= 0xBF)
                : b == 0xED ? (c >= 0x80 && c <= 0x9F)
                            : continuation(c);
      if (!ok) return invalid(1, start);
      if (i + 2 >= n) return incomplete(start);
      if (!continuation(s[i + 2])) return invalid(2, start);
      i += 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
      if (i + 1 >= n) return incomplete(start);
      std::uint8_t c = s[i + 1];
      // F0 followed by less than 90 would be overlong, and F4 followed by more than 8F would pass
      // U+10FFFF.
      bool ok = b == 0xF0   ? (c >= 0x90 && c <= 0xBF)
                : b == 0xF4 ? (c >= 0x80 && c <= 0x8F)
                            : continuation(c);
      if (!ok) return invalid(1, start);
      if (i + 2 >= n) return incomplete(start);
      if (!continuation(s[i + 2])) return invalid(2, start);
      if (i + 3 >= n) return incomplete(start);
      if (!continuation(s[i + 3])) return invalid(3, start);
      i += 4;
    } else {
      // Left over are stray continuation bytes, C0 and C1, which could only start overlong forms,
      // and F5 upwards.
      return invalid(1, start);
    }
  }
  return {};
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
    UChar32 c;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, text.size(), c);
    if (c < 0) {
      // U+FFFD takes three bytes, so the result can outgrow the reserved size.
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

// For example 0x20AC takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

}  // namespace dovrel
