// Every escaper of XML text this program writes, so that what one writer produces another reads
// back unchanged.
#include <cstdint>

#include "base/utf8.h"
#include "xml/text.h"
#include "xml/xml.h"

namespace dovrel::xml {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The reference for a character that can't stand as itself, or nothing.
const char* reference(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    case '\t':
      return "&#9;";
    case '\n':
      return "&#10;";
    case '\r':
      return "&#13;";
    default:
      return nullptr;
  }
}

}  // namespace

namespace detail {

void append_escaped_text(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '&' || c == '<' || c == '>' || c == '\r')
      out += reference(c);
    else
      out += c;
  }
}

void append_escaped_attribute(std::string& out, std::string_view value) {
  for (char c : value) {
    if (const char* r = reference(c))
      out += r;
    else
      out += c;
  }
}

}  // namespace detail

std::string escape_xml(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  detail::append_escaped_attribute(out, value);
  return out;
}

std::string escape_dawproject_xml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_scalar(text, [&](std::int32_t c, std::string_view bytes) {
    if (c >= 0 && c < 0x80 && reference(char(c))) {
      out += reference(char(c));
    } else if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) {
      out += kReplacement;  // also a negative c: bytes that are no UTF-8
    } else {
      out += bytes;
    }
    return true;
  });
  return out;
}

}  // namespace dovrel::xml
