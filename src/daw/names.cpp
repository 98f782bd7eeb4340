// How the adapters compare and show file names: full lower-casing for suffix tests, and the name
// of a set without its folders and extension.
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "daw/adapters.h"

namespace dovrel::daw {

std::string lower_case(std::string_view text) {
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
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

std::string display_stem(std::string_view rel) {
  if (std::size_t slash = rel.rfind('/'); slash != std::string_view::npos)
    rel.remove_prefix(slash + 1);
  if (std::size_t dot = rel.rfind('.'); dot != std::string_view::npos) rel = rel.substr(0, dot);
  return std::string(rel);
}

}  // namespace dovrel::daw
