// The comparison keys of part, track and file names, the file-name cleaner, and numbers as the
// stems sentences and keys write them.
#include <unicode/uchar.h>

#include <charconv>
#include <cmath>

#include "base/text.h"
#include "base/utf8.h"
#include "stems/internal.h"
#include "stems/stems.h"

namespace dovrel::stems {
namespace {

bool is_letter_or_digit(UChar32 c) {
  if (c < 0) return false;
  constexpr std::uint32_t numeric = U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK;
  return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(c) & numeric) != 0;
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

}  // namespace

std::string name_key(std::string_view text) {
  std::string key;
  key.reserve(text.size());
  for_each_scalar(text, [&](UChar32 c, std::string_view bytes) {
    if (c >= 0 && c < 0x80) {
      // Most names are ASCII, where the properties are plain.
      char a = static_cast<char>(c);
      if ((a >= '0' && a <= '9') || (a >= 'a' && a <= 'z')) key += a;
      if (a >= 'A' && a <= 'Z') key += ascii_lower(a);
    } else if (is_letter_or_digit(c)) {
      // Each character on its own: the mapping is the same in every language.
      key += lower_case(bytes);
    }
    return true;
  });
  return key;
}

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::string shortest_decimal(double value) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (r.ec != std::errc()) return "0";
  return std::string(buf, r.ptr);
}

std::string format_sample_rate(std::uint32_t rate) {
  return shortest_decimal(double(rate) / 1000.0) + " kHz";
}

std::string sanitize_file_name(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_scalar(text, [&](UChar32 c, std::string_view bytes) {
    if (c == ' ' || c == '-' || c == '_' || is_letter_or_digit(c)) {
      out.append(bytes);
    } else {
      out.push_back('-');
    }
    return true;
  });
  return std::string(trim_white_space(out));
}

std::string format_read_error(std::string_view file_name, std::string_view error) {
  return "Can't read '" + std::string(file_name) + "': " + std::string(error);
}

}  // namespace dovrel::stems

namespace dovrel::stems {

std::string two_decimals(double value) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
  if (r.ec != std::errc()) return "0.00";
  return std::string(buf, r.ptr);
}

}  // namespace dovrel::stems
