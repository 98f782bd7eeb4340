// Writing a save into a project folder, all or nothing. Every file is first fetched and checked
// into ".dovrel-incoming"; everything that has to make room (files, and folders or links standing
// where a file goes) is moved into ".dovrel-outgoing"; only then are the new files renamed into
// place. Every rename is noted first in a journal beside the fetched files, so a write cut short
// by the end of the process is completed or undone by the next command. Until the version is
// recorded nothing is deleted, so any failure can put the folder back exactly.
#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "base/parallel.h"
#include "files/files.h"
#include "platform/platform.h"
#include "store/folder_write.h"
#include "store/new_saves.h"
#include "store/store.h"
#include "store/versions.h"

namespace dovrel::store {
namespace {

namespace fs = std::filesystem;

// Whether the file is in use decides the sentence, so renames here keep the error itself. A
// folder that can't be changed at all is told as such, not as a file held by the DAW.
std::string move_sentence(std::string_view stored, const fs::path& from, const fs::path& to,
                          std::error_code ec) {
  for (const fs::path& dir : {from.parent_path(), to.parent_path()}) {
    if (ec == std::errc::read_only_file_system ||
        (platform::is_retryable_rename_error(ec) && !platform::can_change_folder(dir))) {
      return "Couldn't write " + std::string(stored) + " because " +
             platform::failure_in_words(platform::os_error_text(ec), dir) +
             ". Make the folder writable and try again; nothing in your project was changed.";
    }
  }
  if (platform::is_retryable_rename_error(ec)) {
    return std::string(stored) +
           " is in use by another program (is the project open in your DAW?). Close it there and "
           "try again; nothing in your project was changed.";
  }
  return "Couldn't move " + std::string(stored) + " (" + platform::os_error_text(ec) +
         "). Nothing in your project was changed.";
}

bool exists_here(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

std::string without_trailing_try_again(std::string text) {
  static constexpr std::string_view kTryAgain = " Try again.";
  while (text.ends_with(kTryAgain)) text.resize(text.size() - kTryAgain.size());
  return text;
}

std::vector<std::string> components(std::string_view stored) {
  std::vector<std::string> out;
  for (std::size_t start = 0;;) {
    std::size_t slash = stored.find('/', start);
    out.emplace_back(stored.substr(start, slash - start));
    if (slash == std::string_view::npos) return out;
    start = slash + 1;
  }
}

// Tells a failure of the place that serves a file from one of the disk it is copied onto.
class WatchedReader final : public backend::ByteReader {
 public:
  explicit WatchedReader(backend::ByteReader& inner) : inner_(inner) {}
  Result<std::size_t> read(std::span<char> buffer) override {
    auto n = inner_.read(buffer);
    if (!n || *n == 0) finished = true;
    return n;
  }
  bool finished = false;  // the reader failed or gave everything it had

 private:
  backend::ByteReader& inner_;
};

// One write of a save into a folder, with what it has changed so far so it can be undone.
class Materialize {
 public:
  Materialize(backend::Backend& backend, const fs::path& folder, const ProgressSink& progress,
              const FoundFiles& found)
      : found_(found),
        backend_(backend),
        progress_(progress),
        folder_(folder),
        incoming_(incoming_folder(folder)),
        outgoing_(outgoing_folder(folder)) {}

  Result<FolderWrite> run(const std::vector<records::FileEntry>& files, const WriteLabel& label,
                          const std::vector<records::FileEntry>* listed) {
    std::optional<Result<std::vector<records::FileEntry>>> scanned;
    if (!listed) {
      scanned.emplace(scan_project(folder_));
      if (!*scanned) return scanned->failure();
      listed = &**scanned;
    }
    plan(*listed, files);
    if (Status valid = validate(); !valid) return valid.failure();
    if (Status same = check_as_found(*listed); !same) return same.failure();
    stamp_what_moves();
    if (Status left = check_no_leftover(); !left) return left.failure();

    // The lock is held from the start, so that nobody clears the staging folders away while
    // the files are fetched into them.
    auto lock = prepare_incoming();
    if (!lock) return lock.failure();
    if (Status fetched = fetch(); !fetched) return fetched.failure();

    files::remove_tree_quietly(outgoing_);
    std::error_code ec;
    fs::create_directories(outgoing_, ec);
    if (ec) {
      files::remove_tree_quietly(incoming_);
      return fail(staging_sentence(ec));
    }
    FolderWrite write(folder_, journal_of(label), std::move(*lock));
    if (Status noted = write.save_journal(); !noted) {
      write.clear_up();
      return fail(staging_sentence(noted.error()));
    }
    if (Status aside = move_aside(write); !aside) return undo(write, aside.error());
    write.remove_emptied_folders();
    if (Status placed = place(write); !placed) return undo(write, placed.error());
    return write;
  }

 private:
  void plan(const std::vector<records::FileEntry>& listing,
            const std::vector<records::FileEntry>& files) {
    std::map<std::string_view, std::string_view> on_disk;
    for (const auto& file : listing) on_disk.emplace(file.path, file.hash);
    std::set<std::string_view> wanted;
    for (const auto& file : files) {
      wanted.insert(file.path);
      auto it = on_disk.find(file.path);
      if (it == on_disk.end() || it->second != file.hash) to_fetch_.push_back(file);
    }
    for (const auto& file : listing) {
      if (!wanted.count(file.path)) extras_.push_back(file.path);
    }
  }

  // What the write replaces or removes must still be what the caller found there: a save made
  // in the DAW since would otherwise be lost.
  Status check_as_found(const std::vector<records::FileEntry>& listing) const {
    if (!found_.was) return {};
    std::map<std::string_view, std::string_view> was;
    for (const auto& file : *found_.was) was.emplace(file.path, file.hash);
    std::set<std::string_view> moved(extras_.begin(), extras_.end());
    for (const auto& file : to_fetch_) moved.insert(file.path);
    for (const auto& file : listing) {
      if (!moved.count(file.path)) continue;
      auto it = was.find(file.path);
      if (it == was.end() || it->second != file.hash) return fail(changed_sentence(file.path));
    }
    return {};
  }

  // The stamp of every file the write will move aside, so that one saved over while the files
  // are fetched is told from the one that was listed.
  void stamp_what_moves() {
    auto stamp = [&](const std::string& path) {
      const fs::path place = folder_ / fs::path(path);
      // A link is moved as a link; what it points to is no file of this folder's.
      std::error_code ec;
      if (fs::is_symlink(fs::symlink_status(place, ec))) return;
      if (auto now = platform::file_stamp(place)) stamps_.emplace(path, *now);
    };
    for (const std::string& path : extras_) stamp(path);
    for (const auto& file : to_fetch_) stamp(file.path);
  }

  std::string changed_sentence(std::string_view stored) const {
    return std::string(stored) + " changed while " + found_.doing +
           ", so Dovrel left your project as it was. Save in " + daw::folder_daw(folder_).name() +
           ", then try again.";
  }

  Status validate() const {
    for (const auto& file : to_fetch_) {
      auto target = check_save_path(folder_, file.path);
      if (!target) return target.failure();
      for (const std::string& component : components(file.path)) {
        if (!is_unusable_on_windows(component)) continue;
        return fail(file.path + " has a name Windows can't use (\"" + component +
                    "\"). Ask whoever added it to rename it and save again; nothing in your "
                    "project was changed.");
      }
    }
    return {};
  }

  // What an earlier write that was cut short moved aside may be all that is left of some files,
  // so it is never cleared away here.
  Status check_no_leftover() const {
    std::error_code ec;
    fs::file_status status = fs::symlink_status(outgoing_, ec);
    if (!fs::exists(status)) return {};
    if (fs::is_directory(status) && fs::is_empty(outgoing_, ec) && !ec) return {};
    return fail(leftover_sentence(outgoing_));
  }

  // Creates the incoming folder, locks it and clears what an interrupted earlier write left.
  Result<platform::FolderLock> prepare_incoming() {
    std::error_code ec;
    fs::create_directories(incoming_, ec);
    if (ec) return fail(staging_sentence(ec));
    auto lock = platform::lock_folder(incoming_);
    if (!lock) {
      files::remove_tree_quietly(incoming_);
      return fail(staging_sentence(lock.error()));
    }
    std::vector<fs::path> left;
    for (fs::directory_iterator it(incoming_, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().filename() != ".lock") left.push_back(it->path());
    }
    for (const fs::path& path : left) files::remove_tree_quietly(path);
    return lock;
  }

  std::string staging_sentence(std::string_view error_text) const {
    return "Dovrel couldn't get your project folder ready for the version because " +
           platform::failure_in_words(error_text, folder_) +
           "; nothing in your project was changed.";
  }
  std::string staging_sentence(std::error_code ec) const {
    return staging_sentence(platform::os_error_text(ec));
  }

  // Every move the write will make, in order: the files the version lacks, then whatever stands
  // where a fetched file goes, then the fetched files themselves. The folders it will make are
  // those on the way to a fetched file that aren't real folders now.
  WriteJournal journal_of(const WriteLabel& label) const {
    WriteJournal journal;
    journal.save = label.save;
    journal.message = label.message;
    std::size_t aside = 0;
    auto move_if_there = [&](const std::string& path, bool extra) {
      if (!exists_here(folder_ / fs::path(path))) return;
      journal.steps.push_back({path, std::to_string(aside++), true, extra});
    };
    for (const std::string& path : extras_) move_if_there(path, true);
    for (const auto& file : to_fetch_) move_if_there(file.path, false);
    std::set<std::string> made;
    for (std::size_t j = 0; j < to_fetch_.size(); ++j) {
      journal.steps.push_back({to_fetch_[j].path, std::to_string(j), false, false});
      std::vector<std::string> parts = components(to_fetch_[j].path);
      std::string dir;
      for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        dir += (i ? "/" : "") + parts[i];
        std::error_code ec;
        if (fs::is_directory(fs::symlink_status(folder_ / fs::path(dir), ec))) continue;
        if (made.insert(dir).second) journal.folders.push_back(dir);
      }
    }
    next_aside_ = aside;
    return journal;
  }

  // Fetches every file into the incoming folder, checking each against its hash on the way.
  // A place that serves files on several threads at once is read so; the outcome is the one a
  // single pass in list order would have: the first file that fails is the one reported.
  Status fetch() {
    CopyCounts counts{.files = to_fetch_.size()};
    for (const auto& file : to_fetch_) counts.bytes += file.size;
    progress_(counts);

    std::vector<std::optional<std::string>> failures(to_fetch_.size());
    std::mutex counting;
    std::size_t threads = transfer_threads(backend_, to_fetch_.size(), counts.bytes);
    run_in_parallel(to_fetch_.size(), threads, [&](std::size_t i) {
      const records::FileEntry& file = to_fetch_[i];
      if (Status copied = fetch_one(file, incoming_ / std::to_string(i)); !copied) {
        // Files before this one were all taken already and still finish.
        failures[i] = copied.error();
        return false;
      }
      std::lock_guard lock(counting);
      ++counts.files_done;
      counts.bytes_done += file.size;
      progress_(counts);
      return true;
    });

    for (std::size_t i = 0; i < failures.size(); ++i) {
      if (!failures[i]) continue;
      files::remove_tree_quietly(incoming_);
      return fail(*failures[i]);
    }
    return {};
  }

  Status fetch_one(const records::FileEntry& file, const fs::path& target) {
    auto reader = backend_.open_file(file.hash);
    if (!reader) return fail(fetch_sentence(file.path, reader.error()));
    WatchedReader watched(**reader);
    Status copied = copy_verified(watched, target, file.hash);
    if (copied) return {};
    // The reader was still giving bytes: writing them here failed, not the place.
    if (!watched.finished) {
      return fail("Dovrel couldn't copy " + file.path + " into your project folder because " +
                  platform::failure_in_words(copied.error(), folder_) +
                  "; nothing in your project was changed.");
    }
    return fail(fetch_sentence(file.path, copied.error()));
  }

  std::string fetch_sentence(const std::string& path, const std::string& failure) const {
    if (backend_.capabilities().hosted) {
      return "Couldn't get " + path + " from Dovrel Sync: " + without_trailing_try_again(failure) +
             " Nothing in your project was changed.";
    }
    return path + " in the shared folder is damaged or not complete yet (" + failure +
           "). Nothing in your project was changed; try again once the shared folder has "
           "finished syncing.";
  }

  Status rename(std::string_view stored, const fs::path& from, const fs::path& to) {
    std::error_code ec;
    files::rename_with_retry(from, to, ec);
    if (ec) return fail(move_sentence(stored, from, to, ec));
    return {};
  }

  // Moves whatever stands at each planned place aside, whether file, folder or link: a rename
  // never follows a link, and what is moved aside can always be put back.
  Status move_aside(FolderWrite& write) {
    for (const WriteStep& step : write.journal().steps) {
      if (!step.aside) break;
      if (!exists_here(write.place(step))) continue;
      auto stamped = stamps_.find(step.place);
      // The rename gives the file a change time of its own, so the whole stamp (which tells a
      // file rewritten in place with its size and time set back) is compared just before it.
      if (stamped != stamps_.end()) {
        auto now = platform::file_stamp(write.place(step));
        if (now && !(*now == stamped->second)) return fail(changed_sentence(step.place));
      }
      if (Status s = rename(step.place, write.place(step), write.staged(step)); !s) return s;
      // Checked on what the rename took away, so no save can come in between.
      if (stamped == stamps_.end()) continue;
      auto moved = platform::file_stamp(write.staged(step));
      if (!moved || !moved->same_file_as(stamped->second)) {
        return fail(changed_sentence(step.place));
      }
    }
    return {};
  }

  // Creates the missing folders above target; a file standing where one of them goes is named.
  Status make_parent_folders(const std::string& stored, const fs::path& target) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (!ec) return {};
    std::vector<std::string> parts = components(stored);
    std::string dir;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
      dir += (i ? "/" : "") + parts[i];
      std::error_code kind;
      fs::file_status status = fs::symlink_status(folder_ / fs::path(dir), kind);
      if (fs::exists(status) && !fs::is_directory(status)) {
        return fail(stored + " can't go into your project folder because " + dir +
                    " there is a file, not a folder; nothing in your project was changed.");
      }
    }
    return fail("Dovrel couldn't make the folder for " + stored + " because " +
                platform::failure_in_words(platform::os_error_text(ec), target.parent_path()) +
                "; nothing in your project was changed.");
  }

  Status place(FolderWrite& write) {
    for (std::size_t i = 0; i < write.journal().steps.size(); ++i) {
      if (write.journal().steps[i].aside) continue;
      const std::string stored = write.journal().steps[i].place;
      auto target = check_save_path(folder_, stored);
      if (!target) return target.failure();
      // Anything that appeared there since makes room the same way, noted first.
      if (exists_here(*target)) {
        WriteStep aside{stored, std::to_string(next_aside_++), true, false};
        if (Status noted = write.insert_step(i, aside); !noted) return noted;
        if (Status s = rename(stored, *target, write.staged(aside)); !s) return s;
        ++i;
      }
      if (Status s = make_parent_folders(stored, *target); !s) return s;
      const WriteStep& step = write.journal().steps[i];
      if (Status s = rename(stored, write.staged(step), *target); !s) return s;
    }
    return {};
  }

  // Puts the folder back as it was and clears the staging folders; the failure's text comes
  // back unless something couldn't be put back, which the user must then hear about.
  Result<FolderWrite> undo(FolderWrite& write, const std::string& failure) {
    if (write.roll_back()) {
      write.discard();
      return fail(failure);
    }
    return fail("Dovrel couldn't finish writing the version (" + failure +
                ") and couldn't put every file back; the rest are in " + outgoing_.string() + ".");
  }

  const FoundFiles found_;
  std::map<std::string, platform::FileStamp> stamps_;  // by stored path
  backend::Backend& backend_;
  const ProgressSink& progress_;
  const fs::path folder_;
  const fs::path incoming_;
  const fs::path outgoing_;
  std::vector<records::FileEntry> to_fetch_;  // in the save's order
  std::vector<std::string> extras_;           // in the listing's order
  mutable std::size_t next_aside_ = 0;
};

}  // namespace

Result<FolderWrite> write_version_files(backend::Backend& backend, const fs::path& folder,
                                        const std::vector<records::FileEntry>& files,
                                        const WriteLabel& label, const ProgressSink& progress,
                                        const std::vector<records::FileEntry>* listing) {
  return Materialize(backend, folder, progress, FoundFiles{}).run(files, label, listing);
}

Status materialize_save_over(backend::Backend& backend, const std::filesystem::path& folder,
                             const std::vector<records::FileEntry>& files,
                             const FoundFiles& found) {
  auto written = Materialize(backend, folder, copy_down_progress(), found).run(files, {}, nullptr);
  if (!written) return written.failure();
  written->finish();
  return {};
}

Status materialize_save(backend::Backend& backend, const std::filesystem::path& folder,
                        const std::vector<records::FileEntry>& files,
                        const ProgressSink& progress) {
  auto written = write_version_files(backend, folder, files, {}, progress);
  if (!written) return written.failure();
  written->finish();
  return {};
}

}  // namespace dovrel::store
