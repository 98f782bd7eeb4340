// Reader is the byte-level tokenizer under every record reader. It works on the whole input in
// memory, never copies a string without escapes, and reports failures as JsonError with the line
// and column of the offending byte. Failures are thrown inside the reader and caught once at the
// top (from_json_text and friends); they never cross a module interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/json_value.h"

namespace dovrel::records {

struct Number {
  enum class Kind { UInt, Int, Float } kind = Kind::UInt;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};

class Reader {
 public:
  Reader(std::string_view input, bool check_utf8)
      : data_(input.data()), len_(input.size()), check_utf8_(check_utf8) {}

  // Skips whitespace and returns the next byte, or -1 at the end of the input.
  int peek_ws() {
    while (pos_ < len_) {
      unsigned char c = static_cast<unsigned char>(data_[pos_]);
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
      ++pos_;
    }
    return -1;
  }
  void advance() { ++pos_; }
  void advance(std::size_t bytes) { pos_ += bytes; }
  std::size_t pos() const { return pos_; }

  // A failure after the offending byte was taken, and one at the byte not yet taken.
  [[noreturn]] void error(std::string message) const { error_at(pos_, std::move(message)); }
  [[noreturn]] void peek_error(std::string message) const {
    error_at(pos_ < len_ ? pos_ + 1 : len_, std::move(message));
  }
  [[noreturn]] void error_at(std::size_t index, std::string message) const;
  [[noreturn]] void eof_value() const { peek_error("EOF while parsing a value"); }

  // Nesting: every array or object read takes one of 128 levels.
  void enter() {
    if (--depth_ == 0) peek_error("recursion limit exceeded");
  }
  void leave() { ++depth_; }
  // Steps into the array ('[') or object ('{') that must come next, or fails as a value of the
  // wrong type does.
  void begin(char open, std::string_view expected) {
    int c = peek_ws();
    if (c != open) {
      if (c < 0) eof_value();
      invalid_type(expected);
    }
    enter();
    advance();
  }

  // Every element of a list and member of a map that is read takes one of a bounded number, so
  // that a small input of many tiny entries can't make the reader hold far more than its size.
  void limit_entries(std::size_t max_entries) { entries_left_ = max_entries; }
  void count_entry() {
    if (entries_left_ == 0) error("too many entries");
    --entries_left_;
  }
  // As many count_entry calls; for a value read before whose entries are known.
  void count_entries(std::size_t count) {
    if (entries_left_ < count) error("too many entries");
    entries_left_ -= count;
  }
  std::size_t entries_left() const { return entries_left_; }

  // The rest of true, false or null after its first byte.
  void parse_ident(const char* rest);
  // The contents of a string after its opening quote; the view points into the input when the
  // string has no escapes and into scratch otherwise.
  std::string_view parse_string(std::string& scratch);
  // A number starting at the current byte ("-" or a digit).
  Number parse_number();
  // Any value, read for its syntax only; skipped values take no nesting levels.
  void skip_value();
  // Any value as a JsonValue.
  JsonValue parse_value();

  // The failure for a value of the wrong kind: scalars are taken first so that the message can
  // name them.
  [[noreturn]] void invalid_type(std::string_view expected);

  // Lists: has_next after "[" was taken; end takes the "]".
  bool seq_has_next(bool& first);
  void seq_end();
  // Objects: next_key after "{" was taken (false at "}"), colon before each value, end takes "}".
  bool map_next_key(bool& first, std::string& scratch, std::string_view& key);
  void map_colon();
  void map_end();
  // Only whitespace may follow the outermost value.
  void end();

 private:
  void validate_utf8(const char* begin, const char* end, std::size_t after) const;
  unsigned decode_hex_escape();

  // The steps of parse_string: the bytes up to the next quote, backslash or control character
  // (answering the high bits seen among them), the closing quote (copied is the scratch once an
  // escape was seen, run where its last plain bytes began, high whether any byte was not ASCII),
  // one escape after its backslash, and \u escapes (a leading surrogate takes its trailing half).
  std::uint64_t skip_plain_bytes();
  std::string_view end_string(std::size_t start, std::string* copied, std::size_t run, bool high);
  void parse_escape(std::string& out);
  std::uint32_t parse_unicode_escape();
  void take_surrogate_byte(char expected);

  // The steps of parse_number: the digits before any fraction (overflow set when they don't fit
  // in 64 bits), the fraction and the exponent (each true when present), and the value of a
  // number with either.
  std::uint64_t parse_integer_part(bool& overflow);
  bool skip_fraction();
  bool skip_exponent();
  Number float_number(std::size_t start, bool negative) const;

  // The steps of skip_value: one value or the opening of a non-empty container (true: its first
  // member follows), then the separators after it that close containers (true: a next member
  // follows; false: the outermost value is complete).
  bool skip_value_start(std::vector<char>& open, std::string& scratch);
  bool skip_to_next_member(std::vector<char>& open, std::string& scratch);
  bool skip_list_separator();
  bool skip_object_separator(std::string& scratch);

  const char* data_;
  std::size_t len_;
  std::size_t pos_ = 0;
  bool check_utf8_;
  int depth_ = 128;
  std::size_t entries_left_ = SIZE_MAX;
};

// "integer `5`", "string \"a\"", "sequence", ...: what a message says was found.
std::string describe_found(const JsonValue& v);
std::string describe_number(const Number& n);
std::string quote_found_string(std::string_view s);

}  // namespace dovrel::records
