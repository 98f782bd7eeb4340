// Builds ProjectData files chunk by chunk, for tests and benchmarks of the reader: each helper
// writes one record the way Logic lays it out, and chunk() writes anything else.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dovrel::testing {

class ProjectDataBuilder {
 public:
  struct Fields {
    std::uint16_t at8 = 0, object = 0, channel = 0, order = 0, at20 = 0;
  };

  ProjectDataBuilder() { out_ = std::string("\x23\x47\xC0\xAB", 4) + std::string(20, '\0'); }

  ProjectDataBuilder& chunk(std::string_view tag, Fields f, std::string_view payload) {
    std::string h(36, '\0');
    h.replace(0, 4, tag.substr(0, 4));
    put16(h, 8, f.at8);
    put16(h, 10, f.object);
    put16(h, 14, f.channel);
    put16(h, 18, f.order);
    put16(h, 20, f.at20);
    put32(h, 28, std::uint32_t(payload.size()));
    out_ += h;
    out_ += payload;
    return *this;
  }

  // An environment object; link is the stored link value (channel index + 1), 0 for "none".
  ProjectDataBuilder& object(std::uint16_t id, std::string_view name,
                             std::optional<std::uint16_t> link = std::nullopt) {
    std::size_t at = (160 + name.size() + 1) & ~std::size_t(1);
    std::string p(at + 2, '\0');
    if (link) p[81] = 0x11;
    put16(p, 158, std::uint16_t(name.size()));
    p.replace(160, name.size(), name);
    put16(p, at, link.value_or(0));
    return chunk("ivnE", {0, id, 0, 0, 0}, p);
  }

  ProjectDataBuilder& strip(std::uint16_t channel, std::uint8_t kind) {
    std::string p(77, '\0');
    p[4] = char(kind);
    return chunk("OCuA", {0, 36, channel, 0, 0}, p);
  }

  ProjectDataBuilder& track(std::uint16_t order, std::uint16_t object_number) {
    std::string p(10, '\0');
    put16(p, 0, 1);
    put16(p, 8, object_number);
    return chunk("karT", {0, 4, 0, order, 0}, p);
  }

  // A plug-in; the name is cut or padded with zeros to its 12-byte field.
  ProjectDataBuilder& plugin(std::uint16_t channel, std::uint16_t slot, std::string_view name,
                             std::string_view code, std::size_t payload_size = 136) {
    std::string p(std::max<std::size_t>(payload_size, 136), '\0');
    put16(p, 4, 1);
    p.replace(120, std::min<std::size_t>(name.size(), 12), name.substr(0, 12));
    p.replace(132, 4, code.substr(0, 4));
    p.resize(payload_size);
    return chunk("UCuA", {0, 0, channel, slot, 0}, p);
  }

  const std::string& bytes() const { return out_; }

 private:
  static void put16(std::string& b, std::size_t at, std::uint16_t v) {
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
  }
  static void put32(std::string& b, std::size_t at, std::uint32_t v) {
    put16(b, at, std::uint16_t(v & 0xFFFF));
    put16(b, at + 2, std::uint16_t(v >> 16));
  }
  std::string out_;
};

}  // namespace dovrel::testing
