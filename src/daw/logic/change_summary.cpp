// What changed between two summaries of one Logic or GarageBand project, in the words the
// history of saves shows: tempo, facts, tracks added, removed or renamed, plug-ins and audio.
#include <algorithm>
#include <map>
#include <set>

#include "daw/logic/logic.h"

namespace dovrel::daw::logic {
namespace {

constexpr std::string_view kArrow = " \u2192 ";
constexpr std::string_view kMinus = "\u2212 ";

using Names = std::vector<std::string>;
using Groups = std::map<std::string, Names>;

// Track names by id, which is how tracks are matched across the two summaries. If an id occurs
// twice, the later track's name wins.
std::map<std::string, std::string> id_names(const records::SetSummary& s) {
  std::map<std::string, std::string> ids;
  for (const auto& t : s.tracks) ids[t.id] = t.name;
  return ids;
}

// Before name -> after name of every id on both sides; of two ids with one before name, the
// one that sorts last counts (the map is walked in id order).
std::map<std::string, std::string> rename_pairs(const std::map<std::string, std::string>& before,
                                                const std::map<std::string, std::string>& after) {
  std::map<std::string, std::string> pairs;
  for (const auto& [id, name] : before) {
    // Unchanged names make pairs too, so users of the pairs have to test from != to before calling
    // one a rename. An id found on one side only makes no pair.
    if (auto it = after.find(id); it != after.end()) pairs[name] = it->second;
  }
  return pairs;
}

// Plugin names under their track's name, in the summary's order. With pairs, the before side is
// filed under the after names, so both sides share keys: if "Bass" became "Sub", its old plugins
// go under "Sub" and don't look removed. A track without a pair keeps its name.
Groups plugin_groups(const records::SetSummary& s,
                     const std::map<std::string, std::string>* pairs) {
  Groups groups;
  for (const auto& p : s.plugins) {
    std::string track = p.track;
    if (pairs) {
      if (auto it = pairs->find(track); it != pairs->end()) track = it->second;
    }
    groups[track].push_back(p.name);
  }
  return groups;
}

// Reports a fact only when both sides have it with different values; one that appears or
// disappears gives no line.
void add_fact_lines(const records::SetSummary& before, const records::SetSummary& after,
                    std::vector<std::string>& lines) {
  bool both_tracks = !before.tracks.empty() && !after.tracks.empty();
  for (const auto& [key, was] : before.facts) {
    auto now = after.facts.find(key);
    if (now == after.facts.end() || now->second == was) continue;
    // add_track_lines will name the tracks themselves, so a changed count would say it twice. When
    // either side lists no tracks that step is skipped, and the count is the only sign left.
    if (key == "tracks" && both_tracks) continue;
    lines.push_back(key + " " + was + std::string(kArrow) + now->second);
  }
}

// Tests presence, not number: {"EQ", "EQ"} against {"EQ"} gives nothing, so a second copy of a
// plugin on a track isn't reported.
Names missing_from(const Names& from, const Names& other) {
  Names out;
  for (const auto& n : from) {
    if (std::find(other.begin(), other.end(), n) == other.end()) out.push_back(n);
  }
  return out;
}

std::string joined(const Names& names, std::string_view sep) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : std::string(sep)) + n;
  return out;
}

void add_track_lines(const records::SetSummary& before, const records::SetSummary& after,
                     std::vector<std::string>& lines) {
  auto was = id_names(before), now = id_names(after);
  auto pairs = rename_pairs(was, now);
  // The old groups need the rename pairs, so the ids must be matched before any plugins are
  // grouped.
  Groups old_groups = plugin_groups(before, &pairs), new_groups = plugin_groups(after, nullptr);
  std::set<std::string> added_names, removed_names;
  for (const auto& t : after.tracks) {
    if (was.count(t.id)) continue;
    added_names.insert(t.name);
    std::string suffix = t.devices.empty() ? "" : ": " + joined(t.devices, ", ");
    lines.push_back("+ track '" + t.name + "' (" + t.kind + ")" + suffix);
  }
  for (const auto& t : before.tracks) {
    if (now.count(t.id)) continue;
    removed_names.insert(t.name);
    lines.push_back(std::string(kMinus) + "track '" + t.name + "' removed");
  }
  std::set<std::string> names;
  for (const auto& [n, g] : old_groups) names.insert(n);
  for (const auto& [n, g] : new_groups) names.insert(n);
  for (const auto& name : names) {
    // The plugins of an added or removed track came or went with it, so the track's own line is
    // enough.
    if (added_names.count(name) || removed_names.count(name)) continue;
    Names items;
    for (const auto& [from, to] : pairs) {
      if (to == name && from != to) {
        items.push_back("renamed from '" + from + "'");
        // Several before names can lead to one after name; the first in byte order is the one
        // shown.
        break;
      }
    }
    // Indexing adds an empty list for a side without plugins on this track, so the comparison
    // needs no special case. Adding to a map leaves references to its other entries valid.
    const Names& old_list = old_groups[name];
    const Names& new_list = new_groups[name];
    if (Names add = missing_from(new_list, old_list); !add.empty())
      items.push_back("added " + joined(add, ", "));
    if (Names gone = missing_from(old_list, new_list); !gone.empty())
      items.push_back("removed " + joined(gone, ", "));
    if (!items.empty()) lines.push_back("'" + name + "': " + joined(items, "; "));
  }
  // Catches renamed tracks with no plugins on either side, which the loop over group names never
  // meets. "Bass" turned into "Sub" gives "'Sub': renamed from 'Bass'".
  for (const auto& [from, to] : pairs) {
    if (from != to && !old_groups.count(to) && !new_groups.count(to))
      lines.push_back("'" + to + "': renamed from '" + from + "'");
  }
}

// Keeps only what follows the last slash, so a file moved between folders is no change, and
// "a/kick.wav" and "b/kick.wav" count as one name.
std::set<std::string> audio_names(const records::SetSummary& s) {
  std::set<std::string> names;
  for (const auto& sample : s.samples) {
    auto slash = sample.rel.rfind('/');
    names.insert(slash == std::string::npos ? sample.rel : sample.rel.substr(slash + 1));
  }
  return names;
}

void add_audio_lines(const records::SetSummary& before, const records::SetSummary& after,
                     std::vector<std::string>& lines) {
  std::set<std::string> was = audio_names(before), now = audio_names(after);
  Names added, gone;
  // set_difference needs both ranges sorted, which the sets guarantee.
  std::set_difference(now.begin(), now.end(), was.begin(), was.end(), std::back_inserter(added));
  std::set_difference(was.begin(), was.end(), now.begin(), now.end(), std::back_inserter(gone));
  // An opaque summary can't tell which audio it used, so everything would look new against it. The
  // test for audio no longer used looks at the after side for the same reason.
  if (!added.empty() && before.detail != records::Detail::Opaque)
    lines.push_back("+ audio: " + list_and_more(added));
  if (!gone.empty() && after.detail != records::Detail::Opaque)
    lines.push_back(std::string(kMinus) + "audio no longer used: " + list_and_more(gone));
}

}  // namespace

std::vector<std::string> logic_change_summary(const records::SetSummary& before,
                                              const records::SetSummary& after) {
  std::vector<std::string> lines;
  // A tempo of 0 means none is known, so it is not reported as a change. 120 against 124.5 gives
  // "tempo 120 → 124.5 BPM".
  if (before.tempo > 0 && after.tempo > 0 && before.tempo != after.tempo)
    lines.push_back("tempo " + fact_number(before.tempo) + std::string(kArrow) +
                    fact_number(after.tempo) + " BPM");
  add_fact_lines(before, after, lines);
  // Against a side without tracks, every track of the other would be listed as added or removed.
  if (!before.tracks.empty() && !after.tracks.empty()) add_track_lines(before, after, lines);
  add_audio_lines(before, after, lines);
  return lines;
}

}  // namespace dovrel::daw::logic
