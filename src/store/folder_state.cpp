// Where a project folder may lie, and the summaries of its sets.
#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>

#include "files/files.h"
#include "platform/platform.h"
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

// Live's summary is made from the set's bytes alone; the other DAWs' look beside the set.
bool sums_up_bytes_alone(const daw::Daw& daw) {
  return &daw == &daw::live_daw();
}

// The summary a version already holds of a set with this content at this path, when the DAW's
// summary depends on the set's bytes alone.
const records::SetSummary* summed_up(const records::Save* earlier, const daw::Daw& daw,
                                     const records::FileEntry& file) {
  if (!earlier || !sums_up_bytes_alone(daw)) return nullptr;
  auto set = earlier->sets.find(file.path);
  if (set == earlier->sets.end()) return nullptr;
  auto entry = std::lower_bound(
      earlier->files.begin(), earlier->files.end(), file.path,
      [](const records::FileEntry& listed, const std::string& path) { return listed.path < path; });
  const bool same = entry != earlier->files.end() && entry->path == file.path &&
                    entry->hash == file.hash && entry->size == file.size;
  return same ? &set->second : nullptr;
}

// Summaries read in this process, by the set file's path, each kept with the stamp its file had
// before and after the read: the page asks for the folder's changes every few seconds while
// there are unsaved changes, and a big set takes long to read. A file changed since (even in
// place, its size and time put back) has another stamp and is read again.
class ReadSummaries {
 public:
  std::optional<records::SetSummary> find(const std::filesystem::path& path,
                                          const records::FileEntry& file,
                                          const platform::FileStamp& now) {
    std::lock_guard lock(mutex_);
    auto it = kept_.find(path.string());
    if (it == kept_.end() || !(now == it->second.stamp) || it->second.hash != file.hash ||
        it->second.size != file.size) {
      return std::nullopt;
    }
    it->second.used = ++uses_;
    return it->second.summary;
  }

  void keep(const std::filesystem::path& path, const records::FileEntry& file,
            const platform::FileStamp& stamp, const records::SetSummary& summary) {
    std::lock_guard lock(mutex_);
    if (kept_.size() >= kKept && !kept_.count(path.string())) {
      auto oldest = std::min_element(kept_.begin(), kept_.end(), [](const auto& a, const auto& b) {
        return a.second.used < b.second.used;
      });
      kept_.erase(oldest);
    }
    kept_.insert_or_assign(path.string(), Kept{stamp, file.hash, file.size, summary, ++uses_});
  }

 private:
  // A few projects' sets; the summary of a big set is a few megabytes.
  static constexpr std::size_t kKept = 8;
  struct Kept {
    platform::FileStamp stamp;
    std::string hash;
    std::uint64_t size = 0;
    records::SetSummary summary;
    std::uint64_t used = 0;
  };
  std::mutex mutex_;
  std::map<std::string, Kept> kept_;
  std::uint64_t uses_ = 0;
};

ReadSummaries& read_summaries() {
  static ReadSummaries summaries;
  return summaries;
}

// File systems whose clocks tick in steps of up to two seconds can't tell a file written again
// this soon after it was read by its stamp, so such a reading is used once and not kept.
constexpr std::chrono::seconds kStampTick{2};

bool changed_lately(const platform::FileStamp& stamp) {
  auto now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(platform::now().time_since_epoch());
  auto latest =
      std::chrono::nanoseconds(std::int64_t(std::max(stamp.modified_ns, stamp.changed_ns)));
  return latest + kStampTick >= now;
}

// The set's summary, from what was read of it before while its file is unchanged since.
Result<records::SetSummary> summarize(const daw::Daw& daw, const std::filesystem::path& folder,
                                      const records::FileEntry& file, std::size_t& read_anew) {
  if (!sums_up_bytes_alone(daw)) {
    ++read_anew;
    return daw.read_summary(folder, file.path);
  }
  const std::filesystem::path path = folder / std::filesystem::path(file.path);
  std::optional<platform::FileStamp> before = platform::file_stamp(path);
  if (before) {
    if (auto known = read_summaries().find(path, file, *before)) return std::move(*known);
  }
  ++read_anew;
  auto summary = daw.read_summary(folder, file.path);
  std::optional<platform::FileStamp> after = platform::file_stamp(path);
  if (summary && before && after && *after == *before && !changed_lately(*after)) {
    read_summaries().keep(path, file, *after, *summary);
  }
  return summary;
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
    auto summary = summarize(daw, folder, file, readings.read_anew);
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
