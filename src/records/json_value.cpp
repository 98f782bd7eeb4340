/*
 * Widens numbers to double, looks up object members and words an error with its position.
 */
#include "records/json_value.h"

namespace dovrel::records {

double JsonValue::as_number() const {
  switch (kind()) {
    case Kind::UInt:
      // Integers above 2^53 may be rounded here.
      return static_cast<double>(as_uint());
    case Kind::Int:
      return static_cast<double>(as_int());
    case Kind::Float:
      return as_float();
    default:
      return 0;
  }
}

const JsonValue* JsonValue::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  const auto& o = as_object();
  // The map's transparent std::less<> lets a string_view search without building a std::string.
  auto it = o.find(key);
  return it == o.end() ? nullptr : &it->second;
}

std::string JsonError::text() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace dovrel::records
