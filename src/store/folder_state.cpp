// Where a project folder may lie, and the summaries of its sets.
#include <algorithm>

#include "files/files.h"
#include "store/new_saves.h"
#include "store/store.h"
#include "store/versions.h"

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

// How many names a sentence lists before it only counts the rest.
constexpr std::size_t kNamesShown = 3;

// "a, b, c and 2 more": the first few, then how many are left.
std::string first_few(const std::vector<std::string>& names) {
  std::size_t shown = std::min(names.size(), kNamesShown);
  std::string out;
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) out += i + 1 == shown && shown == names.size() ? " and " : ", ";
    out += names[i];
  }
  if (names.size() > shown) out += " and " + std::to_string(names.size() - shown) + " more";
  return out;
}

bool has_unusable_component(std::string_view path) {
  for (std::size_t start = 0;;) {
    std::size_t slash = path.find('/', start);
    if (is_unusable_on_windows(path.substr(start, slash - start))) return true;
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

}  // namespace

std::optional<std::string> describe_left_out(
    const std::vector<std::pair<std::string, std::string>>& left_out) {
  if (left_out.empty()) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& [path, why] : left_out) names.push_back(path + " (" + why + ")");
  return std::to_string(left_out.size()) +
         " file(s) stay out of your saves because of their names, so nobody else gets them: " +
         first_few(names) + ".";
}

std::optional<std::string> windows_name_refusal(const std::vector<records::FileEntry>& files) {
  std::vector<std::string> names;
  for (const auto& file : files) {
    if (has_unusable_component(file.path)) names.push_back(file.path);
  }
  if (names.empty()) return std::nullopt;
  std::sort(names.begin(), names.end());
  // Every computer refuses to write such a name, so a version holding one could never be
  // taken or gone back to; it is refused here, before anything is shared.
  bool one = names.size() == 1;
  return first_few(names) + (one ? " has a name" : " have names") +
         " Windows can't use, so nobody could take this version. Rename " + (one ? "it" : "them") +
         ", then save again.";
}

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

namespace {

// The summary a version already holds of a set with this content at this path, when the DAW's
// summary depends on the set's bytes alone.
const records::SetSummary* summed_up(const records::Save* earlier, const daw::Daw& daw,
                                     const records::FileEntry& file) {
  // Live's summary is made from the set's bytes alone; the other DAWs' look beside the set.
  if (!earlier || &daw != &daw::live_daw()) return nullptr;
  auto set = earlier->sets.find(file.path);
  if (set == earlier->sets.end()) return nullptr;
  auto entry = std::lower_bound(
      earlier->files.begin(), earlier->files.end(), file.path,
      [](const records::FileEntry& listed, const std::string& path) { return listed.path < path; });
  const bool same = entry != earlier->files.end() && entry->path == file.path &&
                    entry->hash == file.hash && entry->size == file.size;
  return same ? &set->second : nullptr;
}

SetReadings read_sets(const std::filesystem::path& folder,
                      const std::vector<records::FileEntry>& files, const records::Save* earlier) {
  const daw::Daw& daw = daw::daw_for_files(files);
  SetReadings readings;
  // The version's files are looked up by path, which a save lists in byte order.
  if (earlier && !std::is_sorted(earlier->files.begin(), earlier->files.end(),
                                 [](const auto& a, const auto& b) { return a.path < b.path; })) {
    earlier = nullptr;
  }
  for (const auto& file : files) {
    if (!daw.is_project_file(file.path)) continue;
    if (const records::SetSummary* known = summed_up(earlier, daw, file)) {
      readings.sets.insert_or_assign(file.path, *known);
      continue;
    }
    auto summary = daw.read_summary(folder, file.path);
    if (summary) {
      readings.sets.insert_or_assign(file.path, std::move(*summary));
    } else {
      readings.failures.emplace_back(file.path, summary.error());
    }
  }
  return readings;
}

// The summaries, or the sentence for the first set that can't be read.
Result<daw::SetSummaries> readable_sets(const std::filesystem::path& folder,
                                        const std::vector<records::FileEntry>& files,
                                        const records::Save* earlier) {
  SetReadings readings = read_sets(folder, files, earlier);
  if (!readings.failures.empty()) {
    const auto& [path, error] = readings.failures.front();
    std::string name = daw::daw_for_files(files).name();
    return fail(path + " can't be read (" + error + "): it's damaged, or " + name +
                " didn't finish saving it. Save it again in " + name +
                ", or press Discard to go back to your last save.");
  }
  return std::move(readings.sets);
}

}  // namespace

SetReadings read_set_summaries(const std::filesystem::path& folder,
                               const std::vector<records::FileEntry>& files) {
  return read_sets(folder, files, nullptr);
}

Result<daw::SetSummaries> require_readable_sets(const std::filesystem::path& folder,
                                                const std::vector<records::FileEntry>& files) {
  return readable_sets(folder, files, nullptr);
}

Result<daw::SetSummaries> require_readable_sets_since(const std::filesystem::path& folder,
                                                      const std::vector<records::FileEntry>& files,
                                                      const records::Save* earlier) {
  return readable_sets(folder, files, earlier);
}

}  // namespace dovrel::store
