// The one file that knows libplist: it parses, and copies the parts we read into PlistValue.
#include "daw/logic/plist.h"

#include <plist/plist.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/platform.h"

namespace dovrel::daw::logic {
namespace {

// Far deeper than any project's property list; deeper containers are not looked into.
constexpr int kMaxDepth = 64;
// MetaData.plist of a project with thousands of audio files stays well below this.
constexpr std::uint64_t kMaxPlistBytes = std::uint64_t(64) << 20;

struct FreePlist {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistHandle = std::unique_ptr<void, FreePlist>;

// libplist keeps every integer as 64 unsigned bits; one with the top bit set is either a negative
// number or an unsigned one above the signed range, which only its XML form tells apart.
double integer_value(plist_t node) {
  std::uint64_t raw = 0;
  plist_get_uint_val(node, &raw);
  if (raw <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) return double(raw);
  char* xml = nullptr;
  std::uint32_t length = 0;
  plist_to_xml(node, &xml, &length);
  bool negative = xml && std::string_view(xml, length).find("<integer>-") != std::string_view::npos;
  if (xml) plist_to_xml_free(xml);
  return negative ? double(std::int64_t(raw)) : double(raw);
}

PlistValue convert(plist_t node, int depth);

void convert_dict(plist_t node, int depth, PlistValue& out) {
  plist_dict_iter it = nullptr;
  plist_dict_new_iter(node, &it);
  if (!it) return;
  for (;;) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(node, it, &key, &value);
    if (!value) {
      std::free(key);
      break;
    }
    out.keys.emplace_back(key ? key : "");
    out.values.push_back(convert(value, depth + 1));
    std::free(key);
  }
  std::free(it);
}

// The library ends the process when asked for a key that holds a zero byte, which a crafted list
// can carry. Its XML writer cuts such keys at the zero, so a list written out and read back in
// holds none.
PlistHandle without_zero_bytes_in_keys(plist_t root) {
  char* xml = nullptr;
  std::uint32_t length = 0;
  plist_to_xml(root, &xml, &length);
  if (!xml) return nullptr;
  plist_t again = nullptr;
  plist_from_xml(xml, length, &again);
  plist_to_xml_free(xml);
  return PlistHandle(again);
}

PlistValue convert(plist_t node, int depth) {
  PlistValue out;
  if (depth > kMaxDepth) return out;
  switch (plist_get_node_type(node)) {
    case PLIST_DICT:
      out.kind = PlistValue::Kind::Dict;
      convert_dict(node, depth, out);
      break;
    case PLIST_ARRAY: {
      out.kind = PlistValue::Kind::Array;
      std::uint32_t n = plist_array_get_size(node);
      for (std::uint32_t i = 0; i < n; ++i) {
        if (plist_t item = plist_array_get_item(node, i))
          out.items.push_back(convert(item, depth + 1));
      }
      break;
    }
    case PLIST_STRING: {
      out.kind = PlistValue::Kind::String;
      std::uint64_t length = 0;
      if (const char* s = plist_get_string_ptr(node, &length)) out.text.assign(s, length);
      break;
    }
    case PLIST_UINT:
      out.kind = PlistValue::Kind::Integer;
      out.number = integer_value(node);
      break;
    case PLIST_REAL:
      out.kind = PlistValue::Kind::Real;
      plist_get_real_val(node, &out.number);
      break;
    case PLIST_BOOLEAN: {
      out.kind = PlistValue::Kind::Boolean;
      std::uint8_t b = 0;
      plist_get_bool_val(node, &b);
      out.boolean = b != 0;
      break;
    }
    default:
      break;
  }
  return out;
}

}  // namespace

const PlistValue* PlistValue::find(std::string_view key) const {
  if (kind != Kind::Dict) return nullptr;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) return &values[i];
  }
  return nullptr;
}

std::optional<double> PlistValue::as_number() const {
  if (kind == Kind::Integer || kind == Kind::Real) return number;
  return std::nullopt;
}

const std::string* PlistValue::as_string() const {
  return kind == Kind::String ? &text : nullptr;
}

std::optional<PlistValue> read_plist(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > kMaxPlistBytes) return std::nullopt;
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), std::uint32_t(bytes.size()), &root);
  if (!root) return std::nullopt;
  PlistHandle first(root);
  PlistHandle clean = without_zero_bytes_in_keys(root);
  if (!clean) return std::nullopt;
  return convert(clean.get(), 0);
}

std::optional<PlistValue> read_plist_file(const std::filesystem::path& path) {
  auto bytes = platform::read_file_up_to(path, kMaxPlistBytes);
  if (!bytes || !*bytes) return std::nullopt;
  return read_plist(**bytes);
}

}  // namespace dovrel::daw::logic
