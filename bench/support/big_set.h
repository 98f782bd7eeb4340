// Big Live sets for the benchmarks, built from the corpus's own: the largest set with its tracks
// repeated until its XML reaches the size a long-worked project has.
#pragma once

#include <libdeflate.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "daw/ableton/ableton.h"
#include "xml/xml.h"

namespace dovrel::bench {

inline std::string read_whole(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string gzip(const std::string& text) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  std::string out(libdeflate_gzip_compress_bound(c, text.size()), '\0');
  out.resize(libdeflate_gzip_compress(c, text.data(), text.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

// The set with its tracks repeated, one after another, until the text reaches the target.
inline std::string grown(const std::string& xml, std::size_t target) {
  auto doc = dovrel::xml::Document::parse(xml);
  if (!doc) return xml;
  auto tracks = doc->child_at_path(doc->root(), "LiveSet/Tracks");
  std::vector<std::string_view> each;
  for (auto t = doc->first_element_child(tracks); t != dovrel::xml::kNoNode;
       t = doc->next_element_sibling(t))
    each.push_back(doc->raw(t));
  if (each.empty()) return xml;
  std::size_t close = doc->range(tracks).end - std::string_view("</Tracks>").size();
  std::string out = xml.substr(0, close);
  for (std::size_t i = 0; out.size() + (xml.size() - close) < target; ++i)
    out += each[i % each.size()];
  out += xml.substr(close);
  return out;
}

// The set of the folder with the most XML; empty when it has none.
inline std::filesystem::path largest_set(const std::filesystem::path& folder) {
  std::filesystem::path largest;
  std::size_t largest_size = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    if (e.path().extension() != ".als") continue;
    auto text = dovrel::daw::ableton::unpack_set(read_whole(e.path()));
    if (text && text->size() > largest_size) {
      largest = e.path();
      largest_size = text->size();
    }
  }
  return largest;
}

}  // namespace dovrel::bench
