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

#include "backend/backend.h"
#include "records/save.h"
#include "store/store.h"

namespace dovrel::store {

// A record's file as it is now, without reading it: which file it is, its size and its time. A
// record written anew, replaced or touched has another stamp.
struct RecordStamp {
  std::uint64_t device = 0;
  std::uint64_t number = 0;
  std::uint64_t size = 0;
  std::uint64_t modified_ns = 0;
  bool operator==(const RecordStamp&) const = default;
};

// The save records of a place whose records are files of this computer (the shared folder).
class RecordFiles {
 public:
  // None for a place that keeps its records elsewhere.
  static std::optional<RecordFiles> of(backend::Backend& backend);
  // The text that names the records' folder, under which what is known of them is kept.
  const std::string& key() const { return key_; }
  // None when the record's file can't be examined, or is a link (whose target may change without
  // the link changing): such a record is read every time.
  std::optional<RecordStamp> stamp(std::string_view name) const;

 private:
  std::filesystem::path folder_;
  std::string key_;
};

// One record as the reader found it while its file had this stamp.
struct KnownOutline {
  RecordStamp stamp;
  // The record read as a save and passed every check; otherwise it counts as damaged.
  bool good = false;
  records::Save save;   // the outline, when good: files and set summaries left empty
  OutlineFacts facts;   // when good; `waiting` is never kept, the place's files change
  bool tracks = false;  // facts.tracks were kept
};

// The records of one place by name.
using KnownOutlines = std::map<std::string, std::shared_ptr<const KnownOutline>>;

// What is known of the records of the place that key names: this process's, or else what its
// file holds when that reads whole and passes its checks (nothing when it doesn't).
std::shared_ptr<const KnownOutlines> known_outlines(const std::string& key);
// Keeps these as what is known of the place, in this process and in its file; a failure to write
// the file only costs time later.
void keep_outlines(const std::string& key, std::shared_ptr<const KnownOutlines> known);
// Forgets what this process knows of every place, so that the next reader goes to the files.
void forget_known_outlines();

// The file that holds what is known of the place.
std::filesystem::path outline_cache_path(const std::string& key);

}  // namespace dovrel::store
