// The walk over the ancestry of one save that says who made each track and clip. A track belongs
// to whoever's save first had it on its line; a line's first save and a merge carry the makers of
// the tracks they took over from the other line.
#include <unordered_map>
#include <unordered_set>

#include "story/story.h"

namespace dovrel::story {
namespace {

using records::Save;
using records::TrackOutline;
using BranchTable = std::unordered_map<std::string_view, std::string_view>;

// The saves reachable from `upto` through parents and merges, `upto` included.
std::unordered_set<std::string_view> ancestry(const std::vector<StorySave>& saves,
                                              std::string_view upto) {
  std::unordered_map<std::string_view, std::vector<const Save*>> by_id;
  for (const StorySave& s : saves) by_id[s.save->id].push_back(s.save);
  std::unordered_set<std::string_view> seen;
  std::vector<std::string_view> next{upto};
  while (!next.empty()) {
    std::string_view id = next.back();
    next.pop_back();
    auto found = by_id.find(id);
    if (found == by_id.end() || !seen.insert(id).second) continue;
    for (const Save* save : found->second) {
      if (save->parent) next.push_back(*save->parent);
      if (save->merge) next.push_back(save->merge->from);
    }
  }
  return seen;
}

struct Origin {
  std::string branch;
  std::string track;
};

bool has_track(const records::SetTracks* sets, const std::string& set, const std::string& id) {
  if (!sets) return false;
  auto tracks = sets->find(set);
  if (tracks == sets->end()) return false;
  for (const TrackOutline& t : tracks->second) {
    if (t.id == id) return true;
  }
  return false;
}

// A track a merge made anew while the track it came from stays on this side under its own id:
// the second copy an answer "both" keeps. The musician who answered made it.
bool is_second_copy(const Save& w, const std::string& set, const std::string& id,
                    const records::SetTracks* parent) {
  if (!w.merge || has_track(parent, set, id)) return false;
  auto ids = w.merge->ids.find(set);
  if (ids == w.merge->ids.end()) return false;
  for (const auto& [theirs, ours] : ids->second) {
    if (ours == id) return has_track(parent, set, theirs);
  }
  return false;
}

// Where a track of W came from on another line: through the merge's track ids, else from a
// parent on another line; none for a track first made on W's own line.
std::optional<Origin> origin_of(const Save& w, const std::string& set, const std::string& id,
                                const BranchTable& branches) {
  if (w.merge) {
    auto from = branches.find(w.merge->from);
    auto ids = w.merge->ids.find(set);
    if (from != branches.end() && ids != w.merge->ids.end()) {
      for (const auto& [theirs, ours] : ids->second) {
        if (ours == id) return Origin{std::string(from->second), theirs};
      }
    }
  }
  if (w.parent) {
    auto parent = branches.find(*w.parent);
    if (parent != branches.end() && parent->second != w.branch) {
      return Origin{std::string(parent->second), id};
    }
  }
  return std::nullopt;
}

void credit_tracks(const Save& w, const std::string& set,
                   const std::vector<const TrackOutline*>& tracks, const BranchTable& branches,
                   const records::SetTracks* parent, Walk& walk) {
  for (const TrackOutline* each : tracks) {
    const TrackOutline& track = *each;
    if (track.kind == "main") continue;
    TrackKey key{set, w.branch, track.id};
    if (walk.track_makers.contains(key)) continue;
    auto origin = origin_of(w, set, track.id, branches);
    std::string maker = w.user;
    if (origin) {
      auto made = walk.track_makers.find(TrackKey{set, origin->branch, origin->track});
      const bool copy = is_second_copy(w, set, track.id, parent);
      if (made != walk.track_makers.end() && !copy) maker = made->second;
      for (const auto& clip : track.clips) {
        auto from = walk.clip_makers.find(ClipKey{{set, origin->branch, origin->track}, clip});
        if (from != walk.clip_makers.end()) walk.clip_makers.try_emplace({key, clip}, from->second);
      }
    }
    walk.track_makers.emplace(std::move(key), std::move(maker));
  }
}

void credit_clips(const Save& w, const std::string& set,
                  const std::vector<const TrackOutline*>& tracks, Walk& walk) {
  for (const TrackOutline* track : tracks) {
    for (const auto& clip : track->clips) {
      walk.clip_makers.try_emplace(ClipKey{{set, w.branch, track->id}, clip}, w.user);
    }
  }
}

// The clips of each track of a line as the walk last credited them. A track that comes again with
// the same clips, as most tracks of the next version do, has nothing left to credit: its maker
// and every clip of it were credited the first time.
using LastClips = std::map<TrackKey, const std::vector<std::string>*>;

// The tracks of one set of w that differ from what the walk last credited of them.
std::vector<const TrackOutline*> changed_tracks(const Save& w, const std::string& set,
                                                const std::vector<TrackOutline>& tracks,
                                                LastClips& last) {
  std::vector<const TrackOutline*> changed;
  for (const auto& track : tracks) {
    auto [it, added] = last.try_emplace(TrackKey{set, w.branch, track.id}, &track.clips);
    if (!added) {
      if (*it->second == track.clips) continue;
      it->second = &track.clips;
    }
    changed.push_back(&track);
  }
  return changed;
}

// Who made the changes a save lists: a merge lists what the version it brought in changed, so
// they are the work of whoever made that version (followed through merges of merges), as the
// page credits them; the save itself stays the one who merged.
const std::string& change_maker(const Save& w,
                                const std::unordered_map<std::string_view, const Save*>& by_id) {
  const Save* at = &w;
  for (std::size_t hops = 0; at->merge && hops < by_id.size(); ++hops) {
    auto from = by_id.find(at->merge->from);
    if (from == by_id.end()) break;
    at = from->second;
  }
  return at->user;
}

records::Credit& credit_of(Walk& walk, const std::string& user) {
  records::Credit& credit = walk.credits[user];
  credit.user = user;
  return credit;
}

}  // namespace

Walk walk_story(const std::vector<StorySave>& saves, std::string_view upto) {
  Walk walk;
  BranchTable branches;
  std::unordered_map<std::string_view, const records::SetTracks*> sets_of;
  std::unordered_map<std::string_view, const Save*> by_id;
  for (const StorySave& s : saves) {
    branches.insert_or_assign(s.save->id, s.save->branch);
    sets_of.insert_or_assign(s.save->id, s.sets);
    by_id.insert_or_assign(s.save->id, s.save);
  }
  const auto wanted = ancestry(saves, upto);
  LastClips last;
  for (const StorySave& s : saves) {
    const Save* w = s.save;
    if (!wanted.contains(w->id)) continue;
    walk.walked.push_back(w);
    walk.last_sets = s.sets;
    ++credit_of(walk, w->user).saves;
    credit_of(walk, change_maker(*w, by_id)).changes += w->changes.size();
    const records::SetTracks* parent = nullptr;
    if (w->parent) {
      auto found = sets_of.find(*w->parent);
      if (found != sets_of.end()) parent = found->second;
    }
    for (const auto& [set, tracks] : *s.sets) {
      std::vector<const TrackOutline*> changed = changed_tracks(*w, set, tracks, last);
      credit_tracks(*w, set, changed, branches, parent, walk);
      credit_clips(*w, set, changed, walk);
    }
  }
  return walk;
}

std::map<std::pair<std::string, std::string>, std::string> find_track_makers(
    const std::vector<records::Save>& saves, std::string_view id) {
  std::vector<records::SetTracks> tracks;
  tracks.reserve(saves.size());
  std::vector<StorySave> walked;
  for (const auto& save : saves) {
    if (save.safety) continue;
    walked.push_back({&save, &tracks.emplace_back(records::set_tracks_of(save.sets))});
  }
  Walk walk = walk_story(walked, id);
  std::map<std::pair<std::string, std::string>, std::string> makers;
  if (walk.walked.empty()) return makers;
  const Save& s = *walk.walked.back();
  for (const auto& [set, set_tracks] : *walk.last_sets) {
    for (const auto& track : set_tracks) {
      if (track.kind == "main") continue;
      auto made = walk.track_makers.find(TrackKey{set, s.branch, track.id});
      makers[{set, track.id}] = made != walk.track_makers.end() ? made->second : s.user;
    }
  }
  return makers;
}

}  // namespace dovrel::story
