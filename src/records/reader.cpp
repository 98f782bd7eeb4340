/*
 * Turns JSON text into values, or checks its syntax without keeping it, by moving one cursor,
 * pos_, forward over the buffer. Parsing steps look at the next byte, choose a branch and leave
 * pos_ just after what they took, which is where the following step starts. parse_value recurses
 * within the limit that enter and leave keep, while skip_value walks the same grammar with a stack
 * of its own. The list and object calls form a protocol: ask for an entry, read it, repeat, then
 * call the matching end. Failures leave through error_at, which throws with a line and column.
 */
#include "records/reader.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <vector>

#include "base/utf8.h"
#include "records/writer.h"

namespace dovrel::records {

namespace {

// Takes an int so that the -1 peek_ws gives at the end of input can be tested too; it is simply
// not a digit.
bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A whole number read without a fraction or an exponent: -0 and integers below i64's range read
// as floats.
Number integer_number(bool negative, std::uint64_t significand) {
  Number n;
  if (!negative) {
    n.kind = Number::Kind::UInt;
    n.u = significand;
  } else if (significand == 0) {
    // An integer has no negative zero, so a float carries the sign.
    n.kind = Number::Kind::Float;
    n.f = -0.0;
  } else if (significand <= std::uint64_t(1) << 63) {
    // The bound is inclusive because the smallest 64-bit signed integer is exactly -2^63.
    n.kind = Number::Kind::Int;
    // Negating while still unsigned wraps instead of overflowing: 5 becomes 2^64 - 5, which
    // converts to -5, and 2^63 stays itself and converts to the minimum.
    n.i = static_cast<std::int64_t>(0 - significand);
  } else {
    n.kind = Number::Kind::Float;
    n.f = -static_cast<double>(significand);
  }
  return n;
}

// The power of ten of the first significant digit of a number's digits and fraction (0 when there
// is none); p is left after the fraction.
long long leading_digit_power(const char*& p, const char* e) {
  long long first = 0;
  bool found = false;
  while (p < e && is_digit(*p)) {
    if (!found && *p != '0') {
      found = true;
      // Starts one too low because the increment below also counts this digit: for 250 the power
      // goes -1, 0, 1, 2.
      first = -1;
    }
    if (found) ++first;
    ++p;
  }
  if (p < e && *p == '.') {
    ++p;
    long long k = 0;
    while (p < e && is_digit(*p)) {
      if (!found && *p != '0') {
        found = true;
        // k counts the fraction digits already passed, so in 0.004 the 4 is met with k = 2 and
        // gives -3.
        first = -(k + 1);
      }
      ++k;
      ++p;
    }
  }
  return first;
}

// The exponent after "e" or "E" (0 without one), held below a billion in size.
long long exponent_value(const char* p, const char* e) {
  long long exp = 0;
  if (p < e && (*p == 'e' || *p == 'E')) {
    ++p;
    bool eneg = false;
    // Reading without a bounds check relies on skip_exponent having accepted the text, so a sign
    // or a digit follows the letter.
    if (*p == '+' || *p == '-') eneg = *p++ == '-';
    while (p < e) {
      // The test comes before the multiplication, so the value stops at ten digits at most. Digits
      // beyond that are passed over, and a very long exponent can't overflow the long long.
      if (exp < 1000000000) exp = exp * 10 + (*p - '0');
      ++p;
    }
    if (eneg) exp = -exp;
  }
  return exp;
}

// For a number's text without its sign that is out of a double's range: whether it is too large
// (rather than too small), from the position of the first significant digit and the exponent.
bool is_too_large(const char* p, const char* e) {
  // This call must come first, since it moves p to the exponent that the next line reads. For
  // 1e400 the sum is 0 + 400, too large; for 0.001e-400 it is -3 - 400, too small.
  long long first = leading_digit_power(p, e);
  return first + exponent_value(p, e) > 0;
}

}  // namespace

void Reader::error_at(std::size_t index, std::string message) const {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < index; ++i) {
    if (data_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  throw JsonError{std::move(message), line, index - line_start};
}

void Reader::parse_ident(const char* rest) {
  for (const char* p = rest; *p; ++p) {
    if (pos_ >= len_) error("EOF while parsing a value");
    // The byte is taken before it is compared, so the error position names the mismatching byte.
    if (data_[pos_++] != *p) error("expected ident");
  }
}

unsigned Reader::decode_hex_escape() {
  if (pos_ + 4 > len_) {
    // Moves to the end so that a cut-off escape is reported where the input stops, not where the
    // escape began.
    pos_ = len_;
    error("EOF while parsing a string");
  }
  unsigned n = 0;
  for (int k = 0; k < 4; ++k) {
    int v = hex_value(static_cast<unsigned char>(data_[pos_++]));
    if (v < 0) error("invalid escape");
    // Each digit shifts the earlier ones up by four bits: 00e9 goes 0, 0, 0xe, 0xe9.
    n = (n << 4) | unsigned(v);
  }
  return n;
}

// The error is placed at after, which the caller sets just past the closing quote, and not at the
// ill-formed byte itself.
void Reader::validate_utf8(const char* begin, const char* end, std::size_t after) const {
  if (!is_valid_utf8(std::string_view(begin, static_cast<std::size_t>(end - begin))))
    error_at(after, "invalid unicode code point");
}

std::string_view Reader::parse_string(std::string& scratch) {
  const std::size_t start = pos_;
  bool copied = false;
  // run marks the first byte not yet copied to scratch. For a\nb written with an escape, "a" is
  // appended at the backslash, the escape adds a newline, run moves to b, and end_string appends
  // the rest.
  std::size_t run = pos_;
  // Bytes of 0x80 and above seen among the string's own bytes: only then can it be ill-formed.
  std::uint64_t high = 0;
  for (;;) {
    high |= skip_plain_bytes();
    if (pos_ >= len_) error("EOF while parsing a string");
    unsigned char c = static_cast<unsigned char>(data_[pos_]);
    if (c == '"') return end_string(start, copied ? &scratch : nullptr, run, high != 0);
    if (c < 0x20) {
      ++pos_;
      error("control character (\\u0000-\\u001F) found while parsing a string");
    }
    // A backslash: from here on the string is built in scratch.
    if (!copied) {
      // Clearing invalidates a view returned earlier from the same scratch, so a caller must be
      // done with one string before parsing the next into it.
      scratch.clear();
      copied = true;
    }
    scratch.append(data_ + run, pos_ - run);
    ++pos_;
    parse_escape(scratch);
    run = pos_;
  }
}

std::uint64_t Reader::skip_plain_bytes() {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t highs = 0x8080808080808080ull;
  std::uint64_t high = 0;
  // Eight bytes at a time: the lowest flagged byte of a word is exact (a borrow only reaches the
  // bytes above it), and the words are read in the order of the text on little-endian machines.
  if constexpr (std::endian::native == std::endian::little) {
    // The loop needs eight whole bytes, so the load stays inside the input.
    while (pos_ + 8 <= len_) {
      std::uint64_t w;
      std::memcpy(&w, data_ + pos_, 8);
      // Sets the top bit of a byte that is zero. XOR with a word of repeated quotes or backslashes
      // turns a matching byte into zero, so the same test finds both.
      auto zero = [&](std::uint64_t x) { return (x - ones) & ~x & highs; };
      // The last term flags bytes below 0x20: 0x0A - 0x20 borrows and sets the top bit, while 0x61
      // - 0x20 = 0x41 does not. Masking with ~w keeps bytes of 0x80 and above from being taken for
      // control characters.
      std::uint64_t stop =
          zero(w ^ (ones * '"')) | zero(w ^ (ones * '\\')) | ((w - ones * 0x20) & ~w & highs);
      if (stop != 0) {
        // The flag of byte k is bit 8k + 7, so a stop in the third byte gives 23 / 8 = 2 plain
        // bytes before it.
        std::size_t plain = std::size_t(std::countr_zero(stop)) / 8;
        // Counts high bits only from bytes before the stop, as those after it may lie outside the
        // string. plain is at most 7, so the shift stays below 64; with plain 0 the mask is empty.
        high |= w & highs & ((std::uint64_t(1) << (plain * 8)) - 1);
        pos_ += plain;
        return high;
      }
      high |= w & highs;
      pos_ += 8;
    }
  }
  // Handles the last few bytes that don't fill a word, and the whole text on machines that aren't
  // little-endian.
  while (pos_ < len_) {
    unsigned char c = static_cast<unsigned char>(data_[pos_]);
    if (c == '"' || c == '\\' || c < 0x20) break;
    high |= c & 0x80;
    ++pos_;
  }
  return high;
}

std::string_view Reader::end_string(std::size_t start, std::string* copied, std::size_t run,
                                    bool high) {
  std::string_view result;
  if (!copied) {
    result = std::string_view(data_ + start, pos_ - start);
  } else {
    copied->append(data_ + run, pos_ - run);
    result = *copied;
  }
  // The closing quote is taken only after the result is built, because pos_ marks the end of the
  // last run until then.
  ++pos_;
  // Escapes always decode to well-formed sequences, so text whose own bytes are all ASCII is
  // well-formed as it stands.
  if (check_utf8_ && high) validate_utf8(result.data(), result.data() + result.size(), pos_);
  return result;
}

void Reader::parse_escape(std::string& out) {
  if (pos_ >= len_) error("EOF while parsing a string");
  char e = data_[pos_++];
  switch (e) {
    case '"':
      out += '"';
      break;
    case '\\':
      out += '\\';
      break;
    case '/':
      out += '/';
      break;
    case 'b':
      out += '\b';
      break;
    case 'f':
      out += '\f';
      break;
    case 'n':
      out += '\n';
      break;
    case 'r':
      out += '\r';
      break;
    case 't':
      out += '\t';
      break;
    case 'u':
      append_utf8(out, parse_unicode_escape());
      break;
    default:
      error("invalid escape");
  }
}

std::uint32_t Reader::parse_unicode_escape() {
  unsigned n = decode_hex_escape();
  if (n >= 0xDC00 && n <= 0xDFFF) error("lone leading surrogate in hex escape");
  // Values outside the surrogate range are complete code points and need no second escape.
  if (n < 0xD800 || n > 0xDBFF) return n;
  // A leading surrogate: its trailing half must follow as a second escape.
  take_surrogate_byte('\\');
  take_surrogate_byte('u');
  unsigned n2 = decode_hex_escape();
  if (n2 < 0xDC00 || n2 > 0xDFFF) error("lone leading surrogate in hex escape");
  // Each half carries ten bits above 0x10000: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
  // 0x1F600.
  return 0x10000 + ((n - 0xD800) << 10) + (n2 - 0xDC00);
}

void Reader::take_surrogate_byte(char expected) {
  if (pos_ >= len_) error("EOF while parsing a string");
  if (data_[pos_] != expected) {
    // Steps over the wrong byte so that the error position points at it.
    ++pos_;
    error("unexpected end of hex escape");
  }
  ++pos_;
}

Number Reader::parse_number() {
  const std::size_t start = pos_;
  // Reads without a bounds check, so the caller must have seen a byte here first.
  const bool negative = data_[pos_] == '-';
  if (negative) ++pos_;
  if (pos_ >= len_) error("EOF while parsing a value");
  bool overflow = false;
  const std::uint64_t significand = parse_integer_part(overflow);
  // An integer too big for 64 bits isn't refused; it is read again from its text as a float.
  bool is_float = overflow;
  if (skip_fraction()) is_float = true;
  if (skip_exponent()) is_float = true;
  if (!is_float) return integer_number(negative, significand);
  return float_number(start, negative);
}

std::uint64_t Reader::parse_integer_part(bool& overflow) {
  int c = static_cast<unsigned char>(data_[pos_++]);
  if (c == '0') {
    // A leading zero must stand alone, so 01 fails, with the position at the second digit.
    if (pos_ < len_ && is_digit(data_[pos_])) peek_error("invalid number");
    return 0;
  }
  if (c < '1' || c > '9') error("invalid number");
  std::uint64_t significand = std::uint64_t(c - '0');
  while (pos_ < len_ && is_digit(data_[pos_])) {
    std::uint64_t d = std::uint64_t(data_[pos_] - '0');
    // Tests before multiplying, so nothing wraps. With 1844674407370955161 so far, a next digit of
    // 5 just fits the maximum, and 6 sets overflow.
    if (!overflow && significand > (std::numeric_limits<std::uint64_t>::max() - d) / 10)
      overflow = true;
    if (!overflow) significand = significand * 10 + d;
    // Digits are still taken after an overflow, because float_number needs pos_ at the end of the
    // whole number.
    ++pos_;
  }
  return significand;
}

bool Reader::skip_fraction() {
  if (pos_ >= len_ || data_[pos_] != '.') return false;
  ++pos_;
  if (pos_ >= len_) peek_error("EOF while parsing a value");
  if (!is_digit(data_[pos_])) peek_error("invalid number");
  while (pos_ < len_ && is_digit(data_[pos_])) ++pos_;
  return true;
}

bool Reader::skip_exponent() {
  if (pos_ >= len_ || (data_[pos_] != 'e' && data_[pos_] != 'E')) return false;
  ++pos_;
  if (pos_ < len_ && (data_[pos_] == '+' || data_[pos_] == '-')) ++pos_;
  if (pos_ >= len_) error("EOF while parsing a value");
  // At least one digit is required, so 1e and 1e+ fail.
  if (!is_digit(data_[pos_++])) error("invalid number");
  while (pos_ < len_ && is_digit(data_[pos_])) ++pos_;
  return true;
}

Number Reader::float_number(std::size_t start, bool negative) const {
  Number n;
  n.kind = Number::Kind::Float;
  const char* b = data_ + start;
  const char* e = data_ + pos_;
  // from_chars reads the minus sign itself, so b starts at it. The steps before have already
  // checked the grammar, which leaves range as the failure to handle.
  auto r = std::from_chars(b, e, n.f);
  if (r.ec == std::errc::result_out_of_range) {
    // Too large is an error; too small reads as zero.
    if (is_too_large(b + (negative ? 1 : 0), e)) error("number out of range");
    // from_chars leaves its output unchanged when out of range, so the zero is set here and keeps
    // the sign: -1e-400 reads as -0.0.
    n.f = negative ? -0.0 : 0.0;
  }
  return n;
}

void Reader::skip_value() {
  // An explicit stack of open brackets, so that deep skipped values cannot exhaust the call stack.
  std::vector<char> open;
  std::string scratch;
  for (;;) {
    // True means a container was opened and its first member is next, so the loop starts on that
    // value. For [1,[2]] the stack grows to two, and after the 2 both brackets are closed in one
    // call below.
    if (skip_value_start(open, scratch)) continue;
    if (!skip_to_next_member(open, scratch)) return;
  }
}

bool Reader::skip_value_start(std::vector<char>& open, std::string& scratch) {
  int c = peek_ws();
  if (c < 0) eof_value();
  switch (c) {
    case 'n':
      ++pos_;
      parse_ident("ull");
      return false;
    case 't':
      ++pos_;
      parse_ident("rue");
      return false;
    case 'f':
      ++pos_;
      parse_ident("alse");
      return false;
    case '"':
      ++pos_;
      // The text is dropped, but parsing it still rejects bad escapes and control characters.
      parse_string(scratch);
      return false;
    case '[':
      ++pos_;
      if (peek_ws() == ']') {
        ++pos_;
        return false;
      }
      open.push_back('[');
      return true;
    case '{': {
      ++pos_;
      int k = peek_ws();
      if (k == '}') {
        ++pos_;
        return false;
      }
      if (k < 0) peek_error("EOF while parsing an object");
      if (k != '"') peek_error("expected `\"`");
      ++pos_;
      parse_string(scratch);
      // The first key and its colon are taken here, so after a true result the next thing is a
      // value for lists and objects alike.
      map_colon();
      open.push_back('{');
      return true;
    }
    default:
      if (c == '-' || is_digit(c)) {
        parse_number();
        return false;
      }
      peek_error("expected value");
  }
}

bool Reader::skip_to_next_member(std::vector<char>& open, std::string& scratch) {
  while (!open.empty()) {
    const bool next = open.back() == '[' ? skip_list_separator() : skip_object_separator(scratch);
    if (next) return true;
    // A closed container is itself a finished value in the one around it, so the loop goes on to
    // look for that one's separator.
    open.pop_back();
  }
  return false;
}

bool Reader::skip_list_separator() {
  int k = peek_ws();
  if (k == ']') {
    ++pos_;
    return false;
  }
  if (k == ',') {
    ++pos_;
    // The byte after the comma is only looked at; skip_value_start then judges whether it starts a
    // value.
    if (peek_ws() == ']') peek_error("trailing comma");
    return true;
  }
  if (k < 0) peek_error("EOF while parsing a list");
  peek_error("expected `,` or `]`");
}

bool Reader::skip_object_separator(std::string& scratch) {
  int k = peek_ws();
  if (k == '}') {
    ++pos_;
    return false;
  }
  if (k == ',') {
    ++pos_;
    int q = peek_ws();
    if (q == '}') peek_error("trailing comma");
    if (q < 0) eof_value();
    if (q != '"') peek_error("expected `\"`");
    ++pos_;
    parse_string(scratch);
    map_colon();
    return true;
  }
  if (k < 0) peek_error("EOF while parsing an object");
  peek_error("expected `,` or `}`");
}

JsonValue Reader::parse_value() {
  int c = peek_ws();
  if (c < 0) eof_value();
  switch (c) {
    case 'n':
      ++pos_;
      parse_ident("ull");
      return JsonValue();
    case 't':
      ++pos_;
      parse_ident("rue");
      return JsonValue(true);
    case 'f':
      ++pos_;
      parse_ident("alse");
      return JsonValue(false);
    case '"': {
      ++pos_;
      std::string scratch;
      std::string_view s = parse_string(scratch);
      // Copies the text, since the view may point into the local scratch.
      return JsonValue(std::string(s));
    }
    case '[': {
      // Runs before the bracket is taken, so a nesting error points at the bracket. depth_ starts
      // at 128 and fails on reaching zero, so 127 open levels pass and the next one fails.
      enter();
      ++pos_;
      JsonArray a;
      bool first = true;
      while (seq_has_next(first)) a.push_back(parse_value());
      seq_end();
      leave();
      return JsonValue(std::move(a));
    }
    case '{': {
      enter();
      ++pos_;
      JsonObject o;
      bool first = true;
      std::string scratch;
      std::string_view key;
      while (map_next_key(first, scratch, key)) {
        std::string k(key);
        map_colon();
        // A repeated key replaces the earlier value, so the last one wins.
        o.insert_or_assign(std::move(k), parse_value());
      }
      map_end();
      leave();
      return JsonValue(std::move(o));
    }
    default:
      if (c == '-' || is_digit(c)) {
        Number n = parse_number();
        switch (n.kind) {
          case Number::Kind::UInt:
            return JsonValue(n.u);
          case Number::Kind::Int:
            return JsonValue(n.i);
          case Number::Kind::Float:
            return JsonValue(n.f);
        }
      }
      peek_error("expected value");
  }
}

// Scalars are parsed in full, so a malformed one reports its own syntax error instead of the type
// mismatch.
void Reader::invalid_type(std::string_view expected) {
  int c = peek_ws();
  if (c < 0) eof_value();
  std::string found;
  std::string scratch;
  switch (c) {
    case 'n':
      ++pos_;
      parse_ident("ull");
      found = "null";
      break;
    case 't':
      ++pos_;
      parse_ident("rue");
      found = "boolean `true`";
      break;
    case 'f':
      ++pos_;
      parse_ident("alse");
      found = "boolean `false`";
      break;
    case '"':
      ++pos_;
      found = "string " + quote_found_string(parse_string(scratch));
      break;
    case '[':
      // Brackets are named without being taken, so the contents are neither read nor checked.
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    default:
      if (c == '-' || is_digit(c)) {
        found = describe_number(parse_number());
        break;
      }
      peek_error("expected value");
  }
  error("invalid type: " + found + ", expected " + std::string(expected));
}

// The caller sets first to true before the loop and passes the same variable each time. The
// closing bracket is left in place for seq_end.
bool Reader::seq_has_next(bool& first) {
  int c = peek_ws();
  if (c == ']') return false;
  if (c == ',' && !first) {
    ++pos_;
    c = peek_ws();
  } else if (c >= 0) {
    if (!first) peek_error("expected `,` or `]`");
    first = false;
  } else {
    peek_error("EOF while parsing a list");
  }
  // An empty list has returned already, so a bracket here follows a comma, as in [1,].
  if (c == ']') peek_error("trailing comma");
  if (c < 0) eof_value();
  return true;
}

void Reader::seq_end() {
  int c = peek_ws();
  if (c == ']') {
    ++pos_;
    return;
  }
  // Met when a caller stops before seq_has_next has returned false, for example after a fixed
  // number of elements: a further element is an error.
  if (c == ',') {
    ++pos_;
    if (peek_ws() == ']') peek_error("trailing comma");
    peek_error("trailing characters");
  }
  if (c >= 0) peek_error("trailing characters");
  peek_error("EOF while parsing a list");
}

bool Reader::map_next_key(bool& first, std::string& scratch, std::string_view& key) {
  int c = peek_ws();
  if (c == '}') return false;
  if (c == ',' && !first) {
    ++pos_;
    c = peek_ws();
  } else if (c >= 0) {
    if (!first) peek_error("expected `,` or `}`");
    first = false;
  } else {
    peek_error("EOF while parsing an object");
  }
  if (c == '"') {
    ++pos_;
    // The key may view scratch, so it must be used or copied before scratch is used again.
    key = parse_string(scratch);
    return true;
  }
  if (c == '}') peek_error("trailing comma");
  if (c < 0) eof_value();
  peek_error("expected `\"`");
}

void Reader::map_colon() {
  int c = peek_ws();
  if (c == ':') {
    ++pos_;
    return;
  }
  if (c < 0) peek_error("EOF while parsing an object");
  peek_error("expected `:`");
}

void Reader::map_end() {
  int c = peek_ws();
  if (c == '}') {
    ++pos_;
    return;
  }
  if (c == ',') peek_error("trailing comma");
  if (c >= 0) peek_error("trailing characters");
  peek_error("EOF while parsing an object");
}

void Reader::end() {
  if (peek_ws() >= 0) peek_error("trailing characters");
}

std::string quote_found_string(std::string_view s) {
  std::string out = "\"";
  // Unsigned, so that bytes of 0x80 and above don't compare as below 0x20 and pass through
  // unchanged.
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          static const char hex[] = "0123456789abcdef";
          out += "\\u{";
          if (c >= 16) out += hex[c >> 4];
          out += hex[c & 15];
          out += '}';
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string describe_number(const Number& n) {
  switch (n.kind) {
    case Number::Kind::UInt:
      return "integer `" + std::to_string(n.u) + "`";
    case Number::Kind::Int:
      return "integer `" + std::to_string(n.i) + "`";
    case Number::Kind::Float:
      return "floating point `" + format_float(n.f) + "`";
  }
  return {};
}

// Uses the same wording as invalid_type, so a mismatch reads alike whether the value comes from
// text or was already parsed.
std::string describe_found(const JsonValue& v) {
  switch (v.kind()) {
    case JsonValue::Kind::Null:
      return "null";
    case JsonValue::Kind::Bool:
      return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case JsonValue::Kind::UInt:
      return "integer `" + std::to_string(v.as_uint()) + "`";
    case JsonValue::Kind::Int:
      return "integer `" + std::to_string(v.as_int()) + "`";
    case JsonValue::Kind::Float:
      return "floating point `" + format_float(v.as_float()) + "`";
    case JsonValue::Kind::String:
      return "string " + quote_found_string(v.as_string());
    case JsonValue::Kind::Array:
      return "sequence";
    case JsonValue::Kind::Object:
      return "map";
  }
  return {};
}

}  // namespace dovrel::records
