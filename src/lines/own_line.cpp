// Putting a project on its user's own line, and the words a line is shown with.
#include "lines/lines.h"
#include "store/store.h"

namespace dovrel::lines {

// Only the main branch gets special words; other names are shown as they are.
std::string branch_label(std::string_view branch) {
  if (branch == kMain) return "the shared version";
  return std::string(branch);
}

// Returns copies of the names, so a caller can change the settings while going through them.
std::vector<std::string> projects_on_main(const records::Settings& settings) {
  std::vector<std::string> names;
  for (const auto& [name, entry] : settings.projects) {
    if (entry.branch == kMain && !entry.own_line) names.push_back(name);
  }
  return names;
}

// Moves a project from the shared version to its user's line. A project already on another branch
// stays there and is only marked as on its own line.
Result<std::string> start_own_line(records::Settings& settings, std::string_view project) {
  auto it = settings.projects.find(std::string(project));
  if (it == settings.projects.end()) return fail("This project isn't on this computer.");
  records::LocalProject& entry = it->second;
  if (entry.branch == kMain) {
    // Only sets that can be merged can live on a line; the others stay on the shared version.
    const daw::Daw* daw = daw::daw_for_folder(entry.path);
    // Returns before anything is marked or saved, so the project stays as it was.
    if (!(daw ? *daw : daw::live_daw()).track_copier()) return std::string(kMain);
    entry.branch = line_of(settings.user);
  }
  entry.own_line = true;
  if (Status saved = store::save_settings(settings); !saved) return saved.failure();
  return entry.branch;
}

// For "Ana" this gives "Ana's line". renamed_line in share.cpp looks for the same ending, so the
// two must change together.
std::string line_of(std::string_view user) {
  return std::string(user) + "'s line";
}

// A line's name comes from the user name alone, so two installations with the same name would end
// up on one line. A single save from another installation under this name is enough.
bool name_taken_elsewhere(const records::Settings& settings, std::string_view project) {
  if (!settings.projects.contains(std::string(project))) return false;
  auto backend = backend::open_backend(settings, project);
  const History history = load_history(*backend);
  for (const auto& save : history.saves()) {
    if (save.user == settings.user &&
        !same_installation(save.install, save.machine, settings.install, settings.machine))
      return true;
  }
  return false;
}

// The history is read only for a project that would really move.
Result<std::string> start_own_line_if_free(records::Settings& settings, std::string_view project) {
  auto it = settings.projects.find(std::string(project));
  if (it != settings.projects.end() && it->second.branch == kMain && !it->second.own_line &&
      name_taken_elsewhere(settings, project)) {
    return std::string(kMain);
  }
  return start_own_line(settings, project);
}

void start_lines_on_main(records::Settings& settings) {
  // A project that can't be moved doesn't stop the others.
  for (const std::string& name : projects_on_main(settings)) {
    (void)start_own_line_if_free(settings, name);
  }
}

}  // namespace dovrel::lines
