// JsonWriter fills one byte buffer in the pretty layout (two-space indent, no final newline) or the
// compact layout (no whitespace). Record writers drive it field by field; nothing builds a tree.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/json_value.h"

namespace dovrel::records {

enum class Layout { Pretty, Compact };

class JsonWriter {
 public:
  explicit JsonWriter(Layout layout, std::size_t reserve = 128)
      : pretty_(layout == Layout::Pretty) {
    out_.reserve(reserve);
  }

  void begin_object() { open('{', true); }
  void end_object() { close('}'); }
  void begin_array() { open('[', false); }
  void end_array() { close(']'); }
  // The key of the next object member; the member's value follows.
  void key(std::string_view k);

  void string(std::string_view s) {
    before_value();
    append_string(out_, s);
  }
  void u64(std::uint64_t n);
  void i64(std::int64_t n);
  void f64(double d) {
    before_value();
    append_float(out_, d);
  }
  void boolean(bool b) {
    before_value();
    out_ += b ? "true" : "false";
  }
  void null() {
    before_value();
    out_ += "null";
  }
  void value(const JsonValue& v);

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

  // The text forms shared by every layout.
  static void append_string(std::string& out, std::string_view s);
  // Shortest round-trip digits; fixed notation for exponents -5..15, else d.ddde±x; NaN and the
  // infinities as null.
  static void append_float(std::string& out, double d);

 private:
  struct Frame {
    bool object;
    std::uint32_t count;
  };
  void open(char c, bool object);
  void close(char c);
  void separate(Frame& f);
  void before_value() {
    if (!stack_.empty() && !stack_.back().object) separate(stack_.back());
  }
  void indent();

  bool pretty_;
  std::string out_;
  std::vector<Frame> stack_;
};

std::string format_float(double d);

}  // namespace dovrel::records
