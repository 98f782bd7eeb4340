// Source fingerprints: what the tracks behind a part looked like, so that a later save shows
// whether a recorded bounce is still current.
#include <set>

#include "base/sha256.h"
#include "daw/daw.h"
#include "records/json.h"
#include "stems/stems.h"

namespace dovrel::stems {
namespace {

using records::JsonArray;
using records::JsonObject;
using records::JsonValue;

template <class T>
JsonValue or_null(const std::optional<T>& v) {
  return v ? JsonValue(*v) : JsonValue();
}

JsonValue clip_value(const records::Clip& clip) {
  return JsonObject{{"kind", clip.kind},
                    {"length", clip.length},
                    {"name", clip.name},
                    {"notes", or_null(clip.notes)},
                    {"notes_hash", or_null(clip.notes_hash)},
                    {"sample", or_null(clip.sample)},
                    {"start", clip.start}};
}

std::string track_fingerprint(const records::Track& t) {
  JsonArray devices(t.devices.begin(), t.devices.end());
  JsonObject clips;
  for (const auto& [key, clip] : t.clips) clips.emplace(key, clip_value(clip));
  JsonValue value =
      JsonArray{t.kind,   or_null(t.group),   t.muted,         or_null(t.volume_db), t.pan,
                t.frozen, std::move(devices), std::move(clips)};
  auto text = records::to_compact_json(value);
  Sha256 hash;
  hash.update(text ? *text : std::string());
  return hash.hex_digest().substr(0, 16);
}

// The groups around a name, innermost first, until a name without a group or one seen already.
std::set<std::string> ancestors(const std::map<std::string, std::string>& links,
                                const std::string& name) {
  std::set<std::string> out;
  auto link = links.find(name);
  while (link != links.end() && out.insert(link->second).second) {
    link = links.find(link->second);
  }
  return out;
}

// The chosen set of the save when the save's DAW is the part's.
const records::SetSummary* part_set(const records::Save& save, const records::Part& part) {
  if (!same_ignoring_ascii_case(daw::daw_for_files(save.files).name(), part.daw)) return nullptr;
  const auto* chosen = choose_set(save.sets);
  return chosen ? &chosen->second : nullptr;
}

}  // namespace

const std::pair<const std::string, records::SetSummary>* choose_set(
    const std::map<std::string, records::SetSummary>& sets) {
  const std::pair<const std::string, records::SetSummary>* best = nullptr;
  for (const auto& entry : sets) {
    // The map is in byte order, so the first of each kind is its smallest path.
    if (entry.first.find('/') == std::string::npos) return &entry;
    if (!best) best = &entry;
  }
  return best;
}

std::map<std::string, std::string> fingerprint_part(const records::SetSummary& summary,
                                                    const records::Part& part) {
  std::set<std::string> wanted;
  if (part.tracks.empty()) {
    wanted.insert(name_key(part.name));
  } else {
    for (const auto& t : part.tracks) wanted.insert(name_key(t));
  }
  std::set<std::string> selected;
  std::map<std::string, std::string> links;
  for (const records::Track& t : summary.tracks) {
    if (wanted.count(name_key(t.name))) selected.insert(t.name);
    if (t.group) links[t.name] = *t.group;
  }
  if (selected.empty()) return {};
  std::set<std::string> holders;  // the groups that hold a selected track
  for (const auto& name : selected) holders.merge(ancestors(links, name));
  std::map<std::string, std::string> out;
  for (const records::Track& t : summary.tracks) {
    bool source = selected.count(t.name) || holders.count(t.name) || t.kind == "return";
    if (!source) {
      for (const auto& a : ancestors(links, t.name)) source = source || selected.count(a);
    }
    if (source) out[t.name] = track_fingerprint(t);
  }
  out["tempo"] = shortest_decimal(summary.tempo);
  return out;
}

std::map<std::string, std::string> fingerprint_part_in_save(const records::Save& save,
                                                            const records::Part& part) {
  const records::SetSummary* set = part_set(save, part);
  return set ? fingerprint_part(*set, part) : std::map<std::string, std::string>{};
}

bool is_part_watched(const records::Save& save, const records::Part& part) {
  const records::SetSummary* set = part_set(save, part);
  return set && set->detail == records::Detail::Full && !fingerprint_part(*set, part).empty();
}

}  // namespace dovrel::stems
