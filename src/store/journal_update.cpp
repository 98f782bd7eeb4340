// Bringing a project's journal up to date with its folder.
#include <algorithm>
#include <map>
#include <set>

#include "backend/backend.h"
#include "daw/daw.h"
#include "platform/platform.h"
#include "store/journal.h"
#include "store/store.h"

namespace dovrel::store {
namespace {

constexpr std::chrono::seconds kKeepFor{60LL * 24 * 3600};

// A rebase against the base save the project moved to: its sets and files as the recorded state.
void record_base_save(const records::Settings& settings, std::string_view project,
                      const std::optional<std::string>& base, records::Journal& journal) {
  if (!base) return;
  store::SaveHistory history;
  {
    auto backend = backend::open_backend(settings, project);
    history = store::load_saves(*backend);
  }
  for (const auto& save : history.saves) {
    if (save.id != *base) continue;
    for (const auto& file : save.files) {
      auto set = save.sets.find(file.path);
      if (set != save.sets.end() && daw::is_set_path(file.path)) {
        journal.sets.insert_or_assign(file.path, std::pair(file.hash, set->second));
      } else {
        journal.files.insert_or_assign(file.path, file.hash);
      }
    }
    return;
  }
}

// The folder as it stands, recorded as the journal's new start.
void record_folder(const std::filesystem::path& folder, const daw::Daw& daw,
                   const std::vector<records::FileEntry>& scanned, records::Journal& journal) {
  for (const auto& file : scanned) {
    if (daw::is_set_path(file.path)) {
      auto summary = daw.read_summary(folder, file.path);
      if (summary) journal.sets.insert_or_assign(file.path, std::pair(file.hash, *summary));
    } else {
      journal.files.insert_or_assign(file.path, file.hash);
    }
  }
}

// What the folder holds now against what the journal recorded.
struct Comparison {
  daw::SetSummaries before;  // sets that changed or went, as recorded
  daw::SetSummaries after;   // sets that changed or came, as they are now
  decltype(records::Journal::sets) sets;
  decltype(records::Journal::files) files;
};

Comparison compare_with_journal(const std::filesystem::path& folder, const daw::Daw& daw,
                                const std::vector<records::FileEntry>& scanned,
                                const records::Journal& journal) {
  Comparison now;
  now.sets = journal.sets;
  for (const auto& file : scanned) {
    if (!daw::is_set_path(file.path)) {
      now.files.insert_or_assign(file.path, file.hash);
      continue;
    }
    auto recorded = journal.sets.find(file.path);
    if (recorded != journal.sets.end() && recorded->second.first == file.hash) continue;
    // A set that can't be read now keeps its recorded state and is tried again next time.
    auto summary = daw.read_summary(folder, file.path);
    if (!summary) continue;
    if (recorded != journal.sets.end()) {
      now.before.insert_or_assign(file.path, recorded->second.second);
    }
    now.after.insert_or_assign(file.path, *summary);
    now.sets.insert_or_assign(file.path, std::pair(file.hash, std::move(*summary)));
  }
  std::set<std::string_view> scanned_paths;
  for (const auto& file : scanned) scanned_paths.insert(file.path);
  for (const auto& [path, recorded] : journal.sets) {
    if (scanned_paths.count(path)) continue;
    now.before.insert_or_assign(path, recorded.second);
    now.sets.erase(path);
  }
  return now;
}

std::vector<std::string> set_lines(const Comparison& now, const records::Journal& journal) {
  std::vector<std::string> lines = store::list_set_changes(now.before, now.after);
  if (!journal.base && journal.sets.empty()) {
    // A project seen for the first time, without any save, doesn't list all its sets as new.
    std::erase_if(lines, [](const std::string& line) { return line.starts_with("new set "); });
  }
  return lines;
}

std::vector<std::string> file_lines(const Comparison& now, const records::Journal& journal) {
  std::vector<std::string> lines;
  for (const auto& [path, hash] : now.files) {
    if (!journal.files.count(path)) lines.push_back("+ " + path);
  }
  for (const auto& [path, hash] : journal.files) {
    if (!now.files.count(path)) lines.push_back("\u2212 " + path);
  }
  return lines;
}

bool same_set_contents(const Comparison& now, const records::Journal& journal) {
  return now.sets.size() == journal.sets.size() &&
         std::equal(now.sets.begin(), now.sets.end(), journal.sets.begin(),
                    [](const auto& a, const auto& b) {
                      return a.first == b.first && a.second.first == b.second.first;
                    });
}

// Takes the comparison in, with an entry of its lines when there are any, and drops the
// entries too old to keep.
std::optional<records::Entry> take_in(Comparison now, std::vector<std::string> sets,
                                      std::vector<std::string> files, records::Journal& journal) {
  journal.sets = std::move(now.sets);
  journal.files = std::move(now.files);
  std::optional<records::Entry> entry;
  auto time = platform::now();
  if (!sets.empty() || !files.empty()) {
    entry = records::Entry{store::local_time_text(time), std::move(sets), std::move(files)};
    journal.entries.push_back(*entry);
  }
  std::string cutoff = store::local_time_text(time - kKeepFor);
  std::erase_if(journal.entries, [&](const records::Entry& e) { return e.time < cutoff; });
  return entry;
}

}  // namespace

Result<std::optional<records::Entry>> update_journal(const records::Settings& settings,
                                                     std::string_view project) {
  auto local = store::local_project(settings, project);
  if (!local) return local.failure();
  std::error_code ec;
  if (!std::filesystem::is_directory(local->path, ec)) return std::optional<records::Entry>();
  auto scanned = store::scan_project(local->path);
  if (!scanned) return scanned.failure();
  return update_journal(settings, project, *scanned);
}

Result<std::optional<records::Entry>> update_journal(
    const records::Settings& settings, std::string_view project,
    const std::vector<records::FileEntry>& listed) {
  auto local = store::local_project(settings, project);
  if (!local) return local.failure();
  const std::filesystem::path& folder = local->path;
  const std::vector<records::FileEntry>* scanned = &listed;
  const daw::Daw& daw = daw::folder_daw(folder);

  records::Journal journal = read_journal(settings, project);
  bool fresh = !journal.base && journal.sets.empty() && journal.files.empty();
  if (fresh || journal.base != local->base) {
    journal.base = local->base;
    journal.sets.clear();
    journal.files.clear();
    if (!fresh) {
      // The base moved (a save, a restore, a take): the folder as it stands is the new start.
      record_folder(folder, daw, *scanned, journal);
      Status written = write_journal(settings, project, journal);
      if (!written) return written.failure();
      return std::optional<records::Entry>();
    }
    record_base_save(settings, project, local->base, journal);
  }

  Comparison now = compare_with_journal(folder, daw, *scanned, journal);
  std::vector<std::string> sets = set_lines(now, journal);
  std::vector<std::string> files = file_lines(now, journal);
  if (same_set_contents(now, journal) && files.empty()) return std::optional<records::Entry>();
  std::optional<records::Entry> entry =
      take_in(std::move(now), std::move(sets), std::move(files), journal);
  Status written = write_journal(settings, project, journal);
  if (!written) return written.failure();
  return entry;
}

}  // namespace dovrel::store
