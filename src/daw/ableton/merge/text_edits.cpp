// Applying a list of edits to a set's text in one pass, and the check that no pointee id of
// the result is used twice where the original used it once.
#include <algorithm>

#include "daw/ableton/merge/merge.h"

namespace dovrel::daw::ableton {

std::map<std::string, std::size_t> count_pointee_ids(const xml::Document& doc) {
  std::map<std::string, std::size_t> counts;
  for (Node n = 0; n < Node(doc.node_count()); ++n) {
    if (!doc.is_element(n) || !is_pointee_element(doc.name(n))) continue;
    if (auto id = doc.attribute_value(n, "Id")) ++counts[std::string(*id)];
  }
  return counts;
}

Result<std::string> splice_edits(std::string_view text, std::vector<TextEdit> edits) {
  std::stable_sort(edits.begin(), edits.end(), [](const TextEdit& a, const TextEdit& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  std::size_t size = text.size();
  for (const TextEdit& e : edits) size += e.text.size();
  std::string out;
  out.reserve(size);
  std::size_t p = 0;
  for (const TextEdit& e : edits) {
    // Two edits over the same bytes would splice one into the middle of the other's target.
    if (e.start < p || e.end < e.start || e.end > text.size())
      return fail("internal error: two changes of the set overlap; nothing was changed");
    out.append(text.substr(p, e.start - p));
    out += e.text;
    p = e.end;
  }
  out.append(text.substr(p));
  return out;
}

Status check_pointee_ids(const xml::Document& original, const xml::Document& edited) {
  return check_pointee_ids(count_pointee_ids(original), edited);
}

Status check_pointee_ids(const std::map<std::string, std::size_t>& before,
                         const xml::Document& edited) {
  for (const auto& [id, count] : count_pointee_ids(edited)) {
    if (count < 2) continue;
    auto it = before.find(id);
    if (it == before.end() || count > it->second)
      return fail("internal error: id " + id + " used twice after copying; nothing was changed");
  }
  return {};
}

Result<std::string> renumber_ids(std::string_view text, std::vector<TextEdit> edits) {
  auto result = splice_edits(text, std::move(edits));
  if (!result) return result;
  auto original = parse_set_xml(text);
  if (!original) return original.failure();
  auto edited = parse_set_xml(*result);
  if (!edited) return edited.failure();
  if (auto st = check_pointee_ids(*original, *edited); !st) return st.failure();
  return result;
}

TracksInsertion tracks_end(const xml::Document& doc, Node tracks) {
  xml::Range r = doc.range(tracks);
  xml::Range content = doc.content_range(tracks);
  // <Tracks /> has no closing tag to insert before: the element is rewritten whole.
  if (content.end == r.end && doc.first_child(tracks) == xml::kNoNode &&
      doc.raw(tracks).ends_with("/>"))
    return {r.begin, r.end, "<Tracks>", "</Tracks>"};
  return {content.end, content.end, "", ""};
}

}  // namespace dovrel::daw::ableton
