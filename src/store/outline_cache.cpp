#include "store/outline_cache.h"

#include <mutex>
#include <utility>
#include <vector>

#include "base/sha256.h"
#include "files/files.h"
#include "platform/platform.h"
#include "records/json.h"
#include "records/save_outline.h"

namespace dovrel::store {
namespace {

namespace fs = std::filesystem;

// Changed whenever what a record reads as, or the checks it must pass, change: a file written by
// another version of the program is then not believed.
constexpr std::uint64_t kFormat = 2;
constexpr std::string_view kMagic = "dovrel-outlines";
// A file larger than this, or holding more entries, is not this program's.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t(256) << 20;
constexpr std::size_t kMaxFileEntries = 50'000'000;

// A track as the file holds it.
struct TrackRow {
  std::string id;
  std::string name;
  std::string kind;
  std::vector<std::string> clips;

  template <class = void>
  static constexpr auto describe() {
    using R = TrackRow;
    return records::record<R>("TrackRow", records::field("id", &R::id),
                              records::field("name", &R::name), records::field("kind", &R::kind),
                              records::field("clips", &R::clips));
  }
};
using TrackRows = std::map<std::string, std::vector<TrackRow>>;

TrackRows rows_of(const records::SetTracks& sets) {
  TrackRows out;
  for (const auto& [path, tracks] : sets) {
    auto& rows = out[path];
    for (const auto& t : tracks) rows.push_back({t.id, t.name, t.kind, t.clips});
  }
  return out;
}

records::SetTracks tracks_of(TrackRows&& sets) {
  records::SetTracks out;
  for (auto& [path, rows] : sets) {
    auto& tracks = out[path];
    for (auto& r : rows) {
      tracks.push_back({std::move(r.id), std::move(r.name), std::move(r.kind), std::move(r.clips)});
    }
  }
  return out;
}

// One record as the file holds it.
struct Row {
  std::string name;
  std::vector<std::uint64_t> stamp;  // device, number, size, modified
  bool good = false;
  std::optional<records::Save> save;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  records::SetCounts counts;
  std::optional<TrackRows> tracks;
  std::optional<std::uint64_t> distinct_bytes;

  template <class = void>
  static constexpr auto describe() {
    using R = Row;
    return records::record<R>(
        "Row", records::field("name", &R::name), records::field("stamp", &R::stamp),
        records::field("good", &R::good), records::field("save", &R::save),
        records::field("files", &R::files), records::field("bytes", &R::bytes),
        records::field("counts", &R::counts), records::field("tracks", &R::tracks),
        records::field("distinct_bytes", &R::distinct_bytes));
  }
};

struct CacheFile {
  std::uint64_t format = 0;
  std::string place;
  std::vector<Row> records;

  template <class = void>
  static constexpr auto describe() {
    using R = CacheFile;
    return records::record<R>("CacheFile", records::field("format", &R::format),
                              records::field("place", &R::place),
                              records::field("records", &R::records));
  }
};

std::string digest_of(std::string_view bytes) {
  Sha256 sha;
  sha.update(bytes);
  return sha.hex_digest();
}

Row row_of(const std::string& name, const KnownOutline& known) {
  const RecordStamp& s = known.stamp;
  Row row;
  row.name = name;
  row.stamp = {s.device, s.number, s.size, s.modified_ns};
  row.good = known.good;
  if (!known.good) return row;
  row.save = known.save;
  row.files = known.facts.files;
  row.bytes = known.facts.bytes;
  row.counts = known.facts.counts;
  if (known.tracks) row.tracks = rows_of(known.facts.tracks);
  row.distinct_bytes = known.facts.distinct_bytes;
  return row;
}

// The record a row holds, when it holds one this program could have written: an outline that
// passes the checks every save passes, under its own id, with nothing but its outline.
std::optional<KnownOutline> outline_of(Row&& row) {
  if (row.stamp.size() != 4 || !is_valid_save_id(row.name)) return std::nullopt;
  KnownOutline known;
  known.stamp = {row.stamp[0], row.stamp[1], row.stamp[2], row.stamp[3]};
  known.good = row.good;
  if (!row.good) {
    if (row.save || row.tracks || row.distinct_bytes) return std::nullopt;
    return known;
  }
  if (!row.save || row.save->id != row.name || !row.save->files.empty() ||
      !row.save->sets.empty() || !is_valid_save(*row.save)) {
    return std::nullopt;
  }
  known.save = std::move(*row.save);
  known.facts.files = row.files;
  known.facts.bytes = row.bytes;
  known.facts.counts = std::move(row.counts);
  known.tracks = row.tracks.has_value();
  if (row.tracks) known.facts.tracks = tracks_of(std::move(*row.tracks));
  known.facts.distinct_bytes = row.distinct_bytes;
  return known;
}

// What the file says of the place, when it reads whole: its first line names the format and the
// digest of what follows it.
std::optional<KnownOutlines> read_cache_file(const std::string& key) {
  auto read = platform::read_file_up_to(outline_cache_path(key), kMaxFileBytes);
  if (!read || !*read) return std::nullopt;
  std::string_view bytes = **read;
  const std::size_t line_end = bytes.find('\n');
  if (line_end == std::string_view::npos) return std::nullopt;
  const std::string_view body = bytes.substr(line_end + 1);
  if (bytes.substr(0, line_end) != std::string(kMagic) + " " + digest_of(body)) return std::nullopt;
  auto file = records::detail::read_text<CacheFile>(body, true, kMaxFileEntries);
  if (!file || file->format != kFormat || file->place != key) return std::nullopt;
  KnownOutlines known;
  for (Row& row : file->records) {
    std::string name = row.name;
    auto outline = outline_of(std::move(row));
    if (!outline) return std::nullopt;
    if (!known.emplace(std::move(name), std::make_shared<const KnownOutline>(std::move(*outline)))
             .second) {
      return std::nullopt;
    }
  }
  return known;
}

void write_cache_file(const std::string& key, const KnownOutlines& known) {
  CacheFile file;
  file.format = kFormat;
  file.place = key;
  file.records.reserve(known.size());
  for (const auto& [name, outline] : known) file.records.push_back(row_of(name, *outline));
  auto body = records::to_compact_json(file, known.size() * 512);
  if (!body) return;
  std::error_code ignored;
  fs::create_directories(outline_cache_path(key).parent_path(), ignored);
  (void)files::write_file_atomic(outline_cache_path(key),
                                 std::string(kMagic) + " " + digest_of(*body) + "\n" + *body);
}

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<const KnownOutlines>> places;
};
Registry& registry() {
  static Registry* places = new Registry;  // used until the process ends
  return *places;
}

}  // namespace

std::optional<RecordFiles> RecordFiles::of(backend::Backend& backend) {
  // Only the shared folder's records are files of this computer.
  auto* folder = dynamic_cast<backend::FolderBackend*>(&backend);
  if (!folder) return std::nullopt;
  auto any = folder->record_path("saves", "x");
  if (!any) return std::nullopt;
  RecordFiles files;
  files.folder_ = any->parent_path();
  files.key_ = files.folder_.string();
  return files;
}

std::optional<RecordStamp> RecordFiles::stamp(std::string_view name) const {
  const fs::path path = folder_ / (std::string(name) + ".json");
  auto entry = platform::examine_path(path);
  if (!entry || entry->kind != platform::EntryKind::File) return std::nullopt;
  auto identity = platform::file_identity(path);
  if (!identity) return std::nullopt;
  return RecordStamp{identity->device, identity->number, entry->size, entry->modified_ns};
}

fs::path outline_cache_path(const std::string& key) {
  return config_dir() / "outlines" / (digest_of(key).substr(0, 32) + ".cache");
}

std::shared_ptr<const KnownOutlines> known_outlines(const std::string& key) {
  Registry& places = registry();
  {
    std::lock_guard lock(places.mutex);
    if (auto it = places.places.find(key); it != places.places.end()) return it->second;
  }
  auto read = read_cache_file(key);
  auto known = std::make_shared<const KnownOutlines>(read ? std::move(*read) : KnownOutlines{});
  std::lock_guard lock(places.mutex);
  return places.places.emplace(key, std::move(known)).first->second;
}

void keep_outlines(const std::string& key, std::shared_ptr<const KnownOutlines> known) {
  {
    std::lock_guard lock(registry().mutex);
    registry().places.insert_or_assign(key, known);
  }
  write_cache_file(key, *known);
}

void forget_known_outlines() {
  std::lock_guard lock(registry().mutex);
  registry().places.clear();
}

}  // namespace dovrel::store
