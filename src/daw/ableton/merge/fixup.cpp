// Fresh pointee ids for copied content, and the repair of every reference inside a copied
// element that points outside it: routings, sample files, grooves and pointees.
#include "daw/ableton/file_refs.h"
#include "daw/ableton/merge/merge.h"
#include "ids/ids.h"

namespace dovrel::daw::ableton {
namespace {

using xml::ElementTree;
using xml::TreeNodeKind;

// Two walks over a copied element do the work, and their order matters. The renumbering walk draws
// a number from a shared counter for each pointee that has an Id and records old id to new in a
// map. The fixing walk then looks old values up in the maps of the context, so the pointee map
// must be complete before it starts: a reference may precede its pointee. The context also carries
// the counts of routings and grooves that found no match.
template <class F>
void for_each_child(ElementTree& tree, F&& f) {
  for (auto& child : tree.children) {
    if (child.kind == TreeNodeKind::Element) f(child.element);
  }
}

const std::string* find_in(const std::map<std::string, std::string>* map, const std::string& k) {
  if (!map) return nullptr;
  auto it = map->find(k);
  return it == map->end() ? nullptr : &it->second;
}

void fix_file_ref(ElementTree& ref, FixupContext& c) {
  // A reference without a type goes on; one with a type other than 1 or 3 stays as it is.
  auto type = tree_value(ref, "RelativePathType");
  if (type && *type != "1" && *type != "3") return;
  auto rel = read_file_ref(ref).rel;
  if (!rel) return;
  for (char& ch : *rel) {
    if (ch == '\\') ch = '/';
  }
  // A path that climbs out of the source project, or is absolute, names no file of the
  // project; mapping it under the target folder would point at some unrelated file.
  if (rel->empty() || rel->starts_with("..") || !ids::is_safe_relative_path(*rel)) return;
  std::string mapped = *rel;
  // A sample without an entry keeps its relative path, now under the target folder.
  if (const std::string* m = find_in(c.sample_paths, *rel)) {
    if (!ids::is_safe_relative_path(*m)) return;
    mapped = *m;
  }
  point_file_ref(ref, mapped, c.target_folder);
}

void fix_by_name(ElementTree& e, FixupContext& c) {
  if (e.name == "IsArmed") {
    e.set_attribute("Value", "false");
  } else if (e.name == "FileRef") {
    fix_file_ref(e, c);
    // This runs even when the path was left alone.
    if (c.refs) write_file_ref_in_layout(e, *c.refs);
  } else if (e.name == "GrooveId") {
    const std::string* v = e.find_attribute("Value");
    std::string value = v ? *v : std::string();
    if (value == "-1") return;
    // An id without an entry becomes -1 and is counted; a reference already at -1 is not.
    if (const std::string* mapped = find_in(c.groove_ids, value)) {
      e.set_attribute("Value", *mapped);
    } else {
      e.set_attribute("Value", "-1");
      ++c.grooves_removed;
    }
  } else if (e.name == "PointeeId") {
    const std::string* v = e.find_attribute("Value");
    if (!v) return;
    // Unlike a groove, an unmapped pointee id is kept.
    if (const std::string* mapped = find_in(c.pointee_ids, *v)) e.set_attribute("Value", *mapped);
  }
}

void fix_routing_target(ElementTree& e, FixupContext& c) {
  if (e.name.ends_with("Routing")) write_routing_in_form(e, c.release);
  const ElementTree* target = e.child_element("Target");
  if (!target) return;
  const std::string* value = target->find_attribute("Value");
  if (!value) return;
  std::string t = *value;
  std::size_t at = t.find("Track.");
  if (at == std::string::npos) return;
  // In "AudioIn/Track.12/TrackOut" the match is at 8, the digits run from 14 to 16, and with 12
  // mapped to 40 the target becomes "AudioIn/Track.40/TrackOut".
  std::size_t digits = at + 6;
  std::size_t stop = digits;
  while (stop < t.size() && t[stop] >= '0' && t[stop] <= '9') ++stop;
  std::string old = t.substr(digits, stop - digits);
  // Track.-1 is the main track (Live 10 records from it so), which every set has.
  if (old.empty() && t.compare(digits, 2, "-1") == 0 &&
      (digits + 2 == t.size() || t[digits + 2] == '/'))
    return;
  if (const std::string* mapped = find_in(c.track_ids, old)) {
    t.replace(at, 6 + old.size(), "Track." + *mapped);
    set_tree_value(e, "Target", t);
    return;
  }
  ++c.routings_reset;
  RoutingReset r = default_routing(std::string_view(t).substr(0, t.find('/')), e.name, c.release);
  set_tree_value(e, "UpperDisplayString", r.display);
  set_tree_value(e, "LowerDisplayString", "");
  set_tree_value(e, "Target", r.target);
}

}  // namespace

bool is_pointee_element(std::string_view name) {
  return name.ends_with("Target") || name.starts_with("ControllerTargets.") ||
         name == "RemoteableBool" || name == "Pointee";
}

void renumber_pointees(ElementTree& tree, std::uint64_t& counter,
                       std::map<std::string, std::string>& pointee_ids) {
  if (is_pointee_element(tree.name)) {
    if (const std::string* id = tree.find_attribute("Id")) {
      std::string fresh = std::to_string(counter++);
      // With the counter at 100, Ids 7 and 9 become 100 and 101. If an Id repeats, each element
      // gets its own number and the map keeps the last.
      pointee_ids[*id] = fresh;
      tree.set_attribute("Id", fresh);
    }
  }
  for_each_child(tree, [&](ElementTree& child) { renumber_pointees(child, counter, pointee_ids); });
}

// Must draw numbers for the same elements in the same order as the tree version, or the map would
// not match the renumbered tree.
void renumber_pointees(const xml::Document& doc, Node element, std::uint64_t& counter,
                       std::map<std::string, std::string>& pointee_ids) {
  // The document's nodes run in the order the tree's walk visits them.
  for (Node n = element; n < doc.descendants_end(element); ++n) {
    if (!doc.is_element(n) || !is_pointee_element(doc.name(n))) continue;
    if (auto id = doc.attribute_value(n, "Id"))
      pointee_ids[std::string(*id)] = std::to_string(counter++);
  }
}

// Run it once per tree: with tracks 3 to 5 and 5 to 8 mapped, a second run would turn 5 into 8.
void fix_routings(ElementTree& tree, FixupContext& context) {
  fix_by_name(tree, context);
  fix_routing_target(tree, context);
  for_each_child(tree, [&](ElementTree& child) { fix_routings(child, context); });
}

}  // namespace dovrel::daw::ableton
