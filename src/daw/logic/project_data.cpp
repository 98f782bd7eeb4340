// One pass over the chunks of a ProjectData file. Each chunk is a 36-byte header and a payload;
// only the first bytes of a payload are ever looked at, so the reader keeps no more than one
// chunk's head in memory besides what it collects, and a file is read from disk piece by piece.
#include "daw/logic/project_data.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <memory>
#include <utility>

#include "base/text.h"
#include "base/utf8.h"

namespace dovrel::daw::logic {
namespace {

constexpr std::uint32_t kMagic = 0xABC04723;
constexpr std::uint64_t kFirstChunk = 24;
constexpr std::size_t kHeaderSize = 36;
// No record read looks further into its payload than an environment object's channel link.
constexpr std::size_t kHeadSize = 256;

std::uint16_t u16(std::string_view b, std::size_t at) {
  return std::uint16_t(std::uint8_t(b[at]) | (std::uint8_t(b[at + 1]) << 8));
}
std::uint32_t u32(std::string_view b, std::size_t at) {
  return std::uint32_t(u16(b, at)) | (std::uint32_t(u16(b, at + 2)) << 16);
}

struct Header {
  std::string_view tag;
  std::uint16_t at8 = 0, object = 0, channel = 0, order = 0, at20 = 0;
  std::uint32_t length = 0;
};

Header read_header(std::string_view b) {
  return Header{b.substr(0, 4), u16(b, 8),  u16(b, 10), u16(b, 14),
                u16(b, 18),     u16(b, 20), u32(b, 28)};
}

bool tag_is_printable(std::string_view tag) {
  return std::all_of(tag.begin(), tag.end(), [](char c) {
    auto u = std::uint8_t(c);
    return u >= 33 && u <= 126;
  });
}

std::string channel_kind(std::uint8_t code) {
  switch (code) {
    case 0x40:
      return "audio";
    case 0x42:
      return "aux";
    case 0x43:
      return "instrument";
    case 0x44:
    case 0x4C:
      return "output";
    case 0x45:
      return "bus";
    case 0x46:
      return "main";
    default:
      return "other";
  }
}

struct EnvObject {
  std::string name;
  bool linked = false;
  std::uint16_t channel = 0;
};

struct RawPlugin {
  LogicPlugin plugin;
  std::uint16_t channel = 0, slot = 0;
};

// What the chunks hold of interest, gathered as they go by.
class Collector {
 public:
  // One chunk: its header, the first bytes of its payload (all of it when shorter than the
  // head) and the payload's full length.
  void take(const Header& h, std::string_view head);
  std::optional<LogicProjectData> finish();
  bool failed = false;

 private:
  void environment(const Header& h, std::string_view p);
  void plugin(const Header& h, std::string_view p);
  std::map<std::uint16_t, EnvObject> objects_;
  std::map<std::uint16_t, std::string> strips_;
  std::vector<std::pair<std::uint16_t, std::uint16_t>> entries_;  // (order, object number)
  std::vector<RawPlugin> plugins_;
};

void Collector::take(const Header& h, std::string_view head) {
  if (h.tag == "ivnE") {
    environment(h, head);
  } else if (h.tag == "OCuA") {
    if (h.at8 == 0 && h.object == 36 && h.length >= 77) strips_[h.channel] = channel_kind(head[4]);
  } else if (h.tag == "karT") {
    if (h.at8 == 0 && h.object == 4 && h.at20 == 0 && h.length >= 10) {
      std::uint16_t kind = u16(head, 0);
      if (kind == 1 || kind == 4) entries_.emplace_back(h.order, u16(head, 8));
    }
  } else if (h.tag == "UCuA") {
    plugin(h, head);
  }
}

void Collector::environment(const Header& h, std::string_view p) {
  if (h.length < 160) return;
  std::uint16_t length = u16(p, 158);
  if (length < 1 || length > 63 || 160u + length > h.length) return;
  auto name = fixed_name(p.substr(160, length));
  if (!name) return;
  EnvObject object{std::move(*name), false, 0};
  if (h.length >= 82 && std::uint8_t(p[81]) == 0x11) {
    std::size_t at = (160u + length + 1) & ~std::size_t(1);
    if (at + 2 <= h.length) {
      std::uint16_t v = u16(p, at);
      if (v != 0) object = EnvObject{std::move(object.name), true, std::uint16_t(v - 1)};
    }
  }
  objects_[h.object] = std::move(object);
}

void Collector::plugin(const Header& h, std::string_view p) {
  if (h.length < 6) return;
  std::uint16_t kind = u16(p, 4);
  if (kind != 1 && kind != 2) return;
  if (h.length < 136) {
    failed = true;
    return;
  }
  auto name = fixed_name(p.substr(120, 12));
  std::string_view code = p.substr(132, 4);
  bool printable = std::all_of(code.begin(), code.end(), [](char c) {
    return std::uint8_t(c) >= 0x20 && std::uint8_t(c) <= 0x7E;
  });
  if (!name || name->empty() || !printable) {
    failed = true;
    return;
  }
  RawPlugin raw;
  raw.plugin.name = std::move(*name);
  raw.plugin.built_in = code == "GAME" || code == "MELC";
  if (!raw.plugin.built_in) raw.plugin.vendor.assign(code.rbegin(), code.rend());
  raw.channel = h.channel;
  raw.slot = h.order;
  plugins_.push_back(std::move(raw));
}

std::optional<LogicProjectData> Collector::finish() {
  if (failed) return std::nullopt;
  LogicProjectData out;
  std::stable_sort(entries_.begin(), entries_.end());
  for (const auto& [order, number] : entries_) {
    auto it = objects_.find(number);
    if (it == objects_.end()) return std::nullopt;
    std::string kind = "other";
    if (it->second.linked) {
      if (auto strip = strips_.find(it->second.channel); strip != strips_.end())
        kind = strip->second;
    }
    out.tracks.push_back({std::to_string(number), it->second.name, std::move(kind)});
  }
  // The map runs by object id, so of several objects on one channel the greatest id stays.
  std::map<std::uint16_t, const std::string*> owners;
  for (const auto& [id, object] : objects_) {
    if (object.linked) owners[object.channel] = &object.name;
  }
  std::stable_sort(plugins_.begin(), plugins_.end(), [](const RawPlugin& a, const RawPlugin& b) {
    return std::pair(a.channel, a.slot) < std::pair(b.channel, b.slot);
  });
  for (auto& raw : plugins_) {
    auto owner = owners.find(raw.channel);
    raw.plugin.track = owner != owners.end() ? *owner->second : "a mixer channel";
    auto strip = strips_.find(raw.channel);
    raw.plugin.kind = strip != strips_.end() ? strip->second : "other";
    out.plugins.push_back(std::move(raw.plugin));
  }
  return out;
}

// Reads a file front to back through one buffer, skipping what isn't needed.
class FileSource {
 public:
  explicit FileSource(const std::filesystem::path& path) : in_(path, std::ios::binary) {}
  bool good() const { return bool(in_); }
  // Exactly n bytes (n at most the buffer), or false.
  bool read(std::size_t n, std::string_view& out);
  bool skip(std::uint64_t n);

 private:
  bool fill(std::size_t n);
  std::ifstream in_;
  std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(kBufferSize);
  std::size_t pos_ = 0, end_ = 0;
  static constexpr std::size_t kBufferSize = std::size_t(1) << 20;
};

bool FileSource::fill(std::size_t n) {
  if (end_ - pos_ >= n) return true;
  std::copy(buffer_.get() + pos_, buffer_.get() + end_, buffer_.get());
  end_ -= pos_;
  pos_ = 0;
  in_.read(buffer_.get() + end_, std::streamsize(kBufferSize - end_));
  end_ += std::size_t(in_.gcount());
  if (in_.eof()) in_.clear(in_.rdstate() & ~(std::ios::eofbit | std::ios::failbit));
  return end_ >= n;
}

bool FileSource::read(std::size_t n, std::string_view& out) {
  if (!fill(n)) return false;
  out = std::string_view(buffer_.get() + pos_, n);
  pos_ += n;
  return true;
}

bool FileSource::skip(std::uint64_t n) {
  if (n <= end_ - pos_) {
    pos_ += std::size_t(n);
    return true;
  }
  n -= end_ - pos_;
  pos_ = end_ = 0;
  in_.seekg(std::streamoff(n), std::ios::cur);
  return bool(in_);
}

// Walks the chunks of a file of `size` bytes whose first 24 bytes are already read; the
// source gives each chunk's header and head and skips the rest of its payload.
template <class Source>
std::optional<LogicProjectData> walk_chunks(Source& source, std::uint64_t size) {
  Collector collector;
  for (std::uint64_t at = kFirstChunk; at < size;) {
    std::string_view header;
    if (size - at < kHeaderSize || !source.read(kHeaderSize, header)) return std::nullopt;
    Header h = read_header(header);
    std::uint64_t payload_end = at + kHeaderSize + std::uint64_t(h.length);
    if (payload_end > size || !tag_is_printable(h.tag)) return std::nullopt;
    std::string tag(h.tag);  // the header's bytes may move while the payload is read
    h.tag = tag;
    std::size_t head_size = std::size_t(std::min<std::uint64_t>(h.length, kHeadSize));
    std::string_view head;
    if (!source.read(head_size, head)) return std::nullopt;
    collector.take(h, head);
    if (collector.failed || !source.skip(h.length - head_size)) return std::nullopt;
    at = payload_end;
  }
  return collector.finish();
}

class MemorySource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  bool read(std::size_t n, std::string_view& out) {
    if (bytes_.size() - pos_ < n) return false;
    out = bytes_.substr(pos_, n);
    pos_ += n;
    return true;
  }
  bool skip(std::uint64_t n) {
    if (bytes_.size() - pos_ < n) return false;
    pos_ += std::size_t(n);
    return true;
  }
  void seek(std::size_t at) { pos_ = at; }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

}  // namespace

std::optional<std::string> fixed_name(std::string_view field) {
  field = field.substr(0, field.find('\0'));
  for (char c : field) {
    if (std::uint8_t(c) < 0x20 || std::uint8_t(c) == 0x7F) return std::nullopt;
  }
  // Current versions write names as UTF-8; read as Latin-1 they would turn to garbage.
  std::string text;
  if (is_valid_utf8(field)) {
    text.assign(field);
  } else {
    for (char c : field) {
      auto u = std::uint8_t(c);
      if (u < 0x80) {
        text += c;
      } else {
        text += char(0xC0 | (u >> 6));
        text += char(0x80 | (u & 0x3F));
      }
    }
  }
  return std::string(trim_white_space(text));
}

std::optional<LogicProjectData> read_project_data(std::string_view bytes) {
  if (bytes.size() < 4 || u32(bytes, 0) != kMagic) return std::nullopt;
  if (bytes.size() <= kFirstChunk) return LogicProjectData{};
  MemorySource source(bytes);
  source.seek(kFirstChunk);
  return walk_chunks(source, bytes.size());
}

std::optional<LogicProjectData> read_project_data_file(const std::filesystem::path& path) {
  std::error_code ec;
  // Anything but a regular file (a pipe, a device) might never end.
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::uint64_t size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  FileSource source(path);
  std::string_view start;
  if (!source.good() ||
      !source.read(std::size_t(std::min<std::uint64_t>(size, kFirstChunk)), start))
    return std::nullopt;
  if (start.size() < 4 || u32(start, 0) != kMagic) return std::nullopt;
  if (size <= kFirstChunk) return LogicProjectData{};
  return walk_chunks(source, size);
}

}  // namespace dovrel::daw::logic
