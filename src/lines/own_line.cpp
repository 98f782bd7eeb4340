// Putting a project on its user's own line, and the words a line is shown with.
#include "lines/lines.h"
#include "store/store.h"

namespace dovrel::lines {

std::string branch_label(std::string_view branch) {
  if (branch == kMain) return "the shared version";
  return std::string(branch);
}

std::vector<std::string> projects_on_main(const records::Settings& settings) {
  std::vector<std::string> names;
  for (const auto& [name, entry] : settings.projects) {
    if (entry.branch == kMain && !entry.own_line) names.push_back(name);
  }
  return names;
}

Result<std::string> start_own_line(records::Settings& settings, std::string_view project) {
  auto it = settings.projects.find(std::string(project));
  if (it == settings.projects.end()) return fail("This project isn't on this computer.");
  records::LocalProject& entry = it->second;
  if (entry.branch == kMain) {
    // Only sets that can be merged can live on a line; the others stay on the shared version.
    const daw::Daw* daw = daw::daw_for_folder(entry.path);
    if (!(daw ? *daw : daw::live_daw()).track_copier()) return std::string(kMain);
    entry.branch = settings.user + "'s line";
  }
  entry.own_line = true;
  if (Status saved = store::save_settings(settings); !saved) return saved.failure();
  return entry.branch;
}

void start_lines_on_main(records::Settings& settings) {
  for (const std::string& name : projects_on_main(settings)) {
    (void)start_own_line(settings, name);
  }
}

}  // namespace dovrel::lines
