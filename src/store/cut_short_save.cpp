// A save cut short between its record going out and the settings naming it: the record is
// everyone's already, so the next command takes it as the version the folder is on instead of
// taking it for someone else's newer version.
#include "backend/backend.h"
#include "files/files.h"
#include "platform/platform.h"
#include "store/new_saves.h"
#include "store/store.h"
#include "store/versions.h"

namespace dovrel::store {
namespace {

// Made by this installation, on the branch, on top of the version the settings name: the base,
// or the save before a catch-up that the DAW wrote over, which such a save continues while
// setting the catch-up aside.
bool continues_here(const records::Settings& settings, const records::LocalProject& local,
                    std::string_view branch, const records::Save& save) {
  if (settings.install.empty() || save.install != settings.install || save.safety) return false;
  if (save.branch != branch) return false;
  if (save.parent == local.base) return true;
  const auto& catch_up = local.caught_up;
  if (!catch_up || local.base != catch_up->save || save.parent != catch_up->before) return false;
  return save.set_aside.size() == 1 && save.set_aside.front() == catch_up->save;
}

// Where the moment this computer last brought the project's folder to a version is kept, beside
// the project's journal: like the journal, it is this computer's alone.
std::filesystem::path went_to_path(const records::Settings& settings, std::string_view project) {
  return std::filesystem::path(journal_path(settings, project)).replace_extension(".went-to");
}

// Made after this computer last brought the folder to a version: a save from before then is
// what the musician went away from on purpose. Without that moment every save counts.
bool made_since_going(const std::optional<std::chrono::system_clock::time_point>& went,
                      const records::Save& save) {
  if (!went) return true;
  auto made = parse_rfc3339(save.time);
  return made && *made > *went;
}

}  // namespace

Status note_went_to_version(const records::Settings& settings, std::string_view project) {
  return files::write_file_atomic(went_to_path(settings, project), utc_now_text());
}

const records::Save* cut_short_save(const records::Settings& settings, std::string_view project,
                                    const records::LocalProject& local, std::string_view branch,
                                    const std::vector<records::Save>& history) {
  std::optional<std::optional<std::chrono::system_clock::time_point>> went;
  // The history is in id order, so the newest comes last. Whatever the folder holds now, such a
  // save is what it was last saved as: what changed since are local changes.
  for (std::size_t i = history.size(); i-- > 0;) {
    const records::Save& save = history[i];
    if (!continues_here(settings, local, branch, save)) continue;
    if (!went) {
      auto text = platform::read_whole_file(went_to_path(settings, project));
      went.emplace(text ? parse_rfc3339(*text) : std::nullopt);
    }
    if (made_since_going(*went, save)) return &save;
  }
  return nullptr;
}

Result<records::LocalChanges> local_changes_since_own_save(const records::Settings& settings,
                                                           std::string_view project) {
  auto local = local_project(settings, project);
  if (!local) return local.failure();
  auto backend = backend::open_backend(settings, project);
  const SaveOutlines history = load_save_outlines(*backend, false);
  const records::Save* own =
      cut_short_save(settings, project, *local, local->branch, history.saves);
  if (!own) return local_changes(settings, project);
  records::Settings adopted = settings;
  adopted.projects.at(std::string(project)).base = own->id;
  return local_changes(adopted, project);
}

Status take_cut_short_save(records::Settings& settings, std::string_view project,
                           const records::Save& save) {
  records::LocalProject& entry = settings.projects.at(std::string(project));
  records::LocalProject before = entry;
  entry.base = save.id;
  entry.branch = save.branch;
  entry.went_back = false;
  entry.caught_up.reset();
  if (Status saved = save_settings(settings); !saved) {
    entry = std::move(before);
    return saved;
  }
  return {};
}

}  // namespace dovrel::store
