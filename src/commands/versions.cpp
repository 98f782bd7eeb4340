// Commands over a project's versions and turn whose work is one store operation each. What they
// answer is the operation's own: null on success, its sentence unchanged on failure.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "commands/bodies.h"
#include "lines/lines.h"
#include "sync/sync.h"
#include "views/views.h"

namespace dovrel::commands {

Result<std::optional<records::CopyProgress>> copy_progress() {
  return store::copy_progress();
}

Status restore(Frame&, records::Settings& live, std::string name, std::string id, bool discard) {
  auto restored = store::go_to_save(live, name, id, discard);
  if (!restored) return restored.failure();
  return {};
}

Status resolve(Frame&, records::Settings& live, std::string name, std::string keep) {
  auto kept = store::resolve_fork(live, name, keep);
  if (!kept) return kept.failure();
  return {};
}

Status keep_removal(Frame&, records::Settings& live, std::string name) {
  return store::clear_catch_up(live, name);
}

// The folder is taken as typed: blanks around it are part of the name that is checked.
Status relink(Frame&, records::Settings& live, std::string name, std::string path) {
  return store::relink_project(live, name, std::filesystem::path(path));
}

Result<records::Comparison> compare(Frame&, records::Settings& settings, std::string name,
                                    std::string a, std::string b) {
  return store::compare_saves(settings, name, a, b);
}

Result<store::SaveSets> save_sets(Frame&, records::Settings& settings, std::string project,
                                  std::string id) {
  return store::get_save_sets(settings, project, id);
}

Status hand_back(Frame&, records::Settings& settings, std::string name) {
  return store::hand_back_set(settings, name);
}

Status make_latest(Frame&, records::Settings& live, std::string name) {
  auto made = lines::make_latest_on_line(live, name);
  if (!made) return made.failure();
  return {};
}

// The save the folder was moved to is not part of the answer.
Status take(Frame&, records::Settings& live, std::string name) {
  auto taken = lines::take_set(live, name);
  if (!taken) return taken.failure();
  return {};
}

Result<records::ImportReport> import_tracks(Frame&, records::Settings& settings, std::string name,
                                            std::string into_set, std::string from_project,
                                            std::string from_save, std::string from_set,
                                            std::vector<std::string> track_ids) {
  return store::bring_in_tracks(settings, name, into_set, from_project, from_save, from_set,
                                track_ids);
}

Result<std::vector<records::FileChange>> version_files(Frame&, const records::Settings& settings,
                                                       std::string name, std::string id) {
  return store::list_version_files(settings, name, id);
}

Status follow_move(Frame&, records::Settings& live, std::string name) {
  return store::follow_moved_project(live, name);
}

namespace {

// The state view shows the move while it runs; it is gone once the move returns, however it
// ended.
class ShownMove {
 public:
  ShownMove(std::string name, bool to_sync) : name_(std::move(name)) {
    views::set_move_progress(records::MoveProgress{name_, to_sync, 0, 0});
  }
  ~ShownMove() { views::set_move_progress(std::nullopt); }
  ShownMove(const ShownMove&) = delete;
  ShownMove& operator=(const ShownMove&) = delete;

  // Counts go only into this project's move: another move may have taken the display over.
  void report(std::uint64_t done, std::uint64_t total) const {
    auto shown = views::move_progress();
    if (!shown || shown->name != name_) return;
    shown->done = done;
    shown->total = total;
    views::set_move_progress(std::move(shown));
  }

 private:
  std::string name_;
};

// What the move changed in the copy's hosted account, carried into the live one, so that a
// change another command made to the live account meanwhile survives.
void carry_account_changes(const std::optional<records::SyncAccount>& before,
                           const std::optional<records::SyncAccount>& after,
                           std::optional<records::SyncAccount>& live) {
  if (before == after || !after) return;
  if (!live || !before) {
    live = after;
    return;
  }
  if (after->url != before->url) live->url = after->url;
  for (const auto& [name, id] : after->projects) {
    auto was = before->projects.find(name);
    if (was == before->projects.end() || was->second != id)
      live->projects.insert_or_assign(name, id);
  }
  for (const auto& [name, id] : before->projects) {
    if (!after->projects.contains(name)) live->projects.erase(name);
  }
  for (const auto& id : after->left) {
    if (!before->left.contains(id)) live->left.insert(id);
  }
  for (const auto& id : before->left) {
    if (!after->left.contains(id)) live->left.erase(id);
  }
}

}  // namespace

Status move_project(Frame&, records::Settings& copy, app::App& app, std::string name,
                    bool to_sync) {
  const std::optional<records::SyncAccount> before = copy.sync;
  Status moved;
  {
    ShownMove shown(name, to_sync);
    moved = store::move_to_backend(
        copy, name, to_sync,
        [&shown](std::uint64_t done, std::uint64_t total) { shown.report(done, total); },
        &sync::hosted_service());
  }
  if (!moved) return moved;
  // Only the hosted account travels; the rest of the copy is dropped.
  auto live = app.lock();
  carry_account_changes(before, copy.sync, live->sync);
  return store::save_settings(*live);
}

}  // namespace dovrel::commands
