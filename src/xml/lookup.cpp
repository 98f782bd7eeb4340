// Finding things in a parsed document. Names and attributes are read from the text on demand:
// a set's tags are short, and most of them are never looked at.
#include <algorithm>

#include "xml/text.h"
#include "xml/xml.h"

namespace dovrel::xml {

namespace {

// One counter for each thread, so const look-ups on several threads don't race on it. It is never
// reset; the cost of some work is the difference between two readings.
thread_local std::uint64_t steps = 0;

// Whether the element whose start tag begins at tag holds exactly this name.
bool name_is(std::string_view text, std::size_t tag, std::string_view name) {
  std::size_t at = tag + 1;
  // Asks for at least one byte beyond the name, because the next line reads that byte. It is what
  // keeps a search for "Track" from matching "Tracks".
  if (text.size() - at <= name.size()) return false;
  return text.compare(at, name.size(), name) == 0 && detail::is_name_end(text[at + name.size()]);
}

}  // namespace

std::uint64_t lookup_steps() {
  return steps;
}

std::string_view Document::name(NodeId n) const {
  ++steps;
  if (!is_element(n)) return {};
  std::size_t begin = node(n).begin + 1;
  std::size_t i = begin;
  while (i < text_.size() && !detail::is_name_end(text_[i])) ++i;
  return text_.substr(begin, i - begin);
}

// The range between start tag and end tag. For "<a>hi</a>" at offset 0 the start tag is 3 bytes
// long and the element ends at 9; the last "<" is at 5, so the result is 3 to 5. Nodes without
// content give an empty range at their end.
Range Document::content_range(NodeId n) const {
  const Node& e = node(n);
  if (kind(n) == NodeKind::Document) return {e.begin, e.end};
  if (!is_element(n)) return {e.end, e.end};
  std::size_t head_end = e.begin + (e.info & kHeadMask);
  // An element written "<x/>" is all start tag, so there is no end tag to look for.
  if (head_end >= e.end) return {e.end, e.end};
  // The end tag holds no "<" of its own, so the last one before the element's end starts it.
  std::size_t close = text_.rfind('<', e.end - 1);
  if (close == std::string_view::npos || close < head_end) close = head_end;
  return {head_end, close};
}

NodeId Document::first_element_child(NodeId n) const {
  if (n == kNoNode) return kNoNode;
  NodeId c = node(n).first_child;
  while (c != kNoNode && !is_element(c)) c = node(c).next_sibling;
  // One step for each call, however many comments or processing instructions were passed over.
  ++steps;
  return c;
}

NodeId Document::next_element_sibling(NodeId n) const {
  if (n == kNoNode) return kNoNode;
  NodeId c = node(n).next_sibling;
  ++steps;
  while (c != kNoNode && !is_element(c)) c = node(c).next_sibling;
  return c;
}

// Ids follow document order, so the subtree of n is the ids from n up to, but not including, the
// result. In "<r><a><b/></a><c/></r>" the ids are r 1, a 2, b 3 and c 4: b has no sibling, so the
// walk climbs to a and returns 4.
NodeId Document::descendants_end(NodeId n) const {
  // The next node after the subtree is the nearest following sibling of n or of an ancestor.
  for (NodeId a = n; a != kNoNode; a = node(a).parent) {
    if (node(a).next_sibling != kNoNode) return node(a).next_sibling;
  }
  // Nothing follows the subtree, so it runs to the last node.
  return NodeId(node_count_);
}

// Scans the children in order and returns the first match, so later children of the same name are
// never found here. Each child looked at costs a step, comments included.
NodeId Document::child_element(NodeId n, std::string_view name) const {
  if (n == kNoNode) return kNoNode;
  for (NodeId c = node(n).first_child; c != kNoNode; c = node(c).next_sibling) {
    ++steps;
    if (is_element(c) && name_is(text_, node(c).begin, name)) return c;
  }
  return kNoNode;
}

// Follows names separated by "/", taking the first matching child at each level. It doesn't go
// back: when the first "A" has no "B", the path "A/B" fails even if a second "A" has one. An empty
// step, as in "A//B" or a trailing "/", finds nothing.
NodeId Document::child_at_path(NodeId n, std::string_view path) const {
  while (n != kNoNode) {
    std::size_t slash = path.find('/');
    std::string_view step = path.substr(0, slash);
    if (step.empty()) return kNoNode;
    n = child_element(n, step);
    if (slash == std::string_view::npos) return n;
    path.remove_prefix(slash + 1);
  }
  return kNoNode;
}

std::optional<std::uint32_t> Document::decoded_values(NodeId n) const {
  if (!(node(n).info & kDecodedBit)) return std::nullopt;
  // The result is used without a check for the end, because the builder sets the bit only together
  // with adding an entry, and adds entries in rising node order.
  auto it = std::lower_bound(decoded_.begin(), decoded_.end(), n,
                             [](const Decoded& d, NodeId id) { return d.node < id; });
  return it->first;
}

// Only starts are stored, so a value ends where the next begins. With starts 0 and 3 over "a&bcd",
// value 0 is "a&b" and value 1 runs to the end as "cd".
std::string_view Document::decoded_value(std::uint32_t index) const {
  std::size_t begin = decoded_starts_[index];
  std::size_t end =
      index + 1 < decoded_starts_.size() ? decoded_starts_[index + 1] : decoded_text_.size();
  return std::string_view(decoded_text_).substr(begin, end - begin);
}

std::vector<Attribute> Document::attributes(NodeId n) const {
  std::vector<Attribute> out;
  if (!is_element(n)) return out;
  const Node& e = node(n);
  std::string_view tag = text_.substr(e.begin, e.info & kHeadMask);
  const std::optional<std::uint32_t> decoded = decoded_values(n);
  // Decoded values are kept for all attributes of an element or for none, in tag order, so this
  // count must advance with every attribute scanned.
  std::size_t index = 0;
  std::size_t i = 1;
  while (i < tag.size() && !detail::is_name_end(tag[i])) ++i;
  while (i < tag.size()) {
    while (i < tag.size() && detail::is_space(tag[i])) ++i;
    if (i >= tag.size() || tag[i] == '/' || tag[i] == '>') break;
    std::size_t name_begin = i;
    while (i < tag.size() && !detail::is_name_end(tag[i])) ++i;
    std::string_view name = tag.substr(name_begin, i - name_begin);
    while (i < tag.size() && tag[i] != '"' && tag[i] != '\'') ++i;
    if (i >= tag.size()) break;
    char quote = tag[i++];
    std::size_t value_begin = i;
    while (i < tag.size() && tag[i] != quote) ++i;
    // The range always covers the raw value in the document's text, even when the value itself is
    // decoded and has another length. For a tag at 10 reading <a b="x">, it is 16 to 17.
    Range range{e.begin + value_begin, e.begin + i};
    std::string_view value =
        decoded ? decoded_value(*decoded + index) : tag.substr(value_begin, i - value_begin);
    out.push_back({name, value, range});
    ++index;
    ++i;
  }
  return out;
}

std::optional<Attribute> Document::attribute(NodeId n, std::string_view name) const {
  if (n == kNoNode || !is_element(n)) return std::nullopt;
  const Node& e = node(n);
  ++steps;
  std::string_view tag = text_.substr(e.begin, e.info & kHeadMask);
  // Fast path for the common look-up: find the name followed by "=" without splitting the tag.
  if (!(e.info & kDecodedBit)) {
    std::size_t i = 1;
    while (i < tag.size() && !detail::is_name_end(tag[i])) ++i;
    // Every value is skipped to its closing quote, matching or not, so text inside a value can't
    // be taken for an attribute name.
    while (i < tag.size()) {
      while (i < tag.size() && detail::is_space(tag[i])) ++i;
      if (i >= tag.size() || tag[i] == '/' || tag[i] == '>') return std::nullopt;
      std::size_t name_begin = i;
      while (i < tag.size() && !detail::is_name_end(tag[i])) ++i;
      bool match = tag.substr(name_begin, i - name_begin) == name;
      while (i < tag.size() && tag[i] != '"' && tag[i] != '\'') ++i;
      if (i >= tag.size()) return std::nullopt;
      char quote = tag[i++];
      std::size_t value_begin = i;
      while (i < tag.size() && tag[i] != quote) ++i;
      if (match) {
        return Attribute{tag.substr(name_begin, name.size()),
                         tag.substr(value_begin, i - value_begin),
                         Range{e.begin + value_begin, e.begin + i}};
      }
      ++i;
    }
    return std::nullopt;
  }
  // With decoded values the position of the attribute matters, so the whole tag is split.
  for (const Attribute& a : attributes(n)) {
    if (a.name == name) return a;
  }
  return std::nullopt;
}

std::optional<std::string_view> Document::attribute_value(NodeId n, std::string_view name) const {
  auto a = attribute(n, name);
  if (!a) return std::nullopt;
  return a->value;
}

std::optional<std::string_view> Document::path_value(NodeId n, std::string_view path) const {
  // An empty path means n itself, which child_at_path would reject. A path that isn't found gives
  // kNoNode, and attribute turns that into no value.
  NodeId e = path.empty() ? n : child_at_path(n, path);
  return attribute_value(e, "Value");
}

// Decodes only the text before the first child node: "<a>hi<b/>yo</a>" gives "hi". A comment is a
// node and ends the text, while a CDATA section gets no node and stays within it.
std::optional<std::string> Document::leading_text(NodeId n) const {
  if (n == kNoNode || !is_element(n)) return std::nullopt;
  Range content = content_range(n);
  NodeId first = node(n).first_child;
  std::size_t gap_end = first == kNoNode ? content.end : node(first).begin;
  // No text before the first child, or no content at all, gives nothing rather than an empty
  // string.
  if (gap_end <= content.begin) return std::nullopt;
  return detail::decode_content(text_.substr(content.begin, gap_end - content.begin), entities_);
}

}  // namespace dovrel::xml
