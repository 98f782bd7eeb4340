// Unicode text tools: trimming white space and lower-casing, with ICU's full mappings.
#pragma once

#include <string>
#include <string_view>

namespace dovrel {

// The text without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);
// Whether every byte of the text is ASCII, and an ASCII capital lowered (any other byte as it is).
bool is_ascii(std::string_view text);
inline char ascii_lowered(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}
// Full Unicode lower-casing (the root locale's mapping); ASCII text takes a fast path.
std::string lower_case(std::string_view text);
// Whether lower_case(text) ends with `suffix`, or is `word`; the lower-cased text is built only
// where the end of `text` isn't ASCII.
bool lower_case_ends_with(std::string_view text, std::string_view suffix);
bool lower_case_is(std::string_view text, std::string_view word);

// The text with every control character (C0, DEL and the C1 range) written as "\u" and four hex
// digits, so that text from other computers can't set a terminal's title or colours or start a
// line of its own. With keep_lines, line feeds stay as they are: for JSON the writer laid out,
// whose strings hold none raw.
std::string escape_controls(std::string_view text, bool keep_lines = false);

}  // namespace dovrel
