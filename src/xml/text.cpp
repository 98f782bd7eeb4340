/*
 * Turns raw XML text into the characters it stands for in one left-to-right pass. decode_content
 * copies plain bytes and hands what lies between "&" and the next ";" to resolve, which tries
 * character references, then the predefined names, then the caller's entities. The helpers append
 * to the output only on success, so a reference that fails leaves nothing behind and its "&" is
 * copied as plain text.
 */
#include "xml/text.h"

#include <cstdint>

#include "base/utf8.h"

namespace dovrel::xml::detail {

namespace {

// A character reference's value ("#65", "#x41"), or none when it isn't one the reader accepts.
bool char_ref(std::string_view ref, std::uint32_t& out) {
  if (ref.size() < 2 || ref[0] != '#') return false;
  bool hex = ref[1] == 'x';
  std::string_view digits = ref.substr(hex ? 2 : 1);
  // At most eight digits keep v within 32 bits: "FFFFFFFF" just fits. "#x41" gives 4 * 16 + 1 =
  // 65.
  if (digits.empty() || digits.size() > 8) return false;
  std::uint32_t v = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    v = v * (hex ? 16 : 10) + std::uint32_t(d);
  }
  if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
  out = v;
  return true;
}

bool predefined(std::string_view name, char& out) {
  if (name == "lt")
    out = '<';
  else if (name == "gt")
    out = '>';
  else if (name == "amp")
    out = '&';
  else if (name == "apos")
    out = '\'';
  else if (name == "quot")
    out = '"';
  else
    return false;
  return true;
}

// Resolves the reference "&name;" into out; false when it can't be resolved.
bool resolve(std::string& out, std::string_view name,
             const std::vector<std::pair<std::string, std::string>>* entities) {
  std::uint32_t code;
  char c;
  if (char_ref(name, code)) {
    append_utf8(out, code);
    return true;
  }
  if (predefined(name, c)) {
    out += c;
    return true;
  }
  if (!entities) return false;
  // The last declaration of a name is not the one that counts: the first one binds.
  for (const auto& [k, v] : *entities) {
    if (k == name) {
      // The empty list ends the recursion after one level: character and predefined references
      // inside the value resolve, while the name of another entity stays as written.
      out += decode_content(v, {});
      return true;
    }
  }
  return false;
}

}  // namespace

std::string decode_content(std::string_view raw,
                           const std::vector<std::pair<std::string, std::string>>& entities) {
  std::string out;
  out.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    char c = raw[i];
    if (c == '&') {
      std::size_t semi = raw.find(';', i + 1);
      if (semi != std::string_view::npos &&
          resolve(out, raw.substr(i + 1, semi - i - 1), entities.empty() ? nullptr : &entities)) {
        i = semi + 1;
        continue;
      }
      // Just the "&" is consumed, so a later reference is still found: "&a&lt;" first looks up
      // "a&lt", fails, and ends as "&a<".
      out += c;
      ++i;
    } else if (c == '<' && raw.substr(i, 9) == "<![CDATA[") {
      std::size_t close = raw.find("]]>", i + 9);
      std::size_t stop = close == std::string_view::npos ? raw.size() : close;
      for (std::size_t j = i + 9; j < stop; ++j) {
        if (raw[j] == '\r') {
          out += '\n';
          if (j + 1 < stop && raw[j + 1] == '\n') ++j;
        } else {
          out += raw[j];
        }
      }
      i = close == std::string_view::npos ? raw.size() : close + 3;
    } else if (c == '\r') {
      // Only raw carriage returns get here; one written as "&#13;" goes through resolve and is
      // kept.
      out += '\n';
      i += (i + 1 < raw.size() && raw[i + 1] == '\n') ? 2 : 1;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

}  // namespace dovrel::xml::detail
