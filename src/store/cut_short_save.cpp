// A save cut short between its record going out and the settings naming it: the record is
// everyone's already, so the next command takes it as the version the folder is on instead of
// taking it for someone else's newer version.
#include "backend/backend.h"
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

}  // namespace

std::optional<records::Save> cut_short_save(const records::Settings& settings,
                                            const records::LocalProject& local,
                                            std::string_view branch, backend::Backend& backend,
                                            const SaveOutlines& history, const FilesNow& files) {
  // The outlines are in id order, so the newest comes last.
  for (std::size_t i = history.saves.size(); i-- > 0;) {
    const records::Save& outline = history.saves[i];
    if (!continues_here(settings, local, branch, outline)) continue;
    const std::vector<records::FileEntry>* now = files();
    if (!now) return std::nullopt;
    if (i < history.facts.size() && history.facts[i].files != now->size()) continue;
    std::optional<records::Save> whole = load_whole_save(backend, outline.id);
    if (whole && whole->files == *now) return whole;
  }
  return std::nullopt;
}

Result<std::string> take_cut_short_save(records::Settings& settings, std::string_view project,
                                        const records::Save& save) {
  records::LocalProject& entry = settings.projects.at(std::string(project));
  records::LocalProject before = entry;
  entry.base = save.id;
  entry.branch = save.branch;
  entry.went_back = false;
  entry.caught_up.reset();
  if (Status saved = save_settings(settings); !saved) {
    entry = std::move(before);
    return saved.failure();
  }
  const std::string version = save.message.empty() ? "your last save" : "\"" + save.message + "\"";
  return "Saving " + version +
         " was cut short just after it was stored, so Dovrel has now noted that your project "
         "folder is on that version.";
}

}  // namespace dovrel::store
