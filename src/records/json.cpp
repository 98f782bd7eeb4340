/*
 * Prints a generic value for the command line, words the list of accepted variant names, and turns
 * a path into text that JSON can carry.
 */
#include "records/json.h"

#include "base/utf8.h"

namespace dovrel::records {

DOVREL_COMPILE_RECORD(JsonValue);

std::string print_json_value(const JsonValue& v) {
  JsonWriter w(Layout::Pretty);
  w.value(v);
  std::string out = w.take();
  out += '\n';
  return out;
}

std::string expected_variants(const std::string_view* names, std::size_t n) {
  if (n == 0) return "there are no variants";
  if (n == 1) return "expected `" + std::string(names[0]) + "`";
  if (n == 2) return "expected `" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  std::string s = "expected one of ";
  for (std::size_t i = 0; i < n; ++i) {
    if (i) s += ", ";
    s += "`" + std::string(names[i]) + "`";
  }
  return s;
}

const std::string& Codec<std::filesystem::path>::text(const std::filesystem::path& p) {
  // The result refers into p, so p must outlive it.
  const std::string& s = p.native();
  // Native paths may hold any bytes; position 0, 0 makes JsonError::text() leave out line and
  // column.
  if (!is_valid_utf8(s)) throw JsonError{"path contains invalid UTF-8 characters", 0, 0};
  return s;
}

}  // namespace dovrel::records
