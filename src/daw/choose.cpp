// Picking the adapter of a folder, a file list or a list of paths. Each adapter's test runs over
// all the paths before the next adapter's, so the adapters' order decides, not the paths'.
#include "daw/adapters.h"
#include "daw/daw.h"
#include "daw/logic/logic.h"

namespace dovrel::daw {

// The list is built once, on first use, and its order is the priority: Live, Logic, GarageBand,
// then the generic rows. It keeps the addresses of the generic rows, so the vector behind
// generic_daws must not change afterwards.
const std::vector<const Daw*>& all_daws() {
  static const std::vector<const Daw*> daws = [] {
    std::vector<const Daw*> d{&live_daw(), &logic::logic_row(), &logic::garageband_row()};
    for (const GenericDaw& g : generic_daws()) d.push_back(&g);
    return d;
  }();
  return daws;
}

// Only the folder's own entries are listed, not those of its subfolders. If listing fails, at the
// start or midway, the adapters are still asked with the names gathered so far.
const Daw* daw_for_folder(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (!ec) {
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      names.push_back(it->path().filename().string());
    }
  }
  for (const Daw* daw : all_daws()) {
    if (daw->has_project(folder, names)) return daw;
  }
  return nullptr;
}

// Falls back to Live when no adapter claims the folder; a caller that must notice this case needs
// daw_for_folder.
const Daw& folder_daw(const std::filesystem::path& folder) {
  const Daw* found = daw_for_folder(folder);
  return found ? *found : live_daw();
}

const Daw* daw_for_paths(const std::vector<std::string>& paths) {
  for (const Daw* daw : all_daws()) {
    if (daw->has_project_file(paths)) return daw;
  }
  return nullptr;
}

const Daw* daw_for_file(const std::optional<std::string>& path) {
  if (!path) return nullptr;
  return daw_for_paths({*path});
}

bool Daw::has_project_file_among(const std::vector<records::FileEntry>& files) const {
  std::vector<std::string> paths;
  paths.reserve(files.size());
  for (const auto& file : files) paths.push_back(file.path);
  return has_project_file(paths);
}

// Like folder_daw, this answers Live when nothing matches, so an empty file list also gives an
// adapter.
const Daw& daw_for_files(const std::vector<records::FileEntry>& files) {
  for (const Daw* daw : all_daws()) {
    if (daw->has_project_file_among(files)) return *daw;
  }
  return live_daw();
}

bool is_set_path(std::string_view rel) {
  for (const Daw* daw : all_daws()) {
    if (daw->is_project_file(rel)) return true;
  }
  return false;
}

// The adapters are asked once and the answer is kept while the program runs, so a DAW installed
// meanwhile doesn't show up. One that reports no versions has no entry.
const std::map<std::string, std::vector<std::string>>& installed_daws() {
  static const std::map<std::string, std::vector<std::string>> installed = [] {
    std::map<std::string, std::vector<std::string>> m;
    for (const Daw* daw : all_daws()) {
      std::vector<std::string> versions = daw->installed_versions();
      if (!versions.empty()) m.emplace(daw->name(), std::move(versions));
    }
    return m;
  }();
  return installed;
}

std::vector<std::string> opaque_change_note(const Daw& daw, const records::SetSummary& before,
                                            const records::SetSummary& after) {
  std::vector<std::string> lines = daw.change_summary(before, after);
  if (!lines.empty()) return lines;
  // The fingerprint matters only when the adapter has no changes of its own to tell. Equal
  // fingerprints then give an empty list.
  if (before.fingerprint != after.fingerprint) {
    return {"the project changed (Dovrel can't see inside " + daw.name() + " projects yet)"};
  }
  return {};
}

}  // namespace dovrel::daw
