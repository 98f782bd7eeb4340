// A musician's work on a Live set, done to the set's text the way Live writes it: a scene adds a
// clip slot (or group slot) to every track, a return track adds a send to every track, a copied
// track gets a fresh Id and fresh pointee ids drawn from the set's counter.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "daw/ableton/merge/merge.h"
#include "xml/xml.h"

namespace dovrel::testing::live_edits {

using xml::Document;
using xml::NodeId;

struct Splice {
  std::size_t start, end;
  std::string text;
};

inline std::string apply(std::string text, std::vector<Splice> edits) {
  std::sort(edits.begin(), edits.end(),
            [](const Splice& a, const Splice& b) { return a.start > b.start; });
  for (const Splice& e : edits) text.replace(e.start, e.end - e.start, e.text);
  return text;
}

inline Document parse(const std::string& text) {
  auto doc = Document::parse(text);
  EXPECT_TRUE(doc) << doc.error();
  return std::move(doc).value();
}

inline NodeId live_set(const Document& doc) {
  return doc.child_element(doc.root(), "LiveSet");
}

inline std::uint64_t number(const Document& doc, NodeId n, std::string_view attribute) {
  auto v = doc.attribute_value(n, attribute);
  return v ? daw::ableton::read_id(*v).value_or(0) : 0;
}

// The element's text with its own Id set to `id` and every pointee id inside it drawn afresh.
inline std::string copy_of(const Document& doc, NodeId n, const std::string& id,
                           std::uint64_t& next_pointee) {
  const std::size_t origin = doc.range(n).begin;
  std::vector<Splice> edits;
  auto own = doc.attribute(n, "Id");
  if (own) edits.push_back({own->value_range.begin - origin, own->value_range.end - origin, id});
  for (NodeId c = n + 1; c < doc.descendants_end(n); ++c) {
    if (!doc.is_element(c) || !daw::ableton::is_pointee_element(doc.name(c))) continue;
    if (auto a = doc.attribute(c, "Id")) {
      edits.push_back({a->value_range.begin - origin, a->value_range.end - origin,
                       std::to_string(next_pointee++)});
    }
  }
  return apply(std::string(doc.raw(n)), std::move(edits));
}

inline NodeId last_child(const Document& doc, NodeId n) {
  NodeId last = xml::kNoNode;
  for (NodeId c = doc.first_element_child(n); c != xml::kNoNode; c = doc.next_element_sibling(c))
    last = c;
  return last;
}

inline std::size_t children(const Document& doc, NodeId n) {
  std::size_t count = 0;
  for (NodeId c = doc.first_element_child(n); c != xml::kNoNode; c = doc.next_element_sibling(c))
    ++count;
  return count;
}

inline Splice pointee_counter(const Document& doc, std::uint64_t next) {
  auto a = doc.attribute(doc.child_element(live_set(doc), "NextPointeeId"), "Value");
  return {a->value_range.begin, a->value_range.end, std::to_string(next)};
}

// Appends to every list that `wanted` picks a copy of its last member, numbered as the next one.
template <class Pick>
std::string grow_lists(const std::string& text, Pick wanted) {
  Document doc = parse(text);
  std::uint64_t next = number(doc, doc.child_element(live_set(doc), "NextPointeeId"), "Value");
  std::vector<Splice> edits;
  for (NodeId n = 0; n < doc.node_count(); ++n) {
    if (!doc.is_element(n) || !wanted(doc, n)) continue;
    NodeId last = last_child(doc, n);
    if (last == xml::kNoNode) continue;
    const std::size_t at = doc.range(last).end;
    edits.push_back({at, at, copy_of(doc, last, std::to_string(children(doc, n)), next)});
  }
  edits.push_back(pointee_counter(doc, next));
  return apply(text, std::move(edits));
}

// A scene: a Scene, and one more clip slot on every track (group slot on a group track).
inline std::string add_scene(const std::string& text) {
  return grow_lists(text, [](const Document& doc, NodeId n) {
    std::string_view name = doc.name(n);
    if (name == "Scenes" || name == "ClipSlotList") return true;
    return name == "Slots" && doc.name(doc.parent(n)) == "GroupTrack";
  });
}

inline NodeId find_track(const Document& doc, const std::string& name) {
  NodeId tracks = doc.child_element(live_set(doc), "Tracks");
  for (NodeId t = doc.first_element_child(tracks); t != xml::kNoNode;
       t = doc.next_element_sibling(t)) {
    if (doc.path_value(t, "Name/UserName") == name) return t;
    auto user = doc.path_value(t, "Name/UserName");
    if ((!user || user->empty()) && doc.path_value(t, "Name/EffectiveName") == name) return t;
  }
  ADD_FAILURE() << "no track " << name;
  return xml::kNoNode;
}

inline std::uint64_t next_track_id(const Document& doc) {
  std::uint64_t top = 0;
  NodeId tracks = doc.child_element(live_set(doc), "Tracks");
  for (NodeId t = doc.first_element_child(tracks); t != xml::kNoNode;
       t = doc.next_element_sibling(t))
    top = std::max(top, number(doc, t, "Id"));
  return top + 1;
}

inline std::vector<Splice> name_edits(const Document& doc, NodeId track, std::size_t origin,
                                      const std::string& name) {
  std::vector<Splice> edits;
  for (const char* path : {"Name/EffectiveName", "Name/UserName"}) {
    auto a = doc.attribute(doc.child_at_path(track, path), "Value");
    edits.push_back({a->value_range.begin - origin, a->value_range.end - origin, name});
  }
  return edits;
}

inline std::string rename(const std::string& text, const std::string& from, const std::string& to) {
  Document doc = parse(text);
  return apply(text, name_edits(doc, find_track(doc, from), 0, to));
}

// Moves the track's fader.
inline std::string set_volume(const std::string& text, const std::string& track,
                              const std::string& value) {
  Document doc = parse(text);
  auto a = doc.attribute(
      doc.child_at_path(find_track(doc, track), "DeviceChain/Mixer/Volume/Manual"), "Value");
  return apply(text, {{a->value_range.begin, a->value_range.end, value}});
}

// Duplicates the track right after itself under a new name, as Live's Duplicate does.
inline std::string copy_track(const std::string& text, const std::string& track,
                              const std::string& name) {
  Document doc = parse(text);
  std::uint64_t next = number(doc, doc.child_element(live_set(doc), "NextPointeeId"), "Value");
  NodeId t = find_track(doc, track);
  std::string copy = copy_of(doc, t, std::to_string(next_track_id(doc)), next);
  Document copied = parse(copy);
  copy = apply(copy, name_edits(copied, copied.root(), 0, name));
  const std::size_t at = doc.range(t).end;
  return apply(text, {{at, at, copy}, pointee_counter(doc, next)});
}

// Deletes the track.
inline std::string remove_track(const std::string& text, const std::string& track) {
  Document doc = parse(text);
  xml::Range r = doc.range(find_track(doc, track));
  return apply(text, {{r.begin, r.end, ""}});
}

// A return track: a send to it on every track, then a copy of the last return under a new name.
inline std::string add_return(const std::string& text, const std::string& name) {
  std::string with_sends = grow_lists(text, [](const Document& doc, NodeId n) {
    return doc.name(n) == "Sends" && doc.name(doc.parent(n)) == "Mixer";
  });
  Document doc = parse(with_sends);
  NodeId tracks = doc.child_element(live_set(doc), "Tracks");
  NodeId last = xml::kNoNode;
  for (NodeId t = doc.first_element_child(tracks); t != xml::kNoNode;
       t = doc.next_element_sibling(t)) {
    if (doc.name(t) == "ReturnTrack") last = t;
  }
  std::uint64_t next = number(doc, doc.child_element(live_set(doc), "NextPointeeId"), "Value");
  std::string copy = copy_of(doc, last, std::to_string(next_track_id(doc)), next);
  Document copied = parse(copy);
  copy = apply(copy, name_edits(copied, copied.root(), 0, name));
  const std::size_t at = doc.range(last).end;
  return apply(with_sends, {{at, at, copy}, pointee_counter(doc, next)});
}

inline std::size_t scenes(const std::string& text) {
  Document doc = parse(text);
  return children(doc, doc.child_element(live_set(doc), "Scenes"));
}

}  // namespace dovrel::testing::live_edits
