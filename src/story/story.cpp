// The story of a project: who made each track and clip of the version this computer is on, and
// what each person contributed on the way there.
#include "story/story.h"

#include <algorithm>

#include "store/store.h"

namespace dovrel::story {
namespace {

// The base of this computer when it is among the saves, else the newest save.
const records::Save* story_end(const std::vector<records::Save>& saves,
                               const records::Settings& settings, std::string_view project) {
  if (saves.empty()) return nullptr;
  if (auto entry = settings.projects.find(std::string(project));
      entry != settings.projects.end() && entry->second.base) {
    for (const auto& save : saves) {
      if (save.id == *entry->second.base) return &save;
    }
  }
  return &saves.back();
}

std::vector<records::MadeTrack> made_tracks(const Walk& walk) {
  std::vector<records::MadeTrack> made;
  const records::Save& s = *walk.walked.back();
  for (const auto& [set, summary] : s.sets) {
    for (const auto& track : summary.tracks) {
      if (track.kind == "main") continue;
      TrackKey key{set, s.branch, track.id};
      auto maker = walk.track_makers.find(key);
      records::MadeTrack row{set,
                             track.name,
                             track.kind,
                             maker != walk.track_makers.end() ? maker->second : s.user,
                             {}};
      for (const auto& [clip, _] : track.clips) {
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
  std::vector<records::Save> saves = store::load_saves(*backend).saves;
  std::erase_if(saves, [](const records::Save& s) { return s.safety; });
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
