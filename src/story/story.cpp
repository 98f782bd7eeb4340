// The story of a project: who made each track and clip of the version this computer is on, and
// what each person contributed on the way there.
#include "story/story.h"

#include <algorithm>

#include "store/store.h"

namespace dovrel::story {
namespace {

// The base of this computer when it is among the saves, else the newest save.
const records::Save* story_end(const std::vector<StorySave>& saves,
                               const records::Settings& settings, std::string_view project) {
  if (saves.empty()) return nullptr;
  if (auto entry = settings.projects.find(std::string(project));
      entry != settings.projects.end() && entry->second.base) {
    for (const auto& s : saves) {
      if (s.save->id == *entry->second.base) return s.save;
    }
  }
  return saves.back().save;
}

std::vector<records::MadeTrack> made_tracks(const Walk& walk) {
  std::vector<records::MadeTrack> made;
  const records::Save& s = *walk.walked.back();
  for (const auto& [set, tracks] : *walk.last_sets) {
    for (const auto& track : tracks) {
      if (track.kind == "main") continue;
      TrackKey key{set, s.branch, track.id};
      auto maker = walk.track_makers.find(key);
      records::MadeTrack row{set,
                             track.name,
                             track.kind,
                             maker != walk.track_makers.end() ? maker->second : s.user,
                             {}};
      for (const auto& clip : track.clips) {
        auto clip_maker = walk.clip_makers.find(ClipKey{key, clip});
        ++row.clips[clip_maker != walk.clip_makers.end() ? clip_maker->second : row.by];
      }
      made.push_back(std::move(row));
    }
  }
  return made;
}

// Every maker and saver once, the largest tracks + clips first, equal sums in user order.
std::vector<records::Credit> ranked_credits(std::map<std::string, records::Credit> credits,
                                            const std::vector<records::MadeTrack>& made) {
  auto credit_of = [&](const std::string& user) -> records::Credit& {
    records::Credit& credit = credits[user];
    credit.user = user;
    return credit;
  };
  for (const auto& row : made) {
    ++credit_of(row.by).tracks;
    for (const auto& [user, n] : row.clips) credit_of(user).clips += n;
  }
  std::vector<records::Credit> ranked;
  ranked.reserve(credits.size());
  for (auto& [user, credit] : credits) ranked.push_back(std::move(credit));
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return a.tracks + a.clips > b.tracks + b.clips;
  });
  return ranked;
}

}  // namespace

records::StoryView build_story(const records::Settings& settings, std::string_view project) {
  auto backend = backend::open_backend(settings, project);
  // The story reads of each save its links, user, changes and the tracks of its sets.
  const store::SaveOutlines outlines = store::load_save_outlines(*backend, false, true);
  std::vector<StorySave> saves;
  saves.reserve(outlines.saves.size());
  for (std::size_t i = 0; i < outlines.saves.size(); ++i) {
    if (!outlines.saves[i].safety) saves.push_back({&outlines.saves[i], &outlines.facts[i].tracks});
  }
  records::StoryView view;
  const records::Save* end = story_end(saves, settings, project);
  if (!end) return view;
  view.upto = end->id;
  Walk walk = walk_story(saves, end->id);
  view.made = made_tracks(walk);
  view.credits = ranked_credits(std::move(walk.credits), view.made);
  return view;
}

}  // namespace dovrel::story
