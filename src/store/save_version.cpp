// Saving the project folder as a new version: the checks that say whether saving is allowed now,
// the change lines against the version it was made on, the upload, and the fork check that keeps
// two people from silently continuing the same version.
#include <algorithm>
#include <mutex>
#include <set>

#include "backend/backend.h"
#include "base/parallel.h"
#include "base/text.h"
#include "store/journal.h"
#include "store/new_saves.h"
#include "store/store.h"
#include "store/versions.h"

namespace dovrel::store {
namespace {

const std::vector<records::FileEntry> kNoFiles;

std::string joined(const std::vector<std::string>& texts, std::string_view with) {
  std::string out;
  for (const auto& text : texts) {
    if (!out.empty()) out += with;
    out += text;
  }
  return out;
}

// The fork check against the history as it was loaded, without the new save.
Status check_fork(const std::vector<records::Save>& history, const records::Save& save) {
  std::vector<const records::Save*> heads = branch_heads(history, save.branch);
  std::vector<const records::Save*> others;
  bool parent_is_head = false;
  for (const records::Save* head : heads) {
    if (head->id == *save.parent) {
      parent_is_head = true;
      continue;
    }
    bool aside = false;
    for (const auto& id : save.set_aside) aside = aside || id == head->id;
    if (!aside) others.push_back(head);
  }
  if (others.empty()) return {};
  if (parent_is_head) {
    return fail(
        "FORK: There are two versions right now. Pick which one continues before saving "
        "on top.");
  }
  return fail("FORK: " + others.front()->user + " saved a newer version (\"" +
              others.front()->message +
              "\") after the one you're working on. Save yours as a second version, then pick "
              "which one continues.");
}

// The branch the save goes on: the one asked for when it isn't blank, else the folder's.
std::string working_branch(const records::LocalProject& local,
                           const std::optional<std::string>& branch) {
  if (branch) {
    std::string_view trimmed = trim_white_space(*branch);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return local.branch;
}

// The version a new save continues.
struct Start {
  const records::Save* base = nullptr;
  // Offline, the base may simply not have come down yet; the save names it all the same.
  std::optional<std::string> unseen_base;
  // The saves a catch-up that Live wrote over sets aside, and the tracks it wrote over.
  std::vector<std::string> set_aside;
  std::vector<std::string> overwritten;

  std::optional<std::string> parent() const { return base ? std::optional(base->id) : unseen_base; }
};

Result<Start> find_start(const records::LocalProject& local,
                         const std::vector<records::Save>& saves, backend::Backend& backend) {
  Start start;
  if (!local.base) return start;
  for (const auto& save : saves) {
    if (save.id == *local.base) {
      start.base = &save;
      return start;
    }
  }
  if (!backend.is_offline()) return fail(std::string(kMissingVersion));
  start.unseen_base = *local.base;
  return start;
}

// The saves a new save may be built on: the base, and what a catch-up took in and came from.
std::vector<std::string> builds_on(const records::LocalProject& local) {
  std::vector<std::string> ids;
  if (local.base) ids.push_back(*local.base);
  if (local.caught_up) {
    ids.push_back(local.caught_up->before);
    ids.push_back(local.caught_up->save);
  }
  return ids;
}

// The paths of the files put into the place while they were hashed, noted from several threads.
// The scan only succeeds once every one of them is stored, so the upload need not ask the place
// about their contents again.
struct PutOnTheWay {
  std::mutex mutex;
  std::set<std::string, std::less<>> paths;
};

// The folder as it is now, against the version the save continues.
struct FolderNow {
  std::string_view message;  // what the save will say, for the size of its record
  std::vector<records::FileEntry> files;
  PutOnTheWay put;  // the files among them stored while they were hashed
  daw::SetSummaries sets;
  records::LocalChanges changes;
  std::optional<std::string> left_out;  // the sentence naming files left out for their names
};

// Refuses a save of a folder that didn't change since its base, unless it starts a branch.
// New files go into the place while they are hashed, so that each is read once. A file the base
// version holds at the same size is most likely unchanged, so it is only read: putting it would
// copy it for nothing.
// A name no computer could write back is refused before anything is put.
// The base's files are known only once the scan has listed the folder (see read_folder), so
// is_new looks them up in `known`, filled by then.
using KnownFiles = std::vector<std::pair<std::string_view, std::uint64_t>>;

PutWhileHashing put_new_files(backend::Backend& backend, const KnownFiles& known,
                              PutOnTheWay& put_on_the_way) {
  PutWhileHashing put;
  if (!backend.capabilities().concurrent_files) return put;
  put.place = &backend;
  put.is_new = [&known, &put_on_the_way](const records::FileEntry& listed) {
    const bool is_new =
        !std::binary_search(known.begin(), known.end(),
                            std::pair<std::string_view, std::uint64_t>(listed.path, listed.size));
    if (is_new) {
      std::lock_guard lock(put_on_the_way.mutex);
      put_on_the_way.paths.insert(listed.path);
    }
    return is_new;
  };
  return put;
}

// The files the upload must still see to: those whose content wasn't stored on the way.
std::vector<records::FileEntry> left_to_upload(const std::vector<records::FileEntry>& files,
                                               const PutOnTheWay& put) {
  std::set<std::string_view> stored;
  for (const auto& file : files) {
    if (put.paths.count(file.path)) stored.insert(file.hash);
  }
  std::vector<records::FileEntry> left;
  for (const auto& file : files) {
    if (!stored.count(file.hash)) left.push_back(file);
  }
  return left;
}

// One sorted list rather than a tree, so that a base of many files costs no allocation each.
KnownFiles known_files(const Start& start) {
  KnownFiles known;
  if (!start.base) return known;
  known.reserve(start.base->files.size());
  for (const auto& file : start.base->files) known.emplace_back(file.path, file.size);
  if (!std::is_sorted(known.begin(), known.end())) std::sort(known.begin(), known.end());
  return known;
}

// Whether the record would pass the size limit every computer reads with, judged from the
// listing before any file is hashed: a hash takes as much room in the record as the placeholder
// does, and what only the hashes can tell (the change lines) is left out, so a save refused here
// is one the record's own layout would refuse too.
std::optional<std::string> oversized_refusal(const std::vector<records::FileEntry>& listed,
                                             FolderNow& now) {
  records::Save outline;
  outline.message = std::string(now.message);
  outline.files = listed;
  for (auto& file : outline.files) file.hash.assign(64, '0');
  outline.sets = std::move(now.sets);
  auto bytes = save_record_bytes(outline);
  now.sets = std::move(outline.sets);
  if (!bytes) return bytes.error();
  return std::nullopt;
}

// What the listing and the sets decide is refused before anything is hashed or put, so that a
// refused save leaves nothing in the place. The sets are read here, once, for the save; a set
// the version it builds on holds as it is now is summed up from that version.
std::optional<std::string> refuse_from_listing(const std::filesystem::path& folder,
                                               const std::vector<records::FileEntry>& listed,
                                               const records::Save* base, FolderNow& now) {
  if (auto names = windows_name_refusal(listed)) return names;
  if (auto twins = case_twin_refusal(listed)) return twins;
  auto sets = require_readable_sets_since(folder, listed, base);
  if (!sets) return sets.error();
  now.sets = std::move(*sets);
  return oversized_refusal(listed, now);
}

// The saves this one builds on, read while the folder is listed when the place takes work on
// several threads; the version it continues is found once both are done.
struct Beginning {
  std::vector<records::Save> used;
  Result<Start> start = Start{};
};

// The journal goes on beside the rest of the save, reading the listing in `now`: both `now` and
// the save that takes the listing over must outlive `journal` (see save_version).
Status read_folder(const records::Settings& settings, std::string_view project,
                   const records::LocalProject& local, backend::Backend& backend, bool new_branch,
                   Beginning& begun, FolderNow& now, std::optional<Aside>& journal) {
  const daw::Daw& daw = daw::folder_daw(local.path);
  auto find = [&] {
    begun.used = load_whole_saves(backend, builds_on(local));
    begun.start = find_start(local, begun.used, backend);
  };
  std::optional<Aside> finding;
  if (backend.capabilities().concurrent_files) {
    finding.emplace(find);
  } else {
    find();
  }
  KnownFiles known;
  auto found = [&]() -> Status {
    if (finding) finding->wait();
    if (!begun.start) return fail(begun.start.error());
    known = known_files(*begun.start);
    return {};
  };
  PutWhileHashing put = put_new_files(backend, known, now.put);
  put.refuse = [&](const std::vector<records::FileEntry>& listed) {
    if (finding) finding->wait();
    const records::Save* base = begun.start ? begun.start->base : nullptr;
    return refuse_from_listing(local.path, listed, base, now);
  };
  auto scanned = scan_folder(local.path, put, found);
  if (!scanned) return scanned.failure();
  now.files = std::move(scanned->files);
  journal.emplace([&settings, project, files = Listing(now.files)] {
    (void)update_journal(settings, project, files);
  });
  const Start& start = *begun.start;
  now.changes = diff_files(start.base ? start.base->files : kNoFiles, now.files);
  if (start.base && !new_branch && now.changes.added.empty() && now.changes.modified.empty() &&
      now.changes.removed.empty()) {
    return fail("Nothing changed since the last save. (Did you save in " + daw.name() + "?)");
  }
  now.left_out = describe_left_out(scanned->left_out);
  return {};
}

// Live wrote over everything that came in: the new save continues the line from before the
// catch-up, and sets the catch-up aside so its tracks can be brought in again.
Status continue_before_catch_up(const records::LocalProject& local,
                                const std::vector<records::Save>& saves, Start& start,
                                FolderNow& now) {
  if (!local.caught_up || start.unseen_base || !local.base ||
      *local.base != local.caught_up->save) {
    return {};
  }
  start.overwritten = find_overwritten_tracks(*local.caught_up, now.sets, saves);
  if (start.overwritten.empty()) return {};
  auto before = find_save(saves, local.caught_up->before);
  if (!before) return before.failure();
  start.base = *before;
  start.set_aside.push_back(local.caught_up->save);
  now.changes = diff_files(start.base->files, now.files);
  return {};
}

std::vector<std::string> change_lines(const Start& start, const FolderNow& now) {
  std::vector<std::string> lines;
  if (start.base) {
    lines = list_set_changes(start.base->sets, now.sets);
    if (auto line = describe_file_changes(now.changes)) lines.push_back(std::move(*line));
  }
  if (start.unseen_base)
    lines.push_back("note: saved offline; what changed shows once it's uploaded");
  if (!start.overwritten.empty()) {
    lines.push_back("note: Live saved over what came in from the shared version (" +
                    joined(start.overwritten, ", ") + "); it's still there to bring in again");
  }
  if (now.left_out) lines.push_back("note: " + *now.left_out + " Rename them to share them.");
  return lines;
}

// The record put_save would write for a save, laid out on a thread of its own while the save is
// checked and its files go up. The save must outlive it.
class LaidOutRecord {
 public:
  explicit LaidOutRecord(const records::Save& save)
      : laying_out_([this, &save] { bytes_ = save_record_bytes(save); }) {}
  Result<std::string>& bytes() {
    laying_out_.wait();
    return *bytes_;
  }

 private:
  std::optional<Result<std::string>> bytes_;
  Aside laying_out_;
};

// The files first, so that the save never names a file the place lacks; the fork check last,
// against the history as it was loaded, which is read meanwhile (`reading`). The journal is
// written before the record, so that a stored save never goes without the step the journal took
// before it.
Status store_save(backend::Backend& backend, const std::filesystem::path& folder,
                  const SaveOutlines& history, std::optional<Aside>& reading,
                  const records::Save& save, const PutOnTheWay& put, LaidOutRecord& record,
                  bool allow_fork, std::optional<Aside>& journal,
                  const std::function<Status()>& storable) {
  const std::vector<records::FileEntry> left = left_to_upload(save.files, put);
  if (Status up = upload_files_when_ready(backend, folder, left, storable); !up) return up;
  if (reading) reading->wait();
  if (save.parent && !allow_fork) {
    if (Status forked = check_fork(history.saves, save); !forked) return forked;
  }
  if (journal) journal->wait();
  Result<std::string>& bytes = record.bytes();
  if (!bytes) return bytes.failure();
  return backend.write_record("saves", save.id, *bytes);
}

Status make_base(records::Settings& settings, std::string_view project, const records::Save& save,
                 const std::string& working) {
  records::LocalProject& entry = settings.projects.at(std::string(project));
  entry.base = save.id;
  entry.branch = working;
  entry.went_back = false;
  entry.caught_up.reset();
  return save_settings(settings);
}

}  // namespace

Result<records::Save> save_version(records::Settings& settings, std::string_view project,
                                   std::string_view message,
                                   const std::optional<std::string>& branch, bool allow_fork) {
  if (Status settled = check_folder_settled(settings, project); !settled) return settled.failure();
  auto backend = backend::open_backend(settings, project);
  auto local = local_project(settings, project);
  // The journal is brought up to date from the save's own listing of the folder; a save refused
  // before the folder is read lists it for the journal alone.
  auto refuse = [&](const std::string& why) {
    if (local) (void)update_journal(settings, project);
    return fail(why);
  };
  if (auto moved = backend::moved_message(*backend)) return refuse(*moved);
  if (!local) return local.failure();
  std::string working = working_branch(*local, branch);
  if (working == "main") {
    if (Status free = check_holder(settings, *backend); !free) return refuse(free.error());
  }

  // Every record is read and checked, but only the saves this one builds on are read whole.
  // The history is needed only for the fork check, so a place that takes work on several threads
  // reads it while the folder is read and the files are put.
  SaveOutlines history;
  std::optional<Aside> reading;
  auto read_history = [&] { history = load_save_outlines(*backend, false); };
  if (backend->capabilities().concurrent_files) {
    reading.emplace(read_history);
  } else {
    read_history();
  }
  Beginning begun;
  // The listing, and the save that takes it over, outlive the journal's update that reads it.
  FolderNow now;
  now.message = trim_white_space(message);
  records::Save save;
  std::optional<Aside> journal;
  Status read =
      read_folder(settings, project, *local, *backend, branch.has_value(), begun, now, journal);
  if (!begun.start) return refuse(begun.start.error());
  // Refused before the scan's listing went to the journal: the journal lists the folder itself.
  if (!read && !journal) return refuse(read.error());
  if (!read) return read.failure();
  Start& start = *begun.start;
  // A save of this folder that went out while its settings didn't follow: saving again would
  // fork from it.
  if (reading) reading->wait();
  if (const records::Save* stored =
          cut_short_save(settings, project, *local, working, history.saves)) {
    // The save goes on from it: what changed since are the folder's changes on top of it.
    if (Status taken = take_cut_short_save(settings, project, *stored); !taken) {
      return taken.failure();
    }
    journal.reset();
    return save_version(settings, project, message, branch, allow_fork);
  }
  if (Status aside = continue_before_catch_up(*local, begun.used, start, now); !aside) {
    return aside.failure();
  }
  std::vector<std::string> lines = change_lines(start, now);

  save = new_save_by(settings, start.parent(), working);
  save.message = std::string(trim_white_space(message));
  // Moving the list keeps its elements where the journal's update reads them.
  save.files = std::move(now.files);
  save.sets = std::move(now.sets);
  save.changes = std::move(lines);
  save.set_aside = std::move(start.set_aside);
  LaidOutRecord record(save);
  // A save that load_saves would drop must not be reported as saved. It is checked while the
  // place is asked which files it lacks, and before any is put.
  std::optional<std::string> refusal;
  Aside checking([&] { refusal = unstorable_save(save); });
  auto storable = [&]() -> Status {
    checking.wait();
    if (refusal) return fail(std::move(*refusal));
    if (Result<std::string>& bytes = record.bytes(); !bytes) return bytes.failure();
    return {};
  };
  if (Status stored = store_save(*backend, local->path, history, reading, save, now.put, record,
                                 allow_fork, journal, storable);
      !stored) {
    return stored.failure();
  }
  if (Status saved = make_base(settings, project, save, working); !saved) return saved.failure();
  return save;
}

}  // namespace dovrel::store
