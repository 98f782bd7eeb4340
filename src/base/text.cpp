/*
 * Trims, lower-cases, compares and escapes UTF-8 text. Trimming decodes one scalar at a time from
 * either end and hands back a view into the caller's bytes, which must outlive it. The
 * lower-casing tests compare bytes in place where the part they look at is ASCII, and otherwise go
 * through lower_case, which converts to ICU's string and back. Escaping works on bytes without
 * decoding them.
 */
#include "base/text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace dovrel {
namespace {

// The scalar value starting at i (advancing i), or a negative value for an ill-formed sequence.
UChar32 next_scalar(std::string_view text, std::size_t& i) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  UChar32 c;
  U8_NEXT(s, i, text.size(), c);
  return c;
}

// The scalar value ending just before i, which moves back to its first byte; negative for an
// ill-formed sequence. i must be above 0.
UChar32 previous_scalar(std::string_view text, std::size_t& i) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  auto at = static_cast<int32_t>(i);
  UChar32 c;
  U8_PREV(s, 0, at, c);
  i = static_cast<std::size_t>(at);
  return c;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    UChar32 c = next_scalar(text, next);
    // An ill-formed sequence counts as text: trimming stops there and leaves it in.
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t previous = end;
    UChar32 c = previous_scalar(text, previous);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return text.substr(begin, end - begin);
}

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::string lower_case(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out) c = ascii_lowered(c);
    return out;
  }
  // Full mapping, so that for example the Kelvin sign becomes "k" as a suffix test expects.
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

namespace {

// Lower-casing maps each ASCII character to one ASCII character, whatever comes before it, so
// the lower-cased text ends with the lowered ASCII end of the text.
bool ascii_end_is(std::string_view text, std::string_view lower) {
  // text must be at least as long as lower, or substr throws; both callers compare sizes first.
  const std::string_view end = text.substr(text.size() - lower.size());
  for (std::size_t i = 0; i < lower.size(); ++i) {
    if (ascii_lowered(end[i]) != lower[i]) return false;
  }
  return true;
}

}  // namespace

bool lower_case_ends_with(std::string_view text, std::string_view suffix) {
  if (text.size() >= suffix.size() && is_ascii(suffix) &&
      is_ascii(text.substr(text.size() - suffix.size()))) {
    return ascii_end_is(text, suffix);
  }
  // A text shorter than the suffix isn't ruled out yet, since lower-casing can lengthen it: U+0130
  // takes two bytes and becomes three, "i" and U+0307.
  return lower_case(text).ends_with(suffix);
}

bool lower_case_is(std::string_view text, std::string_view word) {
  if (is_ascii(text)) return text.size() == word.size() && ascii_end_is(text, word);
  return lower_case(text) == word;
}

std::string escape_controls(std::string_view text, bool keep_lines) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto escaped = [](std::string& out, unsigned code) {
    out += "\\u00";
    out += kHex[code >> 4];
    out += kHex[code & 15];
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n' && keep_lines) {
      out += '\n';
    } else if (c < 0x20 || c == 0x7f) {
      escaped(out, c);
    } else if (c == 0xc2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      escaped(out, static_cast<unsigned char>(text[++i]));
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace dovrel
