// The merge's model of one set: its tracks with fingerprints, the main track, tempo, time
// signature and locators, all borrowing the parsed document.
#include "daw/ableton/merge/merge.h"

namespace dovrel::daw::ableton {
namespace {

// A name the user typed wins; an empty or missing UserName falls back to EffectiveName, and a
// track with neither gets an empty name rather than an error.
std::string track_name(const xml::Document& doc, Node track) {
  auto user = path_value(doc, track, "Name/UserName");
  if (user && !user->empty()) return *user;
  return path_value(doc, track, "Name/EffectiveName").value_or("");
}

// The model keeps `track` as a node of `doc`, so `element` means something only while that
// document is alive.
TrackModel read_track_model(const xml::Document& doc, Node track, const FingerprintContext& c) {
  TrackModel t;
  t.id = std::string(doc.attribute_value(track, "Id").value_or(""));
  std::tie(t.core_fingerprint, t.full_fingerprint) = fingerprint(doc, track, c);
  if (c.with_fit) t.fit = fit_print(doc, track, c);
  t.name = track_name(doc, track);
  // Without an id map the iterator is a mere placeholder: the next line tests `c.ids` before it
  // touches `key`. A track the map doesn't list, or any track when there is no map, is keyed by
  // its own Id.
  auto key = c.ids ? c.ids->find(t.id) : std::map<std::string, std::string>::const_iterator{};
  t.key = c.ids && key != c.ids->end() ? key->second : t.id;
  t.kind = std::string(doc.name(track));
  t.element = track;
  return t;
}

// The runs of digits of a version text, as numbers: "10.0_377" gives 10, 0, 377.
std::vector<std::uint64_t> version_numbers(std::string_view text) {
  std::vector<std::uint64_t> out;
  bool in_number = false;
  for (char c : text) {
    if (c < '0' || c > '9') {
      in_number = false;
      continue;
    }
    // Each run starts from a fresh 0 that its digits are added to, so a text without digits gives
    // an empty list.
    if (!in_number) out.push_back(0);
    in_number = true;
    std::uint64_t& v = out.back();
    // Saturates instead of wrapping round: up to (UINT64_MAX - 9) / 10, ten times the value plus
    // any digit still fits. Once at the maximum a number stays there, so an overlong run still
    // compares as very large.
    v = v > (UINT64_MAX - 9) / 10 ? UINT64_MAX : v * 10 + std::uint64_t(c - '0');
  }
  return out;
}

// Tracks name their group by its Id; the model names it by its key.
void link_groups(const xml::Document& doc, SetModel& m) {
  // The map borrows the ids and keys inside `m.tracks`, so that vector must not grow or move while
  // it is in use. Of group tracks sharing an Id, the first one counts.
  std::map<std::string_view, const std::string*> keys;
  for (const TrackModel& t : m.tracks) {
    if (t.kind == "GroupTrack") keys.emplace(t.id, &t.key);
  }
  for (TrackModel& t : m.tracks) {
    auto group = doc.attribute_value(doc.child_element(t.element, "TrackGroupId"), "Value");
    auto it = group ? keys.find(*group) : keys.end();
    // A track with no TrackGroupId, or one that names no group track of this set, keeps
    // `group_key` as it was.
    if (it != keys.end()) t.group_key = *it->second;
  }
}

// A missing time or name is read as empty text, so an incomplete locator is still listed.
LocatorModel read_locator(const xml::Document& doc, Node locator) {
  return {path_value(doc, locator, "Time").value_or(""),
          path_value(doc, locator, "Name").value_or(""), locator};
}

}  // namespace

// Fails only when the live set or its Tracks element is missing. An absent main track, mixer or
// locator list just leaves its part of the model empty. The nodes in the result belong to `doc`.
Result<SetModel> read_set_model(const xml::Document& doc, const FingerprintContext& c) {
  auto live = find_live_set(doc);
  if (!live) return live.failure();
  Node tracks = doc.child_element(*live, "Tracks");
  if (tracks == xml::kNoNode) return fail("no Tracks in set");
  SetModel m;
  m.version = read_set_version(doc);
  for (Node t = doc.first_element_child(tracks); t != xml::kNoNode; t = doc.next_element_sibling(t))
    m.tracks.push_back(read_track_model(doc, t, c));
  // Runs once all tracks are read, since a track can name a group anywhere in the list and the
  // linking holds pointers into it.
  link_groups(doc, m);
  Node main = doc.child_element(*live, "MainTrack");
  // The main track is looked for under both of its element names, MainTrack first.
  if (main == xml::kNoNode) main = doc.child_element(*live, "MasterTrack");
  if (main != xml::kNoNode) {
    MainModel mm;
    mm.element = main;
    // Tempo and time signature are planned as items of their own, from the values read below,
    // hence the two names given with the main track's prints.
    std::tie(mm.core_fingerprint, mm.full_fingerprint) =
        fingerprint(doc, main, c, {"Tempo", "TimeSignature"});
    if (c.with_fit) mm.fit = fit_print(doc, main, c, {"Tempo", "TimeSignature"});
    m.main = mm;
    Node mixer = doc.child_at_path(main, "DeviceChain/Mixer");
    if (mixer != xml::kNoNode) {
      m.tempo = path_value(doc, mixer, "Tempo/Manual");
      m.time_signature = path_value(doc, mixer, "TimeSignature/Manual");
    }
  }
  Node locators = doc.child_at_path(*live, "Locators/Locators");
  for (Node l = doc.first_element_child(locators); l != xml::kNoNode;
       l = doc.next_element_sibling(l))
    m.locators.push_back(read_locator(doc, l));
  return m;
}

// True only when `a` is strictly later; equal versions give false. Numbers are compared one by
// one, not as text, so 11.3.10 is later than 11.3.4, and a list that merely continues another, as
// 12.0.1 does 12.0, is the later one.
bool is_later_version(const SetVersion& a, const SetVersion& b) {
  // The set format first, then the changes made to it within a version, then the release.
  for (auto part :
       {&SetVersion::minor_version, &SetVersion::schema_changes, &SetVersion::creator}) {
    auto x = version_numbers(a.*part), y = version_numbers(b.*part);
    // The first part that differs decides, and the parts after it are not looked at.
    if (x != y) return x > y;
  }
  return false;
}

std::string needs_version_note(const SetVersion& v) {
  std::string_view name = v.creator;
  // 13 is the length of the prefix with its trailing space: "Ableton Live 12.0.1" becomes
  // "12.0.1". Any other creator text is quoted whole.
  if (name.starts_with("Ableton Live ")) name.remove_prefix(13);
  return "The merged set needs Live " + std::string(name) + " or later.";
}

// Failure is reported in `fault` with `model` left empty, so callers must check `model` before
// using it.
MergeBase merge_base_of(const xml::Document& base, const TrackKeys& keys, bool with_fit) {
  MergeBase out;
  auto live = find_live_set(base);
  if (!live) {
    out.fault = live.error();
    return out;
  }
  // Return tracks and scenes are counted ahead of reading the model, because the fingerprint
  // context needs both numbers.
  Node tracks = base.child_element(*live, "Tracks");
  for (Node t = base.first_element_child(tracks); t != xml::kNoNode;
       t = base.next_element_sibling(t)) {
    if (base.name(t) == "ReturnTrack") ++out.return_tracks;
  }
  out.scenes = scene_count(base, *live).value_or(0);
  FingerprintContext c{&keys.base, out.return_tracks, out.scenes, groove_pool(base), with_fit};
  auto m = read_set_model(base, c);
  if (!m) {
    out.fault = m.error();
    return out;
  }
  // Nothing looks the base's elements up, and its parse goes before the merge goes on.
  for (TrackModel& t : m->tracks) t.element = xml::kNoNode;
  for (LocatorModel& l : m->locators) l.element = xml::kNoNode;
  if (m->main) m->main->element = xml::kNoNode;
  out.model = std::move(m).value();
  return out;
}

// A fault in the base or in a side's base ends the preparation before either set is fingerprinted.
Result<SetModels> prepare_set_models(const MergeBase& base, const xml::Document& target,
                                     const xml::Document& incoming, const TrackKeys& keys,
                                     const SideBases& sides) {
  if (!base.model) return fail(base.fault);
  SetModels out;
  out.base = *base.model;
  for (auto [from, to] : {std::pair{&sides.target, &out.target_base},
                          std::pair{&sides.incoming, &out.incoming_base}}) {
    // A side without a base of its own is no error: its entry stays empty, and planning compares
    // that side with the common base.
    if (!*from) continue;
    if (!(*from)->model) return fail((*from)->fault);
    *to = *(*from)->model;
  }
  struct Side {
    const xml::Document& doc;
    const std::map<std::string, std::string>& ids;
    SetModel& model;
    const MergeBase& against;  // the counts its fingerprints are read with
  };
  // Each set is read with the return track and scene counts of its side's base, or of the common
  // base if it has none, and not with its own counts. The groove pool does come from the set
  // itself.
  for (Side s :
       {Side{target, keys.target, out.target, sides.target ? *sides.target : base},
        Side{incoming, keys.incoming, out.incoming, sides.incoming ? *sides.incoming : base}}) {
    FingerprintContext c{&s.ids, s.against.return_tracks, s.against.scenes, groove_pool(s.doc)};
    auto m = read_set_model(s.doc, c);
    if (!m) return m.failure();
    s.model = std::move(m).value();
  }
  return out;
}

Result<SetModels> prepare_set_models(const xml::Document& base, const xml::Document& target,
                                     const xml::Document& incoming, const TrackKeys& keys) {
  // The temporary base may go after this call, since the result holds a copy of its model.
  return prepare_set_models(merge_base_of(base, keys), target, incoming, keys);
}

}  // namespace dovrel::daw::ableton
