// The change lines between two summaries of a set. They are stored with every save and the page
// parses them back, so each template, the minus sign U+2212, the arrow U+2192 and the four-space
// indentation of item lines are a fixed format.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "base/text.h"
#include "daw/ableton/ableton.h"

namespace dovrel::daw::ableton {

using records::Clip;
using records::SetSummary;
using records::Track;

namespace {

constexpr std::string_view kMinus = "\u2212";
constexpr std::string_view kArrow = " \u2192 ";

std::string fixed(double v, int decimals) {
  // NaN and infinity get a fixed spelling here because the C library's own text for them differs
  // between platforms, and these strings end up in stored lines.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // The largest double has 309 digits before the point. With a sign, the point and the one to
  // three decimals asked for in this file, the text fits and is never cut.
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// Takes four beats to a bar and numbers bars from 1: beat 0 is "bar 1", beat 6 is "bar 2.5" and
// beat 16 is "bar 5".
std::string bar(double beats) {
  return "bar " + format_number(beats * 0.25 + 1);
}

// A missing level means silence, which has no finite decibel value, so it prints as "-inf dB".
std::string volume(const std::optional<double>& db) {
  return db ? fixed(*db, 1) + " dB" : "-inf dB";
}

// An unnamed clip goes by its sample, and one with neither gets an empty label, which leaves '' in
// the line.
std::string label(const Clip& c) {
  if (!c.name.empty()) return c.name;
  return c.sample.value_or("");
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  for (const std::string& s : list) {
    if (s == item) return true;
  }
  return false;
}

// Gives the differences of one clip as a single comma-separated text. An empty result means the
// clip is unchanged, and track_changes relies on that to leave the clip out.
std::string clip_changes(const Clip& b, const Clip& a) {
  std::vector<std::string> items;
  if (b.start != a.start)
    items.push_back("moved " + bar(b.start) + std::string(kArrow) + bar(a.start));
  // Lengths are shown in bars without the 1 that bar() adds for positions: 16 beats are "4 bars".
  if (b.length != a.length)
    items.push_back("length " + format_number(b.length * 0.25) + std::string(kArrow) +
                    format_number(a.length * 0.25) + " bars");
  // The hash decides whether the notes changed; the counts are for display. Moving one note of
  // eight therefore still gives a line, "notes edited (8 → 8 notes)".
  if (b.notes_hash != a.notes_hash)
    items.push_back("notes edited (" + std::to_string(b.notes.value_or(0)) + std::string(kArrow) +
                    std::to_string(a.notes.value_or(0)) + " notes)");
  if (b.sample != a.sample)
    items.push_back("sample " + b.sample.value_or("") + std::string(kArrow) +
                    a.sample.value_or(""));
  // Just the old name is needed, as the caller puts the clip's new label in front of these items.
  if (b.name != a.name) items.push_back("renamed from '" + b.name + "'");
  return join(items, ", ");
}

// A device's label with its " (off)" mark taken away, and whether it had one.
std::pair<std::string_view, bool> without_off(std::string_view label) {
  // Must match the mark device_label puts at the very end of a label. The returned view points
  // into the caller's string, so that string has to outlive it.
  constexpr std::string_view kOff = " (off)";
  if (label.ends_with(kOff)) return {label.substr(0, label.size() - kOff.size()), true};
  return {label, false};
}

// The device lines of a track. A device that is there before and after, only switched off or
// on, is the same device: one line says so rather than a removal and an addition.
void device_changes(const std::vector<std::string>& b, const std::vector<std::string>& a,
                    std::vector<std::string>& items) {
  // Labels are first compared by membership, whatever their position. The loop below then takes
  // the pairs that differ in the mark alone out of both lists, so that what is left was really
  // added or removed.
  std::vector<std::string> added, removed, off, on;
  for (const std::string& d : a) {
    if (!contains(b, d)) added.push_back(d);
  }
  for (const std::string& d : b) {
    if (!contains(a, d)) removed.push_back(d);
  }
  // With "EQ Eight" before and "EQ Eight (off)" after, the new label is in added and the old one
  // in removed. Both strip to "EQ Eight" with opposite marks, so the pair becomes "switched off EQ
  // Eight".
  for (auto it = added.begin(); it != added.end();) {
    // Plain names, not structured bindings: the lambda below captures them, which clang 14 refuses.
    const auto stripped = without_off(*it);
    const auto& name = stripped.first;
    const bool now_off = stripped.second;
    auto was = std::find_if(removed.begin(), removed.end(), [&](const std::string& r) {
      auto [other, was_off] = without_off(r);
      return other == name && was_off != now_off;
    });
    if (was == removed.end()) {
      ++it;
      continue;
    }
    // Labels of devices inside racks are indented by their depth; the line names the device.
    std::string shown(trim_white_space(name));
    (now_off ? off : on).push_back(std::move(shown));
    // Taking the old label out lets it pair with one new label at most. The name is a view into
    // the string at it, which is why it was copied into shown before the erase below.
    removed.erase(was);
    it = added.erase(it);
  }
  if (!added.empty()) items.push_back("added " + join(added, ", "));
  if (!removed.empty()) items.push_back("removed " + join(removed, ", "));
  if (!off.empty()) items.push_back("switched off " + join(off, ", "));
  if (!on.empty()) items.push_back("switched on " + join(on, ", "));
  if (added.empty() && removed.empty() && off.empty() && on.empty())
    items.push_back("device order changed");
}

// Tracks name their group; the group track itself, found by that name, says whether a track
// moved or only its group was renamed.
using GroupIds = std::unordered_map<std::string_view, std::string_view>;

// Maps a group track's name to its id. When two groups share a name, emplace keeps the first. Keys
// and values are views into the set's tracks, so the set must outlive the map.
GroupIds group_ids(const SetSummary& set) {
  GroupIds ids;
  for (const Track& t : set.tracks) {
    if (t.kind == "group") ids.emplace(t.name, t.id);
  }
  return ids;
}

// Compares groups by the id behind the name. If group "Drums" with id 12 becomes "Beats" with id
// 12, its tracks count as not moved. When either name has no group track to look up, the names
// themselves are compared.
bool same_group(const Track& b, const Track& a, const GroupIds& before, const GroupIds& after) {
  if (!b.group || !a.group) return b.group == a.group;
  auto was = before.find(*b.group);
  auto is = after.find(*a.group);
  if (was == before.end() || is == after.end()) return b.group == a.group;
  return was->second == is->second;
}

// Collects the items for one track that is in both sets, b being the old state and a the new one.
// An empty list tells describe_set_changes to write no line for the track.
std::vector<std::string> track_changes(const Track& b, const Track& a, bool regrouped) {
  std::vector<std::string> items;
  if (b.name != a.name) items.push_back("renamed from '" + b.name + "'");
  if (b.muted != a.muted) items.push_back(a.muted ? "muted" : "unmuted");
  if (b.frozen != a.frozen) items.push_back(a.frozen ? "frozen" : "unfrozen");
  if (b.volume_db != a.volume_db)
    items.push_back("volume " + volume(b.volume_db) + std::string(kArrow) + volume(a.volume_db));
  if (b.pan != a.pan)
    items.push_back("pan " + fixed(b.pan, 2) + std::string(kArrow) + fixed(a.pan, 2));
  // Leaving a group needs no look at regrouped. The second branch covers both a track that had no
  // group before and one that went from one group to another, since same_group is false for each.
  if (b.group && !a.group) {
    items.push_back("moved out of group");
  } else if (a.group && regrouped) {
    items.push_back("moved to group '" + *a.group + "'");
  }
  if (b.devices != a.devices) device_changes(b.devices, a.devices, items);
  // Clips pair by their map key, so a clip whose key changed shows up as one added and one
  // removed, not as moved. Additions and edits come first, removals in the loop after.
  for (const auto& [key, clip] : a.clips) {
    auto it = b.clips.find(key);
    if (it == b.clips.end()) {
      items.push_back("+ clip '" + label(clip) + "' at " + bar(clip.start));
    } else if (std::string what = clip_changes(it->second, clip); !what.empty()) {
      items.push_back("clip '" + label(clip) + "': " + what);
    }
  }
  for (const auto& [key, clip] : b.clips) {
    if (!a.clips.contains(key))
      items.push_back(std::string(kMinus) + " clip '" + label(clip) + "' at " + bar(clip.start) +
                      " removed");
  }
  if (b.session_clips != a.session_clips)
    items.push_back("session clips " + std::to_string(b.session_clips) + std::string(kArrow) +
                    std::to_string(a.session_clips));
  return items;
}

// A locator has no id here; it is its position and name together. Moving or renaming one therefore
// gives a "+" line and a removal line.
bool has_twin(const std::vector<records::Locator>& list, const records::Locator& l) {
  for (const auto& other : list) {
    if (other.first == l.first && other.second == l.second) return true;
  }
  return false;
}

}  // namespace

std::string format_number(double value) {
  std::string s = fixed(value, 3);
  // "NaN" and "inf" have no point and leave here. For the rest the point stops the zero stripping,
  // so whole-number zeros stay: "100.000" becomes "100." and then "100".
  if (s.find('.') == std::string::npos) return s;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

std::vector<std::string> describe_set_changes(const SetSummary& before, const SetSummary& after) {
  std::vector<std::string> lines;
  if (before.tempo != after.tempo)
    lines.push_back("tempo " + format_number(before.tempo) + std::string(kArrow) +
                    format_number(after.tempo) + " BPM");

  // Tracks pair by id; when ids repeat, the first track with the id is its partner.
  std::unordered_map<std::string_view, const Track*> old_by_id, new_by_id;
  // The maps hold views and pointers into before and after, which stay untouched for the whole
  // call. emplace ignores an id it already has, which makes the first track the partner.
  for (const Track& t : before.tracks) old_by_id.emplace(t.id, &t);
  for (const Track& t : after.tracks) new_by_id.emplace(t.id, &t);

  const GroupIds groups_before = group_ids(before);
  const GroupIds groups_after = group_ids(after);
  bool added_or_removed = false;
  for (const Track& t : after.tracks) {
    if (old_by_id.contains(t.id)) continue;
    added_or_removed = true;
    // The devices of a new track are listed on its own line, as there is no earlier state to
    // compare them with.
    std::string devices = t.devices.empty() ? "" : ": " + join(t.devices, ", ");
    lines.push_back("+ track '" + t.name + "' (" + t.kind + ")" + devices);
  }
  for (const Track& t : before.tracks) {
    if (new_by_id.contains(t.id)) continue;
    added_or_removed = true;
    lines.push_back(std::string(kMinus) + " track '" + t.name + "' removed");
  }
  for (const Track& t : after.tracks) {
    auto it = old_by_id.find(t.id);
    if (it == old_by_id.end()) continue;
    const bool regrouped = !same_group(*it->second, t, groups_before, groups_after);
    std::vector<std::string> items = track_changes(*it->second, t, regrouped);
    // The header line is written after this check, so a track without changes leaves no empty
    // heading.
    if (items.empty()) continue;
    lines.push_back("~ track '" + t.name + "':");
    for (std::string& item : items) lines.push_back("    " + std::move(item));
  }

  // An added or removed track shifts the others anyway, so order is reported just when the same
  // ids are on both sides.
  if (!added_or_removed) {
    // The size test also keeps the index inside both lists: with repeated ids the counts can
    // differ although no id is new or gone.
    bool same_order = before.tracks.size() == after.tracks.size();
    for (std::size_t i = 0; same_order && i < before.tracks.size(); ++i)
      same_order = before.tracks[i].id == after.tracks[i].id;
    if (!same_order) lines.push_back("track order changed");
  }

  for (const auto& l : after.locators) {
    if (!has_twin(before.locators, l))
      lines.push_back("+ locator '" + l.second + "' at " + bar(l.first));
  }
  for (const auto& l : before.locators) {
    if (!has_twin(after.locators, l))
      lines.push_back(std::string(kMinus) + " locator '" + l.second + "' at " + bar(l.first));
  }
  return lines;
}

}  // namespace dovrel::daw::ableton
