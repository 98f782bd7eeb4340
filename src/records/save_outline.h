// A save read for its shape only: the fields every command looks at in every save, while the
// file list and the set summaries, which make up nearly all of a record, are checked as they are
// read and kept only in the compact forms below. A record reads as an outline exactly when it
// reads as a Save; commands read the few saves they use whole.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/record.h"
#include "records/save.h"

namespace dovrel::records {

// The files of a save in one buffer: each row's path and hash are spans of `text`.
struct FileTable {
  struct Row {
    std::uint32_t path_at = 0;
    std::uint32_t path_size = 0;
    std::uint32_t hash_size = 0;  // the hash follows the path
    // The row's entry was written byte for byte as row i of the table numbered `follows`, so it
    // holds the same path, hash and size.
    bool repeated = false;
    std::uint64_t size = 0;
  };
  std::string text;
  std::vector<Row> rows;
  // Each reading of a file list has a number of its own (never 0), so that a check that kept its
  // answers for the rows of one table knows when a later table repeats them; 0: none.
  std::uint64_t serial = 0;
  std::uint64_t follows = 0;

  std::string_view path(const Row& row) const { return {text.data() + row.path_at, row.path_size}; }
  std::string_view hash(const Row& row) const {
    return {text.data() + row.path_at + row.path_size, row.hash_size};
  }
  // Empties the table, keeping its buffers for the next save.
  void clear() {
    text.clear();
    rows.clear();
    serial = 0;
    follows = 0;
  }
};

// Set path -> (tracks other than the main track, plug-in uses): what a version row shows.
using SetCounts = std::map<std::string, std::pair<std::uint64_t, std::uint64_t>>;

// What the story of a project reads of a track: who it is and the keys of its clips.
struct TrackOutline {
  std::string id;
  std::string name;
  std::string kind;
  std::vector<std::string> clips;  // in key order, each once

  bool operator==(const TrackOutline&) const = default;
};
// Set path -> its tracks in the set's order.
using SetTracks = std::map<std::string, std::vector<TrackOutline>>;

// The counts as the outline's "sets" field, read from the map of set summaries; the tracks too
// when the reader is asked to keep them.
struct SetTally {
  SetCounts counts;
  SetTracks tracks;
};

struct SaveOutline {
  std::string id;
  std::optional<std::string> parent;
  std::string branch;
  std::string user;
  std::string machine;
  std::string time;
  std::string message;
  FileTable files;
  SetTally sets;
  std::vector<std::string> changes;
  std::vector<std::string> set_aside;
  bool safety = false;
  std::string install;
  std::optional<Merge> merge;

  // The fields of Save, with the same keys and rules.
  template <class = void>
  static constexpr auto describe() {
    using R = SaveOutline;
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

// The bytes of a record the outline reader read on this thread, still as they were then, and the
// number of the file table it read from them (FileTable::serial).
struct ReadBefore {
  std::string_view bytes;
  std::uint64_t table = 0;
};

// Reads bytes (as from_json_bytes of a Save would, within max_entries list elements and map
// members) into outline, whose buffers are kept from the save read into it before; false when the
// bytes don't read as a Save. With keep_tracks, the tracks of every set are kept in sets.tracks.
// Given `before`, which the caller keeps unchanged until the read returns, file entries are
// compared with the bytes of the record read before in place, and the entries of this one are
// kept as places in `bytes` rather than copied, for a read that gives these bytes as its `before`.
bool read_save_outline(std::string_view bytes, std::size_t max_entries, SaveOutline& outline,
                       bool keep_tracks = false, const ReadBefore* before = nullptr);

// The tracks of a save's sets as the outline reader keeps them.
SetTracks set_tracks_of(const std::map<std::string, SetSummary>& sets);

// The outline's fields as a Save without files and set summaries.
Save save_of_outline(SaveOutline&& outline);

}  // namespace dovrel::records
