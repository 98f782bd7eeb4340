// The last look at a set Dovrel made before it replaces anything: read back once, then every rule
// Live relies on when it opens a set. The editing steps keep these rules themselves; this is the
// net under them, so a fault there costs a refused write, never a set Live can't open.
#include <atomic>
#include <map>
#include <set>

#include "daw/ableton/ableton.h"
#include "daw/ableton/merge/merge.h"

namespace dovrel::daw::ableton {
namespace {

using xml::Document;
using Node = xml::NodeId;

std::atomic<int> refusals_forced{0};

std::string quoted(const Document& doc, Node track) {
  return "'" + track_display_name(doc, track) + "'";
}

std::size_t element_children(const Document& doc, Node n) {
  std::size_t count = 0;
  for (Node c = doc.first_element_child(n); c != xml::kNoNode; c = doc.next_element_sibling(c))
    ++count;
  return count;
}

std::optional<std::uint64_t> id_of(const Document& doc, Node n) {
  auto id = doc.attribute_value(n, "Id");
  return id ? read_id(*id) : std::nullopt;
}

// Pointee ids are unique over the whole set and all below NextPointeeId.
std::optional<std::string> pointee_fault(const Document& doc, Node live) {
  std::set<std::uint64_t> seen;
  std::uint64_t largest = 0;
  for (Node n = 0; n < Node(doc.node_count()); ++n) {
    if (!doc.is_element(n) || !is_pointee_element(doc.name(n))) continue;
    auto id = id_of(doc, n);
    if (!id) continue;
    if (!seen.insert(*id).second)
      return "two parts of the set with the pointee Id " + std::to_string(*id);
    largest = std::max(largest, *id);
  }
  // Sets of Live 9 and before keep no NextPointeeId.
  Node counter = doc.child_element(live, "NextPointeeId");
  if (seen.empty() || counter == xml::kNoNode) return std::nullopt;
  auto next = doc.attribute_value(counter, "Value");
  auto stored = next ? read_id(*next) : std::nullopt;
  if (!stored || *stored <= largest) {
    return "NextPointeeId at " + (next ? std::string(*next) : std::string("nothing")) +
           ", not above the pointee Id " + std::to_string(largest);
  }
  return std::nullopt;
}

struct TrackIds {
  std::set<std::uint64_t> all;
  std::set<std::uint64_t> groups;
  std::size_t returns = 0;
};

// The track number in a routing target such as "AudioIn/Track.12/TrackOut"; none for the main
// track, the outside inputs and outputs, and the other fixed names.
std::optional<std::uint64_t> routed_track(std::string_view target) {
  std::size_t at = target.find("Track.");
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t begin = at + 6, end = begin;
  while (end < target.size() && target[end] >= '0' && target[end] <= '9') ++end;
  return read_id(target.substr(begin, end - begin));
}

std::optional<std::string> routing_fault(const Document& doc, Node track, const TrackIds& ids) {
  Node chain = doc.child_element(track, "DeviceChain");
  for (Node r = doc.first_element_child(chain); r != xml::kNoNode;
       r = doc.next_element_sibling(r)) {
    if (!doc.name(r).ends_with("Routing")) continue;
    auto target = doc.path_value(r, "Target");
    if (!target) continue;
    auto routed = routed_track(*target);
    if (routed && !ids.all.count(*routed)) {
      return quoted(doc, track) + " routed to a track that isn't there (" + std::string(*target) +
             ")";
    }
  }
  return std::nullopt;
}

std::optional<std::string> track_fault(const Document& doc, Node track, const TrackIds& ids,
                                       std::optional<std::size_t> scenes) {
  auto group = doc.path_value(track, "TrackGroupId");
  if (group && *group != "-1") {
    auto id = read_id(*group);
    if (!id || !ids.groups.count(*id)) return quoted(doc, track) + " in a group that isn't there";
  }
  if (auto routed = routing_fault(doc, track, ids)) return routed;
  Node sends = doc.child_at_path(track, "DeviceChain/Mixer/Sends");
  if (sends != xml::kNoNode && element_children(doc, sends) != ids.returns) {
    return quoted(doc, track) + " with " + std::to_string(element_children(doc, sends)) +
           " send(s) for " + std::to_string(ids.returns) + " return track(s)";
  }
  Node slots = doc.child_at_path(track, "DeviceChain/MainSequencer/ClipSlotList");
  if (scenes && slots != xml::kNoNode && element_children(doc, slots) != *scenes) {
    return quoted(doc, track) + " with " + std::to_string(element_children(doc, slots)) +
           " clip slot(s) for " + std::to_string(*scenes) + " scene(s)";
  }
  return std::nullopt;
}

std::optional<std::string> document_fault(const Document& doc) {
  Node live = doc.child_element(doc.root(), "LiveSet");
  if (live == xml::kNoNode) return std::string("a set without its LiveSet");
  Node tracks = doc.child_element(live, "Tracks");
  TrackIds ids;
  for (Node t = doc.first_element_child(tracks); t != xml::kNoNode;
       t = doc.next_element_sibling(t)) {
    auto id = id_of(doc, t);
    if (!id) return quoted(doc, t) + " without a track Id";
    if (!ids.all.insert(*id).second) return "two tracks with the Id " + std::to_string(*id);
    if (doc.name(t) == "GroupTrack") ids.groups.insert(*id);
    if (doc.name(t) == "ReturnTrack") ++ids.returns;
  }
  std::optional<std::size_t> scenes = scene_count(doc, live);
  for (Node t = doc.first_element_child(tracks); t != xml::kNoNode;
       t = doc.next_element_sibling(t)) {
    if (auto fault = track_fault(doc, t, ids, scenes)) return fault;
  }
  return pointee_fault(doc, live);
}

}  // namespace

std::optional<std::string> find_set_fault(std::string_view text) {
  if (refusals_forced.load() > 0) return std::string("a set refused on purpose");
  if (auto light = Document::parse_light(text)) return document_fault(*light);
  auto doc = Document::parse(text);
  if (!doc) return "a set that doesn't read (" + doc.error() + ")";
  return document_fault(*doc);
}

std::string set_fault_sentence(std::string_view set_name, std::string_view work,
                               std::string_view fault) {
  return "Dovrel stopped before writing " + std::string(set_name) + ": " + std::string(work) +
         " would leave " + std::string(fault) + ". Nothing was changed.";
}

ScopedSetCheckRefusal::ScopedSetCheckRefusal() {
  ++refusals_forced;
}
ScopedSetCheckRefusal::~ScopedSetCheckRefusal() {
  --refusals_forced;
}

}  // namespace dovrel::daw::ableton
