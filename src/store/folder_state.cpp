// Where a project folder may lie, and the summaries of its sets.
#include "files/files.h"
#include "store/store.h"

namespace dovrel::store {
namespace {

// Component by component, so that a folder named Store2 is not inside one named Store.
bool starts_with(const std::filesystem::path& path, const std::filesystem::path& prefix) {
  auto p = path.begin();
  for (auto q = prefix.begin(); q != prefix.end(); ++q, ++p) {
    if (p == path.end() || *p != *q) return false;
  }
  return true;
}

}  // namespace

Status check_not_in_store(const std::filesystem::path& store_root,
                          const std::filesystem::path& folder) {
  auto root = files::resolve_existing_path(store_root);
  auto resolved = files::resolve_existing_path(folder);
  if (!root || !resolved) return {};
  if (starts_with(*resolved, *root) || starts_with(*root, *resolved)) {
    return fail(
        "That folder is inside the shared Dovrel folder (or holds it). Keep the project somewhere "
        "else, like Music, so Dropbox doesn't sync while Live is writing.");
  }
  return {};
}

SetReadings read_set_summaries(const std::filesystem::path& folder,
                               const std::vector<records::FileEntry>& files) {
  const daw::Daw& daw = daw::daw_for_files(files);
  SetReadings readings;
  for (const auto& file : files) {
    if (!daw.is_project_file(file.path)) continue;
    auto summary = daw.read_summary(folder, file.path);
    if (summary) {
      readings.sets.insert_or_assign(file.path, std::move(*summary));
    } else {
      readings.failures.emplace_back(file.path, summary.error());
    }
  }
  return readings;
}

Result<daw::SetSummaries> require_readable_sets(const std::filesystem::path& folder,
                                                const std::vector<records::FileEntry>& files) {
  SetReadings readings = read_set_summaries(folder, files);
  if (!readings.failures.empty()) {
    const auto& [path, error] = readings.failures.front();
    std::string name = daw::daw_for_files(files).name();
    return fail(path + " can't be read (" + error + "): it's damaged, or " + name +
                " didn't finish saving it. Save it again in " + name +
                ", or press Discard to go back to your last save.");
  }
  return std::move(readings.sets);
}

}  // namespace dovrel::store
