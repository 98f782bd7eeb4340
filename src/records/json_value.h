// The generic JSON value and the failure of a read or write.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace dovrel::records {

class JsonValue;
using JsonArray = std::vector<JsonValue>;
using JsonObject = std::map<std::string, JsonValue, std::less<>>;

// A JSON number keeps what it was when read: a non-negative integer, a negative integer, or a
// finite float.
class JsonValue {
 public:
  enum class Kind { Null, Bool, UInt, Int, Float, String, Array, Object };

  JsonValue() = default;
  JsonValue(std::nullptr_t) {}                     // NOLINT
  JsonValue(bool b) : v_(b) {}                     // NOLINT
  JsonValue(std::uint64_t n) : v_(n) {}            // NOLINT
  JsonValue(unsigned n) : v_(std::uint64_t(n)) {}  // NOLINT
  JsonValue(std::int64_t n) {                      // NOLINT
    if (n >= 0)
      v_ = std::uint64_t(n);
    else
      v_ = n;
  }
  JsonValue(int n) : JsonValue(std::int64_t(n)) {}       // NOLINT
  JsonValue(double d) : v_(d) {}                         // NOLINT
  JsonValue(std::string s) : v_(std::move(s)) {}         // NOLINT
  JsonValue(std::string_view s) : v_(std::string(s)) {}  // NOLINT
  JsonValue(const char* s) : v_(std::string(s)) {}       // NOLINT
  JsonValue(JsonArray a) : v_(std::move(a)) {}           // NOLINT
  JsonValue(JsonObject o) : v_(std::move(o)) {}          // NOLINT

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_number() const {
    return kind() == Kind::UInt || kind() == Kind::Int || kind() == Kind::Float;
  }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  bool as_bool() const { return std::get<bool>(v_); }
  std::uint64_t as_uint() const { return std::get<std::uint64_t>(v_); }
  std::int64_t as_int() const { return std::get<std::int64_t>(v_); }
  double as_float() const { return std::get<double>(v_); }
  // Any number as a float.
  double as_number() const;
  const std::string& as_string() const { return std::get<std::string>(v_); }
  std::string& as_string() { return std::get<std::string>(v_); }
  const JsonArray& as_array() const { return std::get<JsonArray>(v_); }
  JsonArray& as_array() { return std::get<JsonArray>(v_); }
  const JsonObject& as_object() const { return std::get<JsonObject>(v_); }
  JsonObject& as_object() { return std::get<JsonObject>(v_); }

  // Member lookup on an object; null for anything else or a missing key.
  const JsonValue* find(std::string_view key) const;

  bool operator==(const JsonValue& other) const = default;

 private:
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, JsonArray,
               JsonObject>
      v_;
};

// A failed read or write. Line and column are 1-based; both are 0 when there is no position.
struct JsonError {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;

  std::string text() const;
};

}  // namespace dovrel::records
