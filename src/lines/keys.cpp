// Track keys: the same track has one Live Id on a line and another on the shared version once a
// merge copied it across; its key is the same on both sides, so the three-way merge pairs them.
#include "lines/lines.h"

namespace dovrel::lines {

std::map<std::string, std::string> keys_for_save(const records::Save& save, std::string_view line,
                                                 std::string_view set, const KeyMaps& key_maps) {
  std::map<std::string, std::string> keys;
  auto entry = key_maps.find(std::string(set));
  if (entry == key_maps.end() || save.branch == line) return keys;
  for (const auto& [line_id, main_id] : entry->second) {
    // Pairs come in ascending order of the line id, so the larger line id wins.
    keys.insert_or_assign(main_id, line_id);
  }
  auto summary = save.sets.find(std::string(set));
  if (summary == save.sets.end()) return keys;
  for (const auto& track : summary->second.tracks) {
    // A shared track whose own id a different line track carries must not pair with it.
    if (!keys.contains(track.id) && entry->second.contains(track.id)) {
      keys.emplace(track.id, "main:" + track.id);
    }
  }
  return keys;
}

daw::ableton::TrackKeys merge_keys(const MergeContext& context, std::string_view set) {
  daw::ableton::TrackKeys keys;
  keys.target = keys_for_save(context.target, context.line, set, context.key_maps);
  keys.base = keys_for_save(context.base, context.line, set, context.key_maps);
  keys.incoming = keys_for_save(context.incoming, context.line, set, context.key_maps);
  if (auto apart = context.incoming_keys.find(std::string(set));
      apart != context.incoming_keys.end()) {
    for (const auto& [id, key] : apart->second) keys.incoming.insert_or_assign(id, key);
  }
  for (const auto& [made, user] : context.makers) {
    if (made.first != set || user == context.incoming.user) continue;
    auto key = keys.target.find(made.second);
    keys.ask_on_removal.insert(key != keys.target.end() ? key->second : made.second);
  }
  return keys;
}

Result<daw::ableton::SideBases> read_side_bases(const MergeContext& context, std::string_view set,
                                                const SetReader& read) {
  daw::ableton::SideBases sides;
  for (auto [intake, side] : {std::pair{&context.target_intake, &sides.target},
                              std::pair{&context.incoming_intake, &sides.incoming}}) {
    if (!*intake || !saved_set_entry(**intake, set)) continue;
    auto text = read(**intake, set);
    if (!text) return text.failure();
    daw::ableton::TrackKeys keys;
    keys.base = keys_for_save(**intake, context.line, set, context.key_maps);
    auto model = daw::ableton::read_merge_base(*text, keys, true);
    if (!model) return model.failure();
    *side = std::move(model).value();
  }
  return sides;
}

namespace {

std::map<std::string_view, const records::FileEntry*> by_path(const records::Save& save) {
  std::map<std::string_view, const records::FileEntry*> index;
  for (const auto& file : save.files) index.emplace(file.path, &file);
  return index;
}

}  // namespace

std::vector<std::string> sets_to_merge(const MergeContext& context) {
  auto incoming = by_path(context.incoming);
  auto base = by_path(context.base);
  std::vector<std::string> sets;
  for (const auto& [path, target] : by_path(context.target)) {
    if (!daw::is_set_path(path)) continue;
    auto in = incoming.find(path);
    auto was = base.find(path);
    if (in == incoming.end() || was == base.end()) continue;
    if (in->second->hash != target->hash && was->second->hash != in->second->hash) {
      sets.emplace_back(path);
    }
  }
  return sets;
}

}  // namespace dovrel::lines
