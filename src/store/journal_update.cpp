// Bringing a project's journal up to date with its folder.
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <utility>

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
  std::optional<records::Save> save;
  {
    auto backend = backend::open_backend(settings, project);
    save = store::load_whole_save(*backend, *base);
  }
  if (!save) return;
  for (const auto& file : save->files) {
    auto set = save->sets.find(file.path);
    if (set != save->sets.end() && daw::is_set_path(file.path)) {
      journal.sets.insert_or_assign(file.path, std::pair(file.hash, set->second));
    } else {
      journal.files.insert_or_assign(file.path, file.hash);
    }
  }
}

using RecordedSets = decltype(records::Journal::sets);

// A set's summary for the journal's new start: the one it recorded for the same content, as a
// look that finds the set unchanged keeps it, where the DAW sums a set up from its bytes alone
// (Live); otherwise read from the folder. A big set then isn't read again after every save.
Result<records::SetSummary> summary_for(const std::filesystem::path& folder, const daw::Daw& daw,
                                        const records::FileEntry& file,
                                        const RecordedSets& recorded) {
  if (&daw == &daw::live_daw()) {
    auto known = recorded.find(file.path);
    if (known != recorded.end() && known->second.first == file.hash) return known->second.second;
  }
  return daw.read_summary(folder, file.path);
}

// The folder as it stands, recorded as the journal's new start.
void record_folder(const std::filesystem::path& folder, const daw::Daw& daw, Listing scanned,
                   const RecordedSets& recorded, records::Journal& journal) {
  for (const auto& file : scanned) {
    if (daw::is_set_path(file.path)) {
      auto summary = summary_for(folder, daw, file, recorded);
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
                                Listing scanned, const records::Journal& journal) {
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

// What one update makes of the journal: the journal to write (none when nothing changed) and
// the entry it appended.
struct Update {
  std::optional<records::Journal> journal;
  std::optional<records::Entry> entry;
};

struct Folder {
  const records::LocalProject& local;
  const daw::Daw& daw;
  Listing scanned;
};

// The folder as the journal last recorded it, against the same base: nothing to read or write.
// Checked in one pass over the listing and the journal, both in the byte order of their paths.
bool as_recorded(const Folder& folder, const records::Journal& journal) {
  if (journal.base != folder.local.base) return false;
  auto file = journal.files.begin();
  std::size_t sets = 0;
  for (const auto& listed : folder.scanned) {
    if (daw::is_set_path(listed.path)) {
      auto set = journal.sets.find(listed.path);
      if (set == journal.sets.end() || set->second.first != listed.hash) return false;
      ++sets;
      continue;
    }
    if (file == journal.files.end() || file->first != listed.path || file->second != listed.hash)
      return false;
    ++file;
  }
  return file == journal.files.end() && sets == journal.sets.size();
}

Update plan_update(const records::Settings& settings, std::string_view project,
                   const Folder& folder, records::Journal journal) {
  bool fresh = !journal.base && journal.sets.empty() && journal.files.empty();
  if (fresh || journal.base != folder.local.base) {
    journal.base = folder.local.base;
    const RecordedSets recorded = std::exchange(journal.sets, {});
    journal.files.clear();
    if (!fresh) {
      // The base moved (a save, a restore, a take): the folder as it stands is the new start.
      record_folder(folder.local.path, folder.daw, folder.scanned, recorded, journal);
      return {std::move(journal), std::nullopt};
    }
    record_base_save(settings, project, folder.local.base, journal);
  }
  Comparison now = compare_with_journal(folder.local.path, folder.daw, folder.scanned, journal);
  std::vector<std::string> sets = set_lines(now, journal);
  std::vector<std::string> files = file_lines(now, journal);
  if (same_set_contents(now, journal) && files.empty()) return {};
  std::optional<records::Entry> entry =
      take_in(std::move(now), std::move(sets), std::move(files), journal);
  return {std::move(journal), std::move(entry)};
}

using Outcome = Result<std::optional<records::Entry>>;

// The rebase of plan_update after the base moved, when the journal recorded a state: the folder
// as it stands becomes the new start, with no entry. Its other files are written straight from
// the listing rather than gathered into a map first. None when the journal isn't in that case,
// or another update replaced it meanwhile: the general way then decides.
std::optional<Outcome> rebase_on_listing(const records::Settings& settings,
                                         std::string_view project, const Folder& folder,
                                         const std::string& bytes) {
  std::optional<JournalOutline> seen = read_journal_outline(bytes);
  if (!seen) return std::nullopt;
  bool fresh = !seen->base && seen->sets.empty() && !seen->has_files;
  if (fresh || seen->base == folder.local.base) return std::nullopt;
  ListedJournal journal{folder.local.base, {}, folder.scanned, {}, std::move(seen->entries)};
  // The bytes to come: the other files as listed, and about as much again as the journal held.
  std::size_t room = bytes.size();
  for (std::size_t i = 0; i < folder.scanned.size(); ++i) {
    const records::FileEntry& file = folder.scanned[i];
    if (!daw::is_set_path(file.path)) {
      room += file.path.size() + file.hash.size() + 6;
      continue;
    }
    journal.set_places.push_back(i);
    auto summary = summary_for(folder.local.path, folder.daw, file, seen->sets);
    if (summary) journal.sets.insert_or_assign(file.path, std::pair(file.hash, *summary));
  }
  auto lock = store::lock_config_dir();
  if (!lock) return Outcome(lock.failure());
  if (!journal_holds(settings, project, bytes)) return std::nullopt;
  Status written = write_journal(settings, project, journal, room);
  if (!written) return Outcome(written.failure());
  return Outcome(std::optional<records::Entry>());
}

// How often an update starts over with a new scan when another update wrote the journal
// between this one's reading and writing it; the last time it goes on under the lock with the
// scan it has.
constexpr int kAttempts = 3;

// One update: a listing of the folder against the journal, written under the lock. When another
// update wrote the journal meanwhile, the folder is listed again while attempts are left, and the
// last attempt goes on with the listing it has.
Result<std::optional<records::Entry>> update_from(
    const records::Settings& settings, std::string_view project, const records::LocalProject& local,
    int attempts, const std::function<Result<Listing>()>& list_folder) {
  const daw::Daw& daw = daw::folder_daw(local.path);
  for (int attempt = 1;; ++attempt) {
    // The scan reads and writes the hash cache in the configuration folder itself, so it runs
    // before the lock is taken.
    auto scanned = list_folder();
    if (!scanned) return scanned.failure();
    const Folder folder{local, daw, *scanned};
    std::optional<std::string> bytes = read_journal_bytes(settings, project);
    // Most looks find the folder as recorded, which the bytes tell without the journal's maps.
    if (bytes && records_listing(*bytes, local.base, *scanned)) {
      return std::optional<records::Entry>();
    }
    if (bytes) {
      if (auto rebased = rebase_on_listing(settings, project, folder, *bytes)) return *rebased;
    }
    JournalFile seen = journal_state_of(std::move(bytes));
    if (as_recorded(folder, seen.journal)) return std::optional<records::Entry>();
    read_journal_entries(seen);
    Update update = plan_update(settings, project, folder, std::move(seen.journal));
    if (!update.journal) return std::optional<records::Entry>();

    auto lock = store::lock_config_dir();
    if (!lock) return lock.failure();
    std::optional<std::string> now = read_journal_bytes(settings, project);
    if (now != seen.bytes) {
      // Another update wrote the journal meanwhile, perhaps from a newer look at the folder:
      // this one's step goes onto what that one left, after a new scan while it can.
      if (attempt < attempts) continue;
      update = plan_update(settings, project, folder, journal_of(now));
      if (!update.journal) return std::optional<records::Entry>();
    }
    Status written = write_journal(settings, project, *update.journal);
    if (!written) return written.failure();
    return update.entry;
  }
}

}  // namespace

Result<std::optional<records::Entry>> update_journal(const records::Settings& settings,
                                                     std::string_view project) {
  auto local = store::local_project(settings, project);
  if (!local) return local.failure();
  std::error_code ec;
  if (!std::filesystem::is_directory(local->path, ec)) return std::optional<records::Entry>();
  std::vector<records::FileEntry> scanned;
  return update_from(settings, project, *local, kAttempts, [&]() -> Result<Listing> {
    auto listed = store::scan_project(local->path);
    if (!listed) return listed.failure();
    scanned = std::move(*listed);
    return Listing(scanned);
  });
}

Result<std::optional<records::Entry>> update_journal(const records::Settings& settings,
                                                     std::string_view project, Listing listed) {
  auto local = store::local_project(settings, project);
  if (!local) return local.failure();
  // The command listed the folder once; that listing is the one this update goes on with.
  return update_from(settings, project, *local, 1, [&]() -> Result<Listing> { return listed; });
}

}  // namespace dovrel::store
