// What the history reader learnt of each save record, kept while the record stays the same file:
// a record is never changed once written, and one changed or replaced behind our back is another
// file (another identity, size or time), which is then read again. Kept in this process and in
// one small file per place in the configuration folder, so that a command reads and checks only
// the records it hasn't seen. Internal to the store module.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/backend.h"
#include "platform/platform.h"
#include "records/save.h"
#include "store/store.h"

namespace dovrel::store {

// A record's file as it is now, without reading it: which file it is, its size and its times. A
// record written anew, replaced, touched or rewritten in place has another stamp.
using RecordStamp = platform::FileStamp;

// The save records of a place whose records are files of this computer (the shared folder).
class RecordFiles {
 public:
  // None for a place that keeps its records elsewhere.
  static std::optional<RecordFiles> of(backend::Backend& backend);
  // The text that names the records' folder, under which what is known of them is kept.
  const std::string& key() const { return key_; }
  // None when the record's file can't be examined, or is a link (whose target may change without
  // the link changing): such a record is read every time. Examined in the folder as it was
  // opened.
  std::optional<RecordStamp> stamp(const std::string& name) const;
  // Whether the folder's path names the folder that was opened, so that the stamps taken are
  // those of the records read by their paths.
  bool still_there() const;
  // The folder is there but couldn't be opened (this user may not list it), so its records are
  // unknown rather than none.
  bool unlisted() const { return unlisted_; }

 private:
  std::filesystem::path folder_;
  std::string key_;
  std::optional<platform::OpenFolder> open_;
  std::optional<platform::FileIdentity> identity_;
  bool unlisted_ = false;
};

// The contents a save's files name, row by row, kept as the rows that differ from those of
// another save: consecutive versions mostly name the same contents at the same rows, so 500
// versions of 2,000 files cost their changes rather than a million rows.
struct KnownContents {
  // Row `row` names the content whose hash is the `length` digits at `at` in `digits`.
  struct Change {
    std::uint32_t row = 0;
    std::uint32_t at = 0;
    std::uint32_t length = 0;
    std::uint64_t size = 0;
  };
  // Longest run of bases below one save's contents; a longer one starts again from none.
  static constexpr std::size_t kMaxDepth = 1000;

  std::shared_ptr<const KnownContents> base;  // none: every row is a change
  std::size_t depth = 0;                      // bases below this one
  std::size_t rows = 0;
  // Ascending rows: every row that differs from the base's, and every row past its last.
  std::vector<Change> changes;
  std::string digits;

  std::string_view hash(const Change& change) const {
    return {digits.data() + change.at, change.length};
  }
  void add(std::uint32_t row, std::string_view hash, std::uint64_t size) {
    changes.push_back({row, std::uint32_t(digits.size()), std::uint32_t(hash.size()), size});
    digits.append(hash);
  }
};

// The contents of many saves, each (hash, size) once, by place.
class ContentIndex {
 public:
  std::size_t size() const { return keys_.size(); }
  std::string_view hash(std::size_t k) const {
    return {hashes_.data() + keys_[k].at, keys_[k].length};
  }
  std::uint64_t bytes(std::size_t k) const { return keys_[k].size; }
  // The content's place, added when it is new.
  std::uint32_t place_of(std::string_view hash, std::uint64_t size);
  // Room for this many contents, so that they are indexed without growing.
  void reserve(std::size_t contents);

 private:
  // A content: its hash's digits at `at` in hashes_, and its size.
  struct Key {
    std::uint32_t at = 0;
    std::uint32_t length = 0;
    std::uint64_t size = 0;
  };
  static std::size_t slot_hash(std::string_view hash, std::uint64_t size);
  void rehash(std::size_t capacity);

  std::vector<Key> keys_;
  std::string hashes_;
  std::vector<std::uint32_t> slots_;  // a content's place plus one; 0: free
};

// The rows of one save's contents after another's, as places in an index: moving from the
// contents replayed last to those of a save that follows them costs the changes between the two.
class ContentReplay {
 public:
  static constexpr std::uint32_t kNone = 0xffffffff;
  // Makes the rows those of `contents`, indexing each change's content in `index` and calling
  // changed(before, after) for every row that changes (kNone for a row added or dropped).
  template <class Changed>
  void move_to(const KnownContents& contents, ContentIndex& index, Changed changed) {
    std::vector<const KnownContents*> path;
    const KnownContents* at = &contents;
    for (; at && at != at_; at = at->base.get()) path.push_back(at);
    if (at != at_ || !at) {
      for (std::uint32_t place : rows_) changed(place, kNone);
      rows_.clear();
    }
    for (auto it = path.rbegin(); it != path.rend(); ++it) apply(**it, index, changed);
    at_ = &contents;
  }
  const std::vector<std::uint32_t>& rows() const { return rows_; }

 private:
  template <class Changed>
  void apply(const KnownContents& contents, ContentIndex& index, Changed& changed) {
    while (rows_.size() > contents.rows) {
      changed(rows_.back(), kNone);
      rows_.pop_back();
    }
    for (const KnownContents::Change& c : contents.changes) {
      const std::uint32_t place = index.place_of(contents.hash(c), c.size);
      if (c.row < rows_.size()) {
        changed(rows_[c.row], place);
        rows_[c.row] = place;
      } else {
        rows_.push_back(place);
        changed(kNone, place);
      }
    }
  }

  const KnownContents* at_ = nullptr;  // whose rows these are; none: no save's yet
  std::vector<std::uint32_t> rows_;
};

// One record as the reader found it while its file had this stamp.
struct KnownOutline {
  RecordStamp stamp;
  // The record read as a save and passed every check; otherwise it counts as damaged.
  bool good = false;
  records::Save save;   // the outline, when good: files and set summaries left empty
  OutlineFacts facts;   // when good; `waiting` is never kept, the place's files change
  bool tracks = false;  // facts.tracks were kept
  std::shared_ptr<const KnownContents> contents;  // when good and they were kept
};

// The records of one place by name.
using KnownOutlines = std::map<std::string, std::shared_ptr<const KnownOutline>>;

// What is known of the records of the place that key names: this process's, or else what its
// file holds when that reads whole and passes its checks (nothing when it doesn't). The saves'
// contents are kept in a file of their own beside it, read only when `with_contents` asks for
// them (and then given to the records whose stamps and files they fit).
std::shared_ptr<const KnownOutlines> known_outlines(const std::string& key, bool with_contents);
// Keeps these as what is known of the place, in this process and in its file, and, when they
// came with the contents, those in theirs; a failure to write a file only costs time later.
void keep_outlines(const std::string& key, std::shared_ptr<const KnownOutlines> known,
                   bool with_contents);
// Forgets what this process knows of every place, so that the next reader goes to the files.
void forget_known_outlines();

// The file that holds what is known of the place.
std::filesystem::path outline_cache_path(const std::string& key);
// The file beside it that holds the contents of the place's saves.
std::filesystem::path contents_cache_path(const std::string& key);

}  // namespace dovrel::store
