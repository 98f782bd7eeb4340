// Property lists (XML and binary) as Logic and GarageBand write them, read into a small tree of
// our own so that only plist.cpp knows the parsing library.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace dovrel::daw::logic {

struct PlistValue {
  enum class Kind { Dict, Array, String, Integer, Real, Boolean, Other };
  Kind kind = Kind::Other;
  std::string text;                // String
  double number = 0;               // Integer (signed or unsigned 64-bit) and Real
  bool boolean = false;            // Boolean
  std::vector<std::string> keys;   // Dict, in stored order
  std::vector<PlistValue> values;  // Dict: the value of each key
  std::vector<PlistValue> items;   // Array

  // The value under key of a dictionary; none for a missing key or a value that isn't one.
  const PlistValue* find(std::string_view key) const;
  // A real, or an integer as a double; a numeric string is no number.
  std::optional<double> as_number() const;
  const std::string* as_string() const;
};

// The property list in bytes (XML or binary); none when it can't be read. A list nested deeper
// than 64 levels, or one whose objects expand (a binary list may refer to one object many times)
// beyond what any project holds, is refused with the reason before it is parsed, so that a
// crafted file can exhaust neither the stack nor memory.
Result<std::optional<PlistValue>> read_checked_plist(std::string_view bytes);
// The same for a file; none when it is missing, unreadable, larger than a property list of a
// project ever is, or not a property list.
Result<std::optional<PlistValue>> read_checked_plist_file(const std::filesystem::path& path);
// Those two with a refused list read as none.
std::optional<PlistValue> read_plist(std::string_view bytes);
std::optional<PlistValue> read_plist_file(const std::filesystem::path& path);

}  // namespace dovrel::daw::logic
