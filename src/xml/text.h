// Decoding raw XML text and escaping text for writing; internal to the xml module.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dovrel::xml::detail {

// Raw content between tags as a reader reports it: references resolved (the predefined ones,
// character references and the given internal entities, whose values are taken literally),
// CDATA sections unwrapped and line ends normalised to "\n". A reference that can't be resolved
// stays as written.
std::string decode_content(std::string_view raw,
                           const std::vector<std::pair<std::string, std::string>>& entities);

// Element content as a reader gives it back: "&", "<" and ">" as entities, a carriage return as
// a character reference (a reader turns a raw one into a line feed).
void append_escaped_text(std::string& out, std::string_view text);
// An attribute value, by the rules of escape_xml.
void append_escaped_attribute(std::string& out, std::string_view value);

// The characters that may follow a name in a tag.
inline bool is_name_end(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '/' || c == '>' || c == '=';
}
inline bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace dovrel::xml::detail
