// A set that takes tracks of a later Live says it is of that Live, so that an older Live refuses
// it instead of misreading it; the set's own routings and file references are then written as
// that Live writes them, since it reads them so.
#include <algorithm>

#include "daw/ableton/file_refs.h"
#include "daw/ableton/merge/merge.h"

namespace dovrel::daw::ableton {
namespace {

using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

// Whether the range overlaps one of the ranges, sorted by start.
bool overlaps(const Ranges& edited, xml::Range r) {
  // Finds the first range starting after `r.begin`; only it and the one before need a look,
  // provided the ranges don't overlap each other. With 10-20 and 30-40, the range 15-25 overlaps
  // because 20 lies past 15, while 20-30 merely touches both and doesn't.
  auto after = std::upper_bound(edited.begin(), edited.end(), std::pair{r.begin, SIZE_MAX});
  if (after != edited.end() && after->first < r.end) return true;
  return after != edited.begin() && std::prev(after)->second > r.begin;
}

void routing_edits(const xml::Document& t, Node n, int release, std::vector<TextEdit>& out) {
  auto value = t.attribute(t.child_element(n, "Target"), "Value");
  if (!value) return;
  std::string form = routing_in_form(value->value, release);
  // A target already in the right form gets no edit, and its display string is left alone too.
  if (form == value->value) return;
  out.push_back({value->value_range.begin, value->value_range.end, std::move(form)});
  auto upper = t.attribute(t.child_element(n, "UpperDisplayString"), "Value");
  // Only the two stock words are replaced; any other display text stays.
  if (upper && (upper->value == "Master" || upper->value == "Main"))
    out.push_back(
        {upper->value_range.begin, upper->value_range.end, std::string(main_track_word(release))});
}

void file_ref_edit(const xml::Document& t, Node n, FileRefLayout layout,
                   std::vector<TextEdit>& out) {
  // Layouts are told apart only as Values or not Values, so a reference already on the right side
  // of that divide isn't rewritten.
  if ((read_file_ref(t, n).layout == FileRefLayout::Values) == (layout == FileRefLayout::Values))
    return;
  auto tree = xml::parse_element_tree(t.raw(n));
  if (!tree) return;
  write_file_ref_in_layout(*tree, layout);
  auto text = xml::tree_text(*tree);
  if (text) out.push_back({t.range(n).begin, t.range(n).end, std::move(text).value()});
}

}  // namespace

// Adds to `edits` without applying them: every position is an offset into the target's text as
// parsed. `source` supplies the version to take on.
void raise_set_edits(const xml::Document& target, const xml::Document& source,
                     std::vector<TextEdit>& edits) {
  const int release = live_release(read_set_version(source));
  // Routing words need a pass only if the release number changes, as from 11 to 12, where
  // "AudioOut/Master" becomes "AudioOut/Main".
  const bool words = release != live_release(read_set_version(target));
  auto layout =
      creator_file_ref_layout(source.attribute_value(source.root(), "Creator").value_or(""));
  // With no layout to change to, the loop below leaves file references alone, and doesn't run at
  // all if the words stay too.
  if (layout &&
      (*layout == FileRefLayout::Values) == (set_file_ref_layout(target) == FileRefLayout::Values))
    layout.reset();
  Ranges edited;
  for (const TextEdit& e : edits) edited.emplace_back(e.start, e.end);
  std::sort(edited.begin(), edited.end());
  std::vector<TextEdit> more;
  for (Node n = 0; n < Node(target.node_count()) && (words || layout); ++n) {
    // Elements touching an edit the caller already made are passed over, as two edits of the same
    // text would clash. Their children are still visited and judged by their own ranges.
    if (!target.is_element(n) || overlaps(edited, target.range(n))) continue;
    std::string_view name = target.name(n);
    if (words && name.ends_with("Routing")) routing_edits(target, n, release, more);
    if (layout && name == "FileRef") {
      file_ref_edit(target, n, *layout, more);
      // Jumps to the reference's last descendant, so that the loop's step lands behind it and
      // nothing inside the replaced text gets a second edit.
      n = target.descendants_end(n) - 1;
    }
  }
  std::size_t tag_end = target.content_range(target.root()).begin - 1;  // the start tag's ">"
  for (const char* name : {"MinorVersion", "SchemaChangeCount", "Creator", "Revision"}) {
    auto value = source.attribute_value(source.root(), name);
    // An attribute the source lacks leaves the target's own value standing.
    if (!value) continue;
    std::string text = escape_xml(*value);
    if (auto mine = target.attribute(target.root(), name))
      more.push_back({mine->value_range.begin, mine->value_range.end, std::move(text)});
    else
      more.push_back({tag_end, tag_end, " " + std::string(name) + "=\"" + text + "\""});
  }
  for (TextEdit& e : more) edits.push_back(std::move(e));
}

}  // namespace dovrel::daw::ableton
