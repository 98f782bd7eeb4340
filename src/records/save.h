// One saved version of a project (record kind "saves", pretty layout) and what a merge brought in.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/file_entry.h"
#include "records/record.h"
#include "records/set_summary.h"

namespace dovrel::records {

// What a save made by a merge of lines brought in.
struct Merge {
  std::string from;  // the save whose work came in
  // Set path -> the track ids that the three-way merge of that set reported.
  std::map<std::string, std::map<std::string, std::string>> ids;
  // Set path -> the tracks the merge left out of that set.
  std::map<std::string, std::vector<std::string>> left;

  bool operator==(const Merge&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = Merge;
    return record<R>("Merge", field("from", &R::from), field("ids", &R::ids).defaulted(),
                     field("left", &R::left).defaulted().left_out_when_empty());
  }
};

struct Save {
  std::string id;  // also the record's name; ids sort by time
  std::optional<std::string> parent;
  std::string branch;
  std::string user;
  std::string machine;
  std::string time;  // RFC 3339 with the local offset
  std::string message;
  std::vector<FileEntry> files;
  std::map<std::string, SetSummary> sets;  // set path -> summary
  std::vector<std::string> changes;        // change lines against the parent
  std::vector<std::string> set_aside;      // ids of saves this one sets aside
  bool safety = false;
  std::string install;
  std::optional<Merge> merge;

  bool operator==(const Save&) const = default;

  template <class = void>
  static constexpr auto describe() {
    using R = Save;
    // `parent` may be absent from the object but holds its place (as null) in the array form;
    // the four keys after `changes` may be missing from both forms.
    return record<R>(
        "Save", field("id", &R::id), field("parent", &R::parent), field("branch", &R::branch),
        field("user", &R::user), field("machine", &R::machine), field("time", &R::time),
        field("message", &R::message), field("files", &R::files), field("sets", &R::sets),
        field("changes", &R::changes), field("set_aside", &R::set_aside).defaulted(),
        field("safety", &R::safety).defaulted(),
        field("install", &R::install).defaulted().left_out_when_empty(),
        field("merge", &R::merge).defaulted().left_out_when_empty());
  }
};

// Compiled once, in save.cpp.
DOVREL_EXTERN_RECORD(Save);

// from_json_bytes of a Save that fails once more than max_entries list elements and map members
// have been read: stored saves come from other computers.
Result<Save, JsonError> save_from_bytes_within(std::string_view bytes, std::size_t max_entries);

}  // namespace dovrel::records
