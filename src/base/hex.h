// Bytes as lower-case hex digits, two per byte: how hashes are written everywhere.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace dovrel {

std::string hex_encode(std::span<const unsigned char> bytes);

// The bytes that lower-case hex digits stand for, into out (which must hold half as many bytes
// as there are digits); false for an odd count or anything but 0-9 and a-f.
bool hex_decode(std::string_view digits, std::span<unsigned char> out);

}  // namespace dovrel
