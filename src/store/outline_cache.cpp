#include "store/outline_cache.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "base/sha256.h"
#include "daw/daw.h"
#include "files/files.h"
#include "platform/platform.h"
#include "records/json.h"
#include "records/save_outline.h"

namespace dovrel::store {
namespace {

namespace fs = std::filesystem;

// Changed whenever what a record reads as, or the checks it must pass, change: a file written by
// another version of the program is then not believed.
constexpr std::uint64_t kFormat = 5;
constexpr std::string_view kMagic = "dovrel-outlines";
constexpr std::string_view kContentsMagic = "dovrel-contents";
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

// A save's contents as the contents file holds them: the rows that differ from the contents of
// the record before it in that file (with `follows`), else every row, each as its row, hash and
// size.
struct ContentsRow {
  bool follows = false;
  std::uint64_t rows = 0;
  std::vector<std::uint64_t> changed;
  std::vector<std::string> hashes;
  std::vector<std::uint64_t> sizes;

  template <class = void>
  static constexpr auto describe() {
    using R = ContentsRow;
    return records::record<R>(
        "ContentsRow", records::field("follows", &R::follows), records::field("rows", &R::rows),
        records::field("changed", &R::changed), records::field("hashes", &R::hashes),
        records::field("sizes", &R::sizes));
  }
};

// One record as the file holds it.
struct Row {
  std::string name;
  std::vector<std::uint64_t> stamp;  // see stamp_row
  bool good = false;
  std::optional<records::Save> save;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  records::SetCounts counts;
  std::optional<TrackRows> tracks;
  std::optional<std::uint64_t> distinct_bytes;
  std::string daw;

  template <class = void>
  static constexpr auto describe() {
    using R = Row;
    return records::record<R>(
        "Row", records::field("name", &R::name), records::field("stamp", &R::stamp),
        records::field("good", &R::good), records::field("save", &R::save),
        records::field("files", &R::files), records::field("bytes", &R::bytes),
        records::field("counts", &R::counts), records::field("tracks", &R::tracks),
        records::field("distinct_bytes", &R::distinct_bytes), records::field("daw", &R::daw));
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

// One record's contents as the contents file holds them, with the stamp of the file they are of.
struct ContentsEntry {
  std::string name;
  std::vector<std::uint64_t> stamp;  // see stamp_row
  ContentsRow contents;

  template <class = void>
  static constexpr auto describe() {
    using R = ContentsEntry;
    return records::record<R>("ContentsEntry", records::field("name", &R::name),
                              records::field("stamp", &R::stamp),
                              records::field("contents", &R::contents));
  }
};

struct ContentsFile {
  std::uint64_t format = 0;
  std::string place;
  std::vector<ContentsEntry> records;

  template <class = void>
  static constexpr auto describe() {
    using R = ContentsFile;
    return records::record<R>("ContentsFile", records::field("format", &R::format),
                              records::field("place", &R::place),
                              records::field("records", &R::records));
  }
};

std::string digest_of(std::string_view bytes) {
  Sha256 sha;
  sha.update(bytes);
  return sha.hex_digest();
}

// A stamp as the files hold it: device, number, size, modified, changed.
std::vector<std::uint64_t> stamp_row(const RecordStamp& s) {
  return {s.identity.device, s.identity.number, s.size, s.modified_ns, s.changed_ns};
}

std::optional<RecordStamp> stamp_of(const std::vector<std::uint64_t>& stamp) {
  if (stamp.size() != 5) return std::nullopt;
  return RecordStamp{{stamp[0], stamp[1]}, stamp[2], stamp[3], stamp[4]};
}

Row row_of(const std::string& name, const KnownOutline& known) {
  Row row;
  row.name = name;
  row.stamp = stamp_row(known.stamp);
  row.good = known.good;
  if (!known.good) return row;
  row.save = known.save;
  row.files = known.facts.files;
  row.bytes = known.facts.bytes;
  row.counts = known.facts.counts;
  if (known.tracks) row.tracks = rows_of(known.facts.tracks);
  row.distinct_bytes = known.facts.distinct_bytes;
  row.daw = known.facts.daw;
  return row;
}

// The contents of every record that has them, each as its changes from the record before it in
// the file, or whole once that run grows too long.
std::vector<ContentsEntry> contents_entries(const KnownOutlines& known) {
  std::vector<ContentsEntry> entries;
  ContentIndex index;
  ContentReplay replay;
  std::vector<std::uint32_t> before;  // the rows of the record written before
  std::size_t depth = 0;
  bool follows = false;
  for (const auto& [name, outline] : known) {
    if (!outline->good || !outline->contents) continue;
    replay.move_to(*outline->contents, index, [](std::uint32_t, std::uint32_t) {});
    const std::vector<std::uint32_t>& now = replay.rows();
    if (follows && depth + 1 > KnownContents::kMaxDepth) follows = false;
    depth = follows ? depth + 1 : 0;
    ContentsEntry& entry = entries.emplace_back();
    entry.name = name;
    entry.stamp = stamp_row(outline->stamp);
    ContentsRow& contents = entry.contents;
    contents.follows = follows;
    contents.rows = now.size();
    for (std::size_t i = 0; i < now.size(); ++i) {
      if (follows && i < before.size() && before[i] == now[i]) continue;
      contents.changed.push_back(i);
      contents.hashes.emplace_back(index.hash(now[i]));
      contents.sizes.push_back(index.bytes(now[i]));
    }
    before = now;
    follows = true;
  }
  return entries;
}

// The contents a row holds after those of the row before it (`before`, none when that has none),
// when they are contents this program could have written for a save of `files` rows.
std::optional<std::shared_ptr<const KnownContents>> contents_of(
    ContentsRow&& row, std::uint64_t files, const std::shared_ptr<const KnownContents>& before) {
  if (row.follows && !before) return std::nullopt;
  const std::size_t count = row.changed.size();
  if (row.rows != files || row.hashes.size() != count || row.sizes.size() != count) {
    return std::nullopt;
  }
  auto contents = std::make_shared<KnownContents>();
  contents->rows = row.rows;
  if (row.follows) {
    contents->base = before;
    contents->depth = before->depth + 1;
    if (contents->depth > KnownContents::kMaxDepth) return std::nullopt;
  }
  // Every row past the base's last is a change, and the changes are ascending rows.
  const std::uint64_t kept = row.follows ? std::min<std::uint64_t>(before->rows, row.rows) : 0;
  std::uint64_t past = 0;
  for (std::size_t k = 0; k < count; ++k) {
    if (row.changed[k] >= row.rows || (k > 0 && row.changed[k] <= row.changed[k - 1]) ||
        !backend::is_content_hash(row.hashes[k])) {
      return std::nullopt;
    }
    past += row.changed[k] >= kept;
    contents->add(std::uint32_t(row.changed[k]), row.hashes[k], row.sizes[k]);
  }
  if (past != row.rows - kept) return std::nullopt;
  return contents;
}

// Whether a DAW of this program has that name.
bool is_daw_name(std::string_view name) {
  const auto& daws = daw::all_daws();
  return name == daw::live_daw().name() ||
         std::any_of(daws.begin(), daws.end(),
                     [&](const daw::Daw* d) { return d->name() == name; });
}

// The record a row holds, when it holds one this program could have written: an outline that
// passes the checks every save passes, under its own id, with nothing but its outline.
std::optional<KnownOutline> outline_of(Row&& row) {
  std::optional<RecordStamp> stamp = stamp_of(row.stamp);
  if (!stamp || !is_valid_save_id(row.name)) return std::nullopt;
  KnownOutline known;
  known.stamp = *stamp;
  known.good = row.good;
  if (!row.good) {
    if (row.save || row.tracks || row.distinct_bytes || !row.daw.empty()) {
      return std::nullopt;
    }
    return known;
  }
  if (!is_daw_name(row.daw)) return std::nullopt;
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
  known.facts.daw = std::move(row.daw);
  return known;
}

// The body of the file, when it reads whole: its first line names what it holds and the digest
// of what follows it.
std::optional<std::string> read_sealed(const fs::path& path, std::string_view magic) {
  auto read = platform::read_file_up_to(path, kMaxFileBytes);
  if (!read || !*read) return std::nullopt;
  std::string& bytes = **read;
  const std::size_t line_end = bytes.find('\n');
  if (line_end == std::string::npos) return std::nullopt;
  const std::string_view body = std::string_view(bytes).substr(line_end + 1);
  if (std::string_view(bytes).substr(0, line_end) != std::string(magic) + " " + digest_of(body)) {
    return std::nullopt;
  }
  bytes.erase(0, line_end + 1);
  return std::move(bytes);
}

void write_sealed(const fs::path& path, std::string_view magic, const std::string& body) {
  std::error_code ignored;
  fs::create_directories(path.parent_path(), ignored);
  (void)files::write_file_atomic(path, std::string(magic) + " " + digest_of(body) + "\n" + body);
}

// What the file says of the place's records.
std::optional<KnownOutlines> read_cache_file(const std::string& key) {
  auto body = read_sealed(outline_cache_path(key), kMagic);
  if (!body) return std::nullopt;
  auto file = records::detail::read_text<CacheFile>(*body, true, kMaxFileEntries);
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

// A record's contents as the contents file holds them, with the stamp of the file they are of.
struct StampedContents {
  RecordStamp stamp;
  std::shared_ptr<const KnownContents> contents;
};

// What the contents file says of the place's saves, by name.
std::optional<std::map<std::string, StampedContents>> read_contents_file(const std::string& key) {
  auto body = read_sealed(contents_cache_path(key), kContentsMagic);
  if (!body) return std::nullopt;
  auto file = records::detail::read_text<ContentsFile>(*body, true, kMaxFileEntries);
  if (!file || file->format != kFormat || file->place != key) return std::nullopt;
  std::map<std::string, StampedContents> out;
  std::shared_ptr<const KnownContents> before;
  for (ContentsEntry& entry : file->records) {
    const auto stamp = stamp_of(entry.stamp);
    if (!stamp) return std::nullopt;
    const std::uint64_t rows = entry.contents.rows;
    auto contents = contents_of(std::move(entry.contents), rows, before);
    if (!contents) return std::nullopt;
    before = *contents;
    if (!out.emplace(std::move(entry.name), StampedContents{*stamp, std::move(*contents)}).second) {
      return std::nullopt;
    }
  }
  return out;
}

// The records with the contents kept of the same files given to those that lack them.
std::shared_ptr<const KnownOutlines> given_contents(
    std::shared_ptr<const KnownOutlines> known,
    const std::map<std::string, StampedContents>& contents) {
  auto out = std::make_shared<KnownOutlines>();
  for (const auto& [name, outline] : *known) {
    auto it = contents.find(name);
    if (!outline->good || outline->contents || it == contents.end() ||
        it->second.stamp != outline->stamp || it->second.contents->rows != outline->facts.files) {
      out->emplace(name, outline);
      continue;
    }
    auto given = std::make_shared<KnownOutline>(*outline);
    given->contents = it->second.contents;
    out->emplace(name, std::move(given));
  }
  return out;
}

void write_cache_file(const std::string& key, const KnownOutlines& known) {
  CacheFile file;
  file.format = kFormat;
  file.place = key;
  file.records.reserve(known.size());
  for (const auto& [name, outline] : known) file.records.push_back(row_of(name, *outline));
  auto body = records::to_compact_json(file, known.size() * 512);
  if (body) write_sealed(outline_cache_path(key), kMagic, *body);
}

void write_contents_file(const std::string& key, const KnownOutlines& known) {
  ContentsFile file;
  file.format = kFormat;
  file.place = key;
  file.records = contents_entries(known);
  auto body = records::to_compact_json(file, known.size() * 512);
  if (body) write_sealed(contents_cache_path(key), kContentsMagic, *body);
}

struct Registry {
  struct Place {
    std::shared_ptr<const KnownOutlines> known;
    bool contents = false;  // the contents kept were given to the records
  };
  std::mutex mutex;
  std::map<std::string, Place> places;
};
Registry& registry() {
  static Registry* places = new Registry;  // used until the process ends
  return *places;
}

}  // namespace

std::uint32_t ContentIndex::place_of(std::string_view hash, std::uint64_t size) {
  if (2 * (keys_.size() + 1) > slots_.size()) rehash(std::max<std::size_t>(16, 2 * slots_.size()));
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = slot_hash(hash, size) & mask;; i = (i + 1) & mask) {
    const std::uint32_t slot = slots_[i];
    if (slot == 0) {
      keys_.push_back({std::uint32_t(hashes_.size()), std::uint32_t(hash.size()), size});
      hashes_.append(hash);
      slots_[i] = std::uint32_t(keys_.size());
      return slots_[i] - 1;
    }
    if (keys_[slot - 1].size == size && this->hash(slot - 1) == hash) return slot - 1;
  }
}

void ContentIndex::reserve(std::size_t contents) {
  keys_.reserve(contents);
  hashes_.reserve(contents * 64);
  std::size_t capacity = 16;
  while (capacity < contents * 2) capacity *= 2;
  if (capacity > slots_.size()) rehash(capacity);
}

std::size_t ContentIndex::slot_hash(std::string_view hash, std::uint64_t size) {
  return std::hash<std::string_view>{}(hash) ^ (size * 0x9e3779b97f4a7c15ull);
}

void ContentIndex::rehash(std::size_t capacity) {
  slots_.assign(capacity, 0);
  const std::size_t mask = capacity - 1;
  for (std::size_t k = 0; k < keys_.size(); ++k) {
    std::size_t i = slot_hash(hash(k), keys_[k].size) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = std::uint32_t(k + 1);
  }
}

std::optional<RecordFiles> RecordFiles::of(backend::Backend& backend) {
  // Only a place that keeps its records as files of this computer has stamps to go by.
  auto folder = backend.local_records_folder("saves");
  if (!folder) return std::nullopt;
  RecordFiles files;
  files.folder_ = std::move(*folder);
  files.key_ = files.folder_.string();
  // Each record is examined by its name in the open folder, which costs a fraction of finding
  // it by its whole path. A folder not there yet has no records to examine.
  if (auto open = platform::OpenFolder::open(files.folder_)) {
    files.open_ = std::move(*open);
    files.identity_ = files.open_->identity();
    if (!files.still_there()) files.identity_.reset();
  } else if (auto there = platform::examine_path(files.folder_)) {
    files.unlisted_ = there->kind == platform::EntryKind::Folder;
  }
  return files;
}

std::optional<RecordStamp> RecordFiles::stamp(const std::string& name) const {
  if (!open_ || !identity_) return std::nullopt;
  return open_->stamp(name + ".json");
}

bool RecordFiles::still_there() const {
  return identity_ && platform::file_identity(folder_) == identity_;
}

fs::path outline_cache_path(const std::string& key) {
  return config_dir() / "outlines" / (digest_of(key).substr(0, 32) + ".cache");
}

fs::path contents_cache_path(const std::string& key) {
  return config_dir() / "outlines" / (digest_of(key).substr(0, 32) + ".contents");
}

std::shared_ptr<const KnownOutlines> known_outlines(const std::string& key, bool with_contents) {
  Registry& places = registry();
  std::shared_ptr<const KnownOutlines> known;
  {
    std::lock_guard lock(places.mutex);
    if (auto it = places.places.find(key); it != places.places.end()) {
      if (it->second.contents || !with_contents) return it->second.known;
      known = it->second.known;
    }
  }
  if (!known) {
    auto read = read_cache_file(key);
    known = std::make_shared<const KnownOutlines>(read ? std::move(*read) : KnownOutlines{});
  }
  if (with_contents) {
    if (auto contents = read_contents_file(key)) known = given_contents(known, *contents);
  }
  std::lock_guard lock(places.mutex);
  Registry::Place& place = places.places[key];
  if (!place.known || (with_contents && !place.contents)) place = {known, with_contents};
  return place.known;
}

void keep_outlines(const std::string& key, std::shared_ptr<const KnownOutlines> known,
                   bool with_contents) {
  {
    std::lock_guard lock(registry().mutex);
    registry().places.insert_or_assign(key, Registry::Place{known, with_contents});
  }
  write_cache_file(key, *known);
  if (with_contents) write_contents_file(key, *known);
}

void forget_known_outlines() {
  std::lock_guard lock(registry().mutex);
  registry().places.clear();
}

}  // namespace dovrel::store
