/*
 * Turns a stream of begin, key, value and end calls into JSON text appended to one buffer. Open
 * containers sit on a stack of frames that count their members, and that count decides whether a
 * comma is due and whether a closing bracket gets its own line. Array elements are separated when
 * their value is written, object members when their key is, so inside an object a value must
 * follow its key call. The two append functions hold no writer state and work on any string.
 */
#include "records/writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace dovrel::records {

void JsonWriter::open(char c, bool object) {
  // The separator comes before the push, so the new container is counted as an element of its
  // parent and not of itself.
  before_value();
  out_ += c;
  stack_.push_back(Frame{object, 0});
}

void JsonWriter::close(char c) {
  // Needs a matching open. The frame is popped before indenting, so the bracket lines up with the
  // line that opened it; an empty container skips the break and stays {} or [].
  Frame f = stack_.back();
  stack_.pop_back();
  if (pretty_ && f.count > 0) {
    out_ += '\n';
    indent();
  }
  out_ += c;
}

void JsonWriter::separate(Frame& f) {
  if (pretty_) {
    out_ += f.count ? ",\n" : "\n";
    f.count++;
    indent();
  } else {
    if (f.count) out_ += ',';
    f.count++;
  }
}

void JsonWriter::indent() {
  for (std::size_t i = 0; i < stack_.size(); ++i) out_ += "  ";
}

void JsonWriter::key(std::string_view k) {
  separate(stack_.back());
  append_string(out_, k);
  out_ += pretty_ ? ": " : ":";
}

void JsonWriter::u64(std::uint64_t n) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out_.append(buf, r.ptr);
}

void JsonWriter::i64(std::int64_t n) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out_.append(buf, r.ptr);
}

void JsonWriter::value(const JsonValue& v) {
  switch (v.kind()) {
    case JsonValue::Kind::Null:
      null();
      break;
    case JsonValue::Kind::Bool:
      boolean(v.as_bool());
      break;
    case JsonValue::Kind::UInt:
      u64(v.as_uint());
      break;
    case JsonValue::Kind::Int:
      i64(v.as_int());
      break;
    case JsonValue::Kind::Float:
      f64(v.as_float());
      break;
    case JsonValue::Kind::String:
      string(v.as_string());
      break;
    case JsonValue::Kind::Array:
      begin_array();
      for (const auto& e : v.as_array()) value(e);
      end_array();
      break;
    case JsonValue::Kind::Object:
      begin_object();
      for (const auto& [k, e] : v.as_object()) {
        key(k);
        value(e);
      }
      end_object();
      break;
  }
}

void JsonWriter::append_string(std::string& out, std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  const char* p = s.data();
  const char* end = p + s.size();
  // run marks the start of bytes not yet copied, so plain stretches go out in one append. Bytes
  // from 0x80 up count as plain, which leaves UTF-8 sequences untouched.
  const char* run = p;
  while (p < end) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++p;
      continue;
    }
    out.append(run, p);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case 0x08:
        out += "\\b";
        break;
      case 0x09:
        out += "\\t";
        break;
      case 0x0A:
        out += "\\n";
        break;
      case 0x0C:
        out += "\\f";
        break;
      case 0x0D:
        out += "\\r";
        break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    run = ++p;
  }
  out.append(run, p);
  out += '"';
}

void JsonWriter::append_float(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  if (d == 0) {
    out += std::signbit(d) ? "-0.0" : "0.0";
    return;
  }
  // The shortest digits that read back, in scientific form: [-]d[.ddd]e[+-]x.
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  const char* p = buf;
  if (*p == '-') {
    out += '-';
    ++p;
  }
  char digits[24];
  int n = 0;
  while (p < r.ptr && *p != 'e') {
    if (*p != '.') digits[n++] = *p;
    ++p;
  }
  int e = 0;
  // from_chars reads a minus but refuses a plus, so the plus is stepped over.
  std::from_chars(p + 1 + (p[1] == '+'), r.ptr, e);
  // 1500 arrives as 1.5e+03: digits 15, e 3, int_len 4, padded with zeros to 1500.0. The fraction
  // is written even when it is zero.
  if (e >= 0 && e <= 15) {
    int int_len = e + 1;
    for (int i = 0; i < int_len; ++i) out += i < n ? digits[i] : '0';
    out += '.';
    if (n > int_len)
      out.append(digits + int_len, digits + n);
    else
      out += '0';
  } else if (e >= -5 && e < 0) {
    out += "0.";
    // 0.00015 arrives as 1.5e-04, so three zeros go before the digits 15.
    out.append(static_cast<std::size_t>(-e - 1), '0');
    out.append(digits, digits + n);
  } else {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits + 1, digits + n);
    }
    out += 'e';
    out += e < 0 ? '-' : '+';
    char eb[8];
    auto er = std::to_chars(eb, eb + sizeof eb, e < 0 ? -e : e);
    out.append(eb, er.ptr);
  }
}

std::string format_float(double d) {
  std::string s;
  JsonWriter::append_float(s, d);
  return s;
}

}  // namespace dovrel::records
