/*
 * Turns bytes into lower-case hex digits and back, the high four bits first both ways, so 0x3f is
 * "3f" and decoding what was encoded gives the same bytes.
 */
#include "base/hex.h"

namespace dovrel {

std::string hex_encode(std::span<const unsigned char> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

namespace {

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool hex_decode(std::string_view digits, std::span<unsigned char> out) {
  if (digits.size() != out.size() * 2) return false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    int high = digit_value(digits[2 * i]);
    int low = digit_value(digits[2 * i + 1]);
    // The pairs before a bad one are already written by now, so out is partly changed when this
    // answers false.
    if (high < 0 || low < 0) return false;
    out[i] = static_cast<unsigned char>(high << 4 | low);
  }
  return true;
}

}  // namespace dovrel
