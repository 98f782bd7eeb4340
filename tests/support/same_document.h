// Whether two readings of one text gave the same document: every node with its kind, ranges,
// links and name, every attribute with its decoded value and raw range, and the leading text of
// every element. Header-only, so the fuzz targets use it too.
#pragma once

#include <string>

#include "xml/xml.h"

namespace dovrel::testing {

// The first difference in words, or the empty text when there is none.
inline std::string document_difference(const xml::Document& a, const xml::Document& b) {
  if (a.text() != b.text()) return "different texts";
  if (a.node_count() != b.node_count())
    return "node counts " + std::to_string(a.node_count()) + " and " +
           std::to_string(b.node_count());
  if (a.root() != b.root()) return "different roots";
  for (xml::NodeId n = 0; n < a.node_count(); ++n) {
    const std::string at = " of node " + std::to_string(n);
    if (a.kind(n) != b.kind(n)) return "kind" + at;
    if (a.range(n) != b.range(n)) return "range" + at;
    if (a.content_range(n) != b.content_range(n)) return "content range" + at;
    if (a.parent(n) != b.parent(n) || a.first_child(n) != b.first_child(n) ||
        a.next_sibling(n) != b.next_sibling(n))
      return "links" + at;
    if (a.name(n) != b.name(n)) return "name" + at;
    auto x = a.attributes(n);
    auto y = b.attributes(n);
    if (x.size() != y.size()) return "attribute count" + at;
    for (std::size_t i = 0; i < x.size(); ++i) {
      if (x[i].name != y[i].name || x[i].value != y[i].value ||
          x[i].value_range != y[i].value_range)
        return "attribute " + std::string(x[i].name) + at;
    }
    if (a.leading_text(n) != b.leading_text(n)) return "leading text" + at;
  }
  return "";
}

}  // namespace dovrel::testing
