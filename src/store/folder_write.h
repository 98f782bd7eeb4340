// The renames of one write of a version into a project folder, noted in a journal inside the
// staging folder before the first of them, so that a write the process didn't live to finish can
// be completed or undone by the next command; internal to the store module.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/backend.h"
#include "base/result.h"
#include "platform/platform.h"
#include "records/file_entry.h"
#include "records/record.h"
#include "store/versions.h"

namespace dovrel::store {

// One rename: a file moved out of the way into the outgoing folder, or a fetched file moved from
// the incoming folder to its place. Which of them has happened shows in the staging folder: an
// aside is done once its staged file exists, a placing once its staged file is gone.
struct WriteStep {
  std::string place;   // stored path in the project folder
  std::string staged;  // the file's name in its staging folder
  bool aside = false;  // moved into the outgoing folder; else placed from the incoming one
  bool extra = false;  // moved aside because the version lacks it, so its emptied folders go

  template <class = void>
  static constexpr auto describe() {
    using R = WriteStep;
    return records::record<R>("WriteStep", records::field("place", &R::place),
                              records::field("staged", &R::staged),
                              records::field("aside", &R::aside).defaulted(),
                              records::field("extra", &R::extra).defaulted());
  }
};

struct WriteJournal {
  std::string save;                  // the version written; empty when none was named
  std::string message;               // its message, for the sentence that settles it
  std::vector<std::string> folders;  // folders the write makes, outermost first
  std::vector<WriteStep> steps;      // in the order they are done

  template <class = void>
  static constexpr auto describe() {
    using R = WriteJournal;
    return records::record<R>(
        "WriteJournal", records::field("save", &R::save), records::field("message", &R::message),
        records::field("folders", &R::folders), records::field("steps", &R::steps));
  }
};

// Which version a write puts into the folder, so that a write cut short can be told apart from
// one whose version the settings already name.
struct WriteLabel {
  std::string save;
  std::string message;
};

// The journal of a write under way, in the incoming folder; renamed to kFinished once the version
// is in place, when only clearing up is left.
inline constexpr std::string_view kJournal = "journal.json";
inline constexpr std::string_view kFinished = "finished.json";

std::filesystem::path incoming_folder(const std::filesystem::path& folder);
std::filesystem::path outgoing_folder(const std::filesystem::path& folder);

// One write under way: while it lives it holds the lock of the incoming folder, so that nobody
// settles it in the meantime. Left alone (the process ends first), the next command settles it.
class FolderWrite {
 public:
  FolderWrite(std::filesystem::path folder, WriteJournal journal, platform::FolderLock lock);

  const std::filesystem::path& folder() const { return folder_; }
  const WriteJournal& journal() const { return journal_; }
  std::filesystem::path staged(const WriteStep& step) const;
  std::filesystem::path place(const WriteStep& step) const;
  bool is_done(const WriteStep& step) const;

  // Replaces the journal (through a synced temporary file); nothing may be renamed before the
  // first one is written.
  Status save_journal();
  // An aside found only while placing, noted before it happens; the journal is saved.
  Status insert_step(std::size_t at, WriteStep step);

  // The steps not done yet, in order; a failure leaves the steps done so far.
  Status roll_forward();
  // Undoes every step done, last first; false when a file couldn't be put back, which then stays
  // in the outgoing folder with the journal, for a later try.
  bool roll_back();
  // Once the whole version is in place and recorded: what it replaced goes, then the journal.
  void finish();
  // Once everything is back: the journal goes first, then the staging folders.
  void discard();
  // Removes both staging folders with what they hold.
  void clear_up();

  // Folders that held only files the version lacks are removed, when empty.
  void remove_emptied_folders() const;

 private:
  std::filesystem::path folder_;
  WriteJournal journal_;
  platform::FolderLock lock_;
};

// Puts the files into the folder as materialize_save does, but keeps what they replaced aside
// until the write is finished or rolled back, so that the caller can still undo it when what
// follows the write fails. A caller that has just scanned the folder passes that listing, so the
// folder is not listed again.
Result<FolderWrite> write_version_files(backend::Backend& backend,
                                        const std::filesystem::path& folder,
                                        const std::vector<records::FileEntry>& files,
                                        const WriteLabel& label, const ProgressSink& progress,
                                        const std::vector<records::FileEntry>* listing = nullptr);

// The sentence for files moved aside by a write that didn't finish and that no journal explains.
std::string leftover_sentence(const std::filesystem::path& outgoing);

}  // namespace dovrel::store
