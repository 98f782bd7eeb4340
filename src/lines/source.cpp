// What the merge checks read of a project, read once and kept for every check that starts from it.
#include "lines/lines.h"
#include "store/store.h"
#include "story/story.h"

namespace dovrel::lines {

// Gathers what merge checks ask of a project and answers repeat questions from maps keyed by
// branch, head, save id or file hash. The constructor opens the backend, then takes the history
// from freshly loaded outlines or from the caller. Track makers also need outlines with their
// tracks, which this struct holds once the constructor or makers has loaded them. A source whose
// moved message is set may have no history, so that has to be ruled out before latest_on or
// head_ancestry, which dereference it.
struct MergeSource::Tracks {
  store::SaveOutlines outlines;
};

namespace {

// Who made each track of the head's sets, from the tracks every save's outline kept.
TrackMakers walk_makers(const store::SaveOutlines& outlines, std::string_view head) {
  std::vector<story::StorySave> walked;
  for (std::size_t i = 0; i < outlines.saves.size(); ++i) {
    if (outlines.saves[i].safety) continue;
    // saves and facts are parallel lists read with one index. The walk gets pointers into both, so
    // outlines has to outlive it.
    walked.push_back({&outlines.saves[i], &outlines.facts[i].tracks});
  }
  story::Walk walk = story::walk_story(walked, head);
  TrackMakers makers;
  if (walk.walked.empty() || !walk.last_sets) return makers;
  const records::Save& last = *walk.walked.back();
  for (const auto& [set, tracks] : *walk.last_sets) {
    for (const auto& track : tracks) {
      if (track.kind == "main") continue;
      auto made = walk.track_makers.find(story::TrackKey{set, last.branch, track.id});
      // A track the walk found no maker for is put down to the user of the last walked save, so
      // each track but main gets an entry.
      makers[{set, track.id}] = made != walk.track_makers.end() ? made->second : last.user;
    }
  }
  return makers;
}

}  // namespace

MergeSource::MergeSource(const records::Settings& settings, std::string_view project,
                         bool with_tracks)
    : backend_(backend::open_backend(settings, project)),
      moved_(backend::moved_message(*backend_)) {
  // Stops before any outline is read, which leaves both history_ and tracks_ empty.
  if (moved_) return;
  store::SaveOutlines outlines = store::load_save_outlines(*backend_, false, with_tracks);
  // The history has to be built before the next line moves outlines away.
  history_ = std::make_shared<const History>(outlines.saves);
  if (with_tracks) tracks_ = std::make_unique<Tracks>(Tracks{std::move(outlines)});
}

MergeSource::MergeSource(const records::Settings& settings, std::string_view project,
                         std::shared_ptr<const History> history)
    : backend_(backend::open_backend(settings, project)),
      moved_(backend::moved_message(*backend_)),
      history_(std::move(history)) {}

// Defined here, where Tracks is complete, because moving or destroying the unique_ptr to it needs
// the full type.
MergeSource::MergeSource(MergeSource&&) noexcept = default;
MergeSource& MergeSource::operator=(MergeSource&&) noexcept = default;
MergeSource::~MergeSource() = default;

const records::Save* MergeSource::latest_on(std::string_view branch) {
  auto found = latest_.find(branch);
  if (found != latest_.end()) return found->second;
  auto newest = store::latest_on_branch(history_->saves(), branch);
  // The id is looked up again so that the kept pointer leads into history_ and not into the local
  // result. A branch without saves is kept as null, so it isn't searched twice.
  const records::Save* at = newest ? history_->find(newest->id) : nullptr;
  return latest_.emplace(std::string(branch), at).first->second;
}

void MergeSource::know_latest(std::string_view branch, const records::Save* save) {
  // Replaces an answer latest_on already kept. The pointer is stored as it is, so the save has to
  // outlive its use here.
  latest_.insert_or_assign(std::string(branch), save);
}

History::HeadAncestry& MergeSource::head_ancestry(const std::string& head) {
  auto found = ancestry_.find(head);
  if (found == ancestry_.end())
    found = ancestry_.emplace(head, history_->head_ancestry(head)).first;
  return found->second;
}

const TrackMakers& MergeSource::makers(const std::string& head) {
  auto found = makers_.find(head);
  if (found != makers_.end()) return found->second;
  if (!tracks_) {
    tracks_ = std::make_unique<Tracks>(Tracks{store::load_save_outlines(*backend_, false, true)});
  }
  return makers_.emplace(head, walk_makers(tracks_->outlines, head)).first->second;
}

std::vector<records::Save> MergeSource::whole_saves(const std::vector<std::string>& ids) {
  std::vector<std::string> missing;
  for (const std::string& id : ids) {
    if (!whole_.contains(id)) missing.push_back(id);
  }
  if (!missing.empty()) {
    for (auto& save : store::load_whole_saves(*backend_, missing)) {
      whole_.try_emplace(save.id, std::move(save));
    }
    // What didn't load stays missing for this source's life, as one read would have left it.
    for (const std::string& id : missing) whole_.try_emplace(id, std::nullopt);
  }
  // The result follows ids, repeats included: for a, b, a where b didn't load, it holds a twice.
  std::vector<records::Save> out;
  for (const std::string& id : ids) {
    if (const auto& save = whole_.at(id)) out.push_back(*save);
  }
  return out;
}

Result<std::string> MergeSource::shared_set(const records::Save& save, std::string_view set) {
  // Enough for the head's and the base's sets of the biggest projects; past it sets are read anew.
  constexpr std::size_t kKeptBytes = std::size_t(256) << 20;
  const records::FileEntry* entry = saved_set_entry(save, set);
  if (!entry) return read_saved_set(*backend_, save, set);
  // Saves that hold the same bytes of a set share one kept text, whatever the save or set is
  // called.
  const std::string key = entry->hash + " " + std::to_string(entry->size);
  if (auto kept = set_texts_.find(key); kept != set_texts_.end()) return kept->second;
  auto text = read_saved_set(*backend_, save, set);
  // Nothing is dropped to make room: with 200 MiB kept, a 60 MiB text is returned but not kept,
  // while a later one of 50 MiB still fits. A failed read isn't kept either, so the next call
  // tries again.
  if (text && set_bytes_ + text->size() <= kKeptBytes) {
    set_bytes_ += text->size();
    set_texts_.emplace(key, *text);
  }
  return text;
}

}  // namespace dovrel::lines
