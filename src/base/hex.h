// Bytes as lower-case hex digits, two per byte: how hashes are written everywhere.
#pragma once

#include <span>
#include <string>

namespace dovrel {

std::string hex_encode(std::span<const unsigned char> bytes);

}  // namespace dovrel
