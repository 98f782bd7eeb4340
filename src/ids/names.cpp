// The rules for names and paths that become parts of file paths.
#include <unicode/uchar.h>

#include "base/utf8.h"
#include "ids/ids.h"

namespace dovrel::ids {
namespace {

bool is_alphanumeric(UChar32 c) {
  if (c < 0) return false;
  constexpr std::uint32_t numeric = U_GC_ND_MASK | U_GC_NL_MASK | U_GC_NO_MASK;
  return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(c) & numeric) != 0;
}

// Characters Windows refuses in file names; a name holding one could not reach every computer.
constexpr std::string_view kNotInNames = "/\\:*?<>|\"";

bool is_control(UChar32 c) {
  return (c >= 0 && c <= 0x1F) || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

std::string slug(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for_each_scalar(name, [&](UChar32 c, std::string_view bytes) {
    if (is_alphanumeric(c)) {
      out.append(bytes);
    } else {
      out.push_back('-');
    }
    return true;
  });
  auto first = out.find_first_not_of('-');
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of('-') - first + 1);
}

bool is_plain_name(std::string_view name) {
  if (name.empty() || name.front() == '.' || name.back() == '.') return false;
  std::size_t count = 0;
  return for_each_scalar(name, [&](UChar32 c, std::string_view) {
    if (c < 0 || is_control(c) || ++count > 200) return false;
    return !(c < 0x80 && kNotInNames.find(static_cast<char>(c)) != std::string_view::npos);
  });
}

bool is_safe_relative_path(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  // Nearly every path is plain ASCII, where the rule needs no decoding: histories check every
  // path of every version.
  bool ascii = true;
  bool ascii_ok = true;
  for (char c : path) {
    auto u = static_cast<unsigned char>(c);
    ascii &= u < 0x80;
    ascii_ok &= u > 0x1F && u != 0x7F && c != ':' && c != '\\';
  }
  bool text_ok = ascii ? ascii_ok : for_each_scalar(path, [](UChar32 c, std::string_view) {
    return c >= 0 && c != ':' && c != '\\' && !is_control(c);
  });
  if (!text_ok) return false;
  std::size_t start = 0;
  for (;;) {
    auto end = path.find('/', start);
    auto component = path.substr(start, end == std::string_view::npos ? end : end - start);
    if (component.empty() || component == "." || component == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

}  // namespace dovrel::ids
