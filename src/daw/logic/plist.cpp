// The one file that knows libplist: it parses, and copies the parts we read into PlistValue.
#include "daw/logic/plist.h"

#include <plist/plist.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace dovrel::daw::logic {
namespace {

// Far deeper than any project's property list; a deeper one is refused unparsed.
constexpr int kMaxDepth = 64;
// MetaData.plist of a project with thousands of audio files stays well below this.
constexpr std::uint64_t kMaxPlistBytes = std::uint64_t(64) << 20;
// What the library may build of one list: a binary list's objects may be referred to any number
// of times, and the library copies an object for each reference, so a list of a kilobyte could
// otherwise expand to gigabytes. Counted as expanded, in objects and in bytes of content.
constexpr std::uint64_t kMaxObjects = std::uint64_t(1) << 20;
constexpr std::uint64_t kMaxExpandedBytes = kMaxPlistBytes;
// What one object costs the library beside its content, roughly.
constexpr std::uint64_t kObjectBytes = 64;

constexpr std::string_view kTooDeep = "nests deeper than 64 levels";
constexpr std::string_view kTooBig = "expands to more than any project holds";

// ---- the limits, checked before the library sees a list

// Past the ">" that ends the tag starting at `at`, its attribute values read as XML reads them:
// a ">" within quotes ends nothing. The end of the text when the tag never ends.
std::size_t past_tag(std::string_view text, std::size_t at) {
  char quote = 0;
  for (std::size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return text.size();
}

// An XML list: its containers' nesting and its elements, counted from the tags alone.
std::optional<std::string_view> xml_refusal(std::string_view text) {
  std::uint64_t elements = 0;
  int depth = 0;
  std::size_t at = 0;
  auto skip_past = [&](std::string_view end) {
    std::size_t found = text.find(end, at);
    at = found == std::string_view::npos ? text.size() : found + end.size();
  };
  while ((at = text.find('<', at)) != std::string_view::npos) {
    std::string_view rest = text.substr(at);
    if (rest.starts_with("<!--")) {
      skip_past("-->");
    } else if (rest.starts_with("<![CDATA[")) {
      skip_past("]]>");
    } else if (rest.starts_with("</")) {
      if (rest.starts_with("</array") || rest.starts_with("</dict")) --depth;
      skip_past(">");
    } else {
      const bool container = rest.starts_with("<array") || rest.starts_with("<dict");
      const std::size_t start = at;
      at = past_tag(text, at);
      const bool empty = at >= 2 && at - start >= 2 && text[at - 2] == '/';
      if (rest.size() > 1 && rest[1] != '?' && rest[1] != '!' && ++elements > kMaxObjects)
        return kTooBig;
      if (container && !empty && ++depth > kMaxDepth) return kTooDeep;
    }
  }
  return std::nullopt;
}

// A binary list ("bplist00"): its objects, the references between them, and the trailer that
// says where they are. A list whose structure can't be followed is not read at all.
class BinaryCheck {
 public:
  explicit BinaryCheck(std::string_view bytes) : bytes_(bytes) {}

  // The refusal, "" for a list within the limits, none when it isn't a binary list we can read.
  std::optional<std::string_view> refusal() {
    const std::size_t n = bytes_.size();
    if (n < 8 + 32) return std::nullopt;
    const std::size_t trailer = n - 32;
    offset_size_ = std::uint8_t(bytes_[trailer + 6]);
    ref_size_ = std::uint8_t(bytes_[trailer + 7]);
    const std::uint64_t count = number(trailer + 8, 8);
    const std::uint64_t top = number(trailer + 16, 8);
    const std::uint64_t table = number(trailer + 24, 8);
    if (offset_size_ == 0 || offset_size_ > 8 || ref_size_ == 0 || ref_size_ > 8) return {};
    if (count == 0 || top >= count || table < 8 || table > trailer ||
        count > (trailer - table) / offset_size_) {
      return std::nullopt;
    }
    if (count > kMaxObjects) return kTooBig;
    table_ = table;
    count_ = count;
    state_.assign(count, {});
    std::uint64_t objects = 0, bytes = 0;
    if (!visit(top, 0, objects, bytes)) {
      if (failure_.empty()) return std::nullopt;
      return failure_;
    }
    return std::string_view();
  }

 private:
  struct Seen {
    std::uint8_t mark = 0;  // 0 not yet, 1 being walked, 2 done
    std::uint8_t height = 0;
    std::uint64_t objects = 0;
    std::uint64_t bytes = 0;
  };

  std::uint64_t number(std::size_t at, std::size_t width) const {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < width; ++i) v = v << 8 | std::uint8_t(bytes_[at + i]);
    return v;
  }

  bool stop(std::string_view why) {
    if (failure_.empty()) failure_ = why;
    return false;
  }

  // The count an object's marker gives, and where its content starts.
  bool length(std::size_t& at, std::uint64_t& out) const {
    const std::uint8_t info = std::uint8_t(bytes_[at]) & 0x0F;
    ++at;
    if (info != 0x0F) {
      out = info;
      return true;
    }
    if (at >= table_) return false;
    const std::uint8_t marker = std::uint8_t(bytes_[at]);
    const std::size_t width = std::size_t(1) << (marker & 0x0F);
    if ((marker & 0xF0) != 0x10 || width > 8 || at + 1 + width > table_) return false;
    out = number(at + 1, width);
    at += 1 + width;
    return true;
  }

  // Walks the object and what it refers to, each object once; false on a refusal or a fault.
  bool visit(std::uint64_t id, int depth, std::uint64_t& objects, std::uint64_t& bytes) {
    if (depth > kMaxDepth) return stop(kTooDeep);
    Seen& seen = state_[id];
    if (seen.mark == 1) return stop(kTooDeep);  // a list that contains itself never ends
    if (seen.mark == 0) {
      seen.mark = 1;
      if (!walk(id, depth)) return false;
      state_[id].mark = 2;
    }
    const Seen& done = state_[id];
    if (depth + done.height > kMaxDepth) return stop(kTooDeep);
    objects += done.objects;
    bytes += done.bytes;
    if (objects > kMaxObjects || bytes > kMaxExpandedBytes) return stop(kTooBig);
    return true;
  }

  bool walk(std::uint64_t id, int depth) {
    std::size_t at = std::size_t(number(std::size_t(table_ + id * offset_size_), offset_size_));
    if (at < 8 || at >= table_) return stop("");
    const std::uint8_t kind = std::uint8_t(bytes_[at]) >> 4;
    std::uint64_t count = 0;
    if (!length(at, count)) return stop("");
    std::uint64_t objects = 1, bytes = kObjectBytes;
    std::uint8_t height = 0;
    if (kind == 0x4 || kind == 0x5) bytes += count;
    if (kind == 0x6) bytes += 3 * count;  // UTF-16, as UTF-8 at most
    if (kind == 0xA || kind == 0xC || kind == 0xD) {
      const std::uint64_t refs = kind == 0xD ? 2 * count : count;
      if (refs > (table_ - at) / ref_size_) return stop("");
      for (std::uint64_t i = 0; i < refs; ++i) {
        const std::uint64_t child = number(std::size_t(at + i * ref_size_), ref_size_);
        if (child >= count_) return stop("");
        std::uint64_t child_objects = 0, child_bytes = 0;
        if (!visit(child, depth + 1, child_objects, child_bytes)) return false;
        objects += child_objects;
        bytes += child_bytes;
        if (objects > kMaxObjects || bytes > kMaxExpandedBytes) return stop(kTooBig);
        height = std::max<std::uint8_t>(height, std::uint8_t(state_[child].height + 1));
      }
    }
    Seen& seen = state_[id];
    seen.objects = objects;
    seen.bytes = bytes;
    seen.height = height;
    return true;
  }

  std::string_view bytes_;
  std::uint8_t offset_size_ = 0;
  std::uint8_t ref_size_ = 0;
  std::uint64_t table_ = 0;
  std::uint64_t count_ = 0;
  std::vector<Seen> state_;
  std::string_view failure_;
};

bool is_xml_text(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  std::size_t first = bytes.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && bytes[first] == '<';
}

// What the limits say of a list: fine (""), refused (the reason), or none when it is no list
// that Logic or GarageBand writes, which the library is then not asked to read either: it reads
// other forms too, nested without limit.
std::optional<std::string_view> check_limits(std::string_view bytes) {
  if (bytes.starts_with("bplist00")) {
    auto refusal = BinaryCheck(bytes).refusal();
    if (refusal && refusal->empty()) return std::string_view();
    return refusal;
  }
  if (!is_xml_text(bytes)) return std::nullopt;
  if (auto refusal = xml_refusal(bytes)) return refusal;
  return std::string_view();
}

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

Result<std::optional<PlistValue>> read_checked_plist(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > kMaxPlistBytes) return std::nullopt;
  auto limits = check_limits(bytes);
  if (!limits) return std::nullopt;
  if (!limits->empty()) return fail(std::string(*limits));
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), std::uint32_t(bytes.size()), &root);
  if (!root) return std::nullopt;
  PlistHandle first(root);
  PlistHandle clean = without_zero_bytes_in_keys(root);
  if (!clean) return std::nullopt;
  return convert(clean.get(), 0);
}

std::optional<PlistValue> read_plist(std::string_view bytes) {
  auto read = read_checked_plist(bytes);
  if (!read) return std::nullopt;
  return std::move(read).value();
}

Result<std::optional<PlistValue>> read_checked_plist_file(const std::filesystem::path& path) {
  auto bytes = platform::read_file_up_to(path, kMaxPlistBytes);
  if (!bytes || !*bytes) return std::nullopt;
  return read_checked_plist(**bytes);
}

std::optional<PlistValue> read_plist_file(const std::filesystem::path& path) {
  auto read = read_checked_plist_file(path);
  if (!read) return std::nullopt;
  return std::move(read).value();
}

}  // namespace dovrel::daw::logic
