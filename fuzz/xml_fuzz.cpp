// libFuzzer target for what reads sets from other computers: the gzip unpacker, the ranged XML
// document, element trees and the set summary. Beyond not crashing, it checks that every range
// lies inside its parent and that a tree written back reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "daw/ableton/ableton.h"
#include "daw/ableton/unpack.h"
#include "xml/xml.h"

namespace {

using dovrel::xml::Document;
using dovrel::xml::NodeId;

void check(bool ok) {
  if (!ok) std::abort();
}

void walk(const Document& doc) {
  const std::size_t size = doc.text().size();
  for (NodeId n = 1; n < doc.node_count(); ++n) {
    auto r = doc.range(n);
    check(r.begin <= r.end && r.end <= size);
    auto p = doc.range(doc.parent(n));
    check(p.begin <= r.begin && r.end <= p.end);
    check(doc.descendants_end(n) > n && doc.descendants_end(n) <= doc.node_count());
    if (!doc.is_element(n)) continue;
    auto c = doc.content_range(n);
    check(r.begin <= c.begin && c.begin <= c.end && c.end <= r.end);
    check(!doc.name(n).empty());
    for (const auto& a : doc.attributes(n)) {
      check(r.begin <= a.value_range.begin && a.value_range.end <= r.end);
      check(doc.attribute(n, a.name).has_value());
    }
    (void)doc.leading_text(n);
    (void)doc.path_value(n, "Name/EffectiveName");
  }
}

void trees(const Document& doc) {
  auto tree = dovrel::xml::parse_element_tree(doc.raw(doc.root()));
  if (!tree) return;  // entities declared outside the element are unknown to it
  auto text = dovrel::xml::tree_text(*tree);
  if (!text) return;
  auto again = dovrel::xml::parse_element_tree(*text);
  check(again.ok());
  auto text2 = dovrel::xml::tree_text(*again);
  check(text2 && *text2 == *text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // A small limit keeps the fuzzer's memory bounded; the real one is 2 GiB.
  auto text = dovrel::daw::ableton::unpack_limited(bytes, std::size_t(64) << 20);
  if (!text) return 0;
  if (!dovrel::xml::check_utf8(*text)) return 0;
  auto doc = Document::parse(*text);
  if (!doc) return 0;
  walk(*doc);
  trees(*doc);
  (void)dovrel::daw::ableton::summarize_document(*doc);
  return 0;
}
