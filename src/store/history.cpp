// The history of a project is its save records and nothing else: no index, no head pointer.
// Every computer derives the same history from the same records.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "backend/backend.h"
#include "backend/record_access.h"
#include "base/parallel.h"
#include "base/text.h"
#include "daw/daw.h"
#include "ids/ids.h"
#include "platform/platform.h"
#include "records/json.h"
#include "records/save_outline.h"
#include "store/base_files.h"
#include "store/new_saves.h"
#include "store/outline_cache.h"
#include "store/store.h"

namespace dovrel::store {

bool is_valid_save_id(std::string_view id) {
  if (id.empty() || id.size() > 200) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

namespace {

// A set of texts compared with their ASCII capitals lowered, so that an ASCII path needs no
// lower-cased copy to be found beside its case twins. Open addressing: the case test below puts
// every path of a version in one, and a node per path would cost more than the rest of the checks
// together. A slot is the top half of the text's hash and its place in `texts_` plus one
// (0: free), so the table of a version of 10,000 files stays in the cache; each thread keeps its
// table for the next version.
class TextSet {
 public:
  explicit TextSet(std::size_t expected) : slots_(kept().slots), texts_(kept().texts) {
    std::size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    slots_.assign(capacity, 0);
    texts_.clear();
    texts_.reserve(expected);
  }
  TextSet(const TextSet&) = delete;
  TextSet& operator=(const TextSet&) = delete;
  ~TextSet() {
    texts_.clear();
    // Keep a table for the usual project; give back the memory of an unusually large one.
    if (slots_.capacity() > kKeptSlots) std::vector<std::uint64_t>().swap(slots_);
    if (texts_.capacity() > kKeptSlots / 2) std::vector<std::string_view>().swap(texts_);
  }
  // False when a text equal to this one once their ASCII capitals are lowered is already in the
  // set. The text must outlive the set.
  bool insert(std::string_view text) {
    std::uint64_t h = folded_hash(text);
    std::uint64_t tag = h & ~std::uint64_t(0xffffffff);
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = std::size_t(h) & mask;; i = (i + 1) & mask) {
      std::uint64_t slot = slots_[i];
      if (slot == 0) {
        texts_.push_back(text);
        slots_[i] = tag | std::uint64_t(texts_.size());
        return true;
      }
      if ((slot & ~std::uint64_t(0xffffffff)) == tag &&
          equal_folded(texts_[(slot & 0xffffffff) - 1], text)) {
        return false;
      }
    }
  }

 private:
  // FNV-1a over the bytes with ASCII capitals lowered, mixed at the end so that the top half,
  // which the slots keep, depends on every byte.
  static std::uint64_t folded_hash(std::string_view text) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (char c : text) h = (h ^ static_cast<unsigned char>(ascii_lowered(c))) * 0x100000001b3ull;
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9ull;
    return h ^ (h >> 32);
  }
  static bool equal_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (ascii_lowered(a[i]) != ascii_lowered(b[i])) return false;
    }
    return true;
  }

  static constexpr std::size_t kKeptSlots = std::size_t(1) << 16;
  struct Tables {
    std::vector<std::uint64_t> slots;
    std::vector<std::string_view> texts;
  };
  static Tables& kept() {
    thread_local Tables tables;
    return tables;
  }
  std::vector<std::uint64_t>& slots_;
  std::vector<std::string_view>& texts_;
};

}  // namespace

namespace {

// The rules for a save's id, links and branch, shared by whole saves and outlines.
template <class S>
bool has_valid_links(const S& save) {
  if (!is_valid_save_id(save.id)) return false;
  if (save.parent && (!is_valid_save_id(*save.parent) || *save.parent == save.id)) return false;
  if (save.merge && (!is_valid_save_id(save.merge->from) || save.merge->from == save.id)) {
    return false;
  }
  return !trim_white_space(save.branch).empty();
}

// The rules on a save's paths alone: safe, no case twins, none the scan leaves out. When they
// pass, `daw_of_paths` is the DAW they point to.
bool has_valid_paths(const std::vector<std::string>& paths, const daw::Daw*& daw_of_paths) {
  // Paths that differ only in case would overwrite each other in a folder on Windows or macOS.
  // The set lowers ASCII capitals as it compares, which is all lower-casing does to an ASCII
  // path, so such a path goes in as it is. Any other path goes in lower-cased: lower-casing
  // leaves no ASCII capital, so the set compares it exactly as lower-cased.
  TextSet lowered(paths.size());
  std::deque<std::string> copies;
  for (const std::string& path : paths) {
    if (!ids::is_safe_relative_path(path)) return false;
    std::string_view key = path;
    if (!is_ascii(path)) {
      std::string lower = lower_case(path);
      if (lower != path) key = copies.emplace_back(std::move(lower));
    }
    if (!lowered.insert(key)) return false;
  }
  // A version naming a path the scan leaves out would be written over whatever is there (a
  // repository's configuration, the DAW's backups) without that ever being saved first. The
  // DAW is the one the save's files point to, as for every other question about a save.
  const daw::Daw* found = daw::daw_for_paths(paths);
  const daw::Daw& daw = found ? *found : daw::live_daw();
  daw_of_paths = &daw;
  return std::none_of(paths.begin(), paths.end(),
                      [&](const std::string& path) { return is_skipped_path(path, daw); });
}

// What the file checks below keep on each thread: consecutive versions nearly always list the
// same paths, and the path rules depend on the paths alone, so the last list checked is kept with
// its answer, and with the number of the table it came from when every hash of that table passed.
struct CheckedFiles {
  std::vector<std::string> paths;
  bool passed = false;
  const daw::Daw* daw = nullptr;  // when passed: the DAW the paths point to
  std::uint64_t table = 0;        // 0: not a table, or one with a hash that failed
};

// The rules for a save's files, given their count and the path and hash of the i-th. The files of
// an outline's table numbered `serial` whose rows repeat (repeated(i)) the rows of the table
// numbered `follows` are checked only where they differ from it when that table was the one
// checked last on this thread; a whole save is checked with serial and follows 0. When they pass,
// `daw` is the DAW the paths point to.
template <class Path, class Hash, class Repeated>
bool has_valid_files(std::size_t count, Path path_of, Hash hash_of, std::uint64_t serial,
                     std::uint64_t follows, Repeated repeated, const daw::Daw*& daw) {
  if (count > kMaxSaveEntries) return false;
  thread_local CheckedFiles checked;
  // A repeated row holds the hash that passed in that table and the path kept at its place.
  const bool after_checked = follows != 0 && follows == checked.table;
  auto known = [&](std::size_t i) { return after_checked && repeated(i); };
  for (std::size_t i = 0; i < count; ++i) {
    if (!known(i) && !backend::is_content_hash(hash_of(i))) return false;
  }
  bool same = checked.paths.size() == count;
  checked.paths.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (known(i)) continue;
    std::string_view path = path_of(i);
    if (checked.paths[i] != path) {
      checked.paths[i].assign(path);
      same = false;
    }
  }
  if (!same || !checked.passed) checked.passed = has_valid_paths(checked.paths, checked.daw);
  checked.table = serial;
  if (checked.passed) daw = checked.daw;
  return checked.passed;
}

// A save's summaries stand for the sets a musician opens from the page, so each must name a file
// that the save's DAW calls a set: a record naming any other file as one is damaged.
template <class Sets>
bool names_only_sets(const Sets& sets, const daw::Daw& daw) {
  return std::all_of(sets.begin(), sets.end(),
                     [&](const auto& entry) { return daw.is_project_file(entry.first); });
}

// When it passes and `daw` is given, that is set to the DAW its files point to.
bool is_valid_outline(const records::SaveOutline& outline, const daw::Daw** daw = nullptr) {
  const records::FileTable& files = outline.files;
  const daw::Daw* found = nullptr;
  const bool valid =
      has_valid_links(outline) &&
      has_valid_files(
          files.rows.size(), [&](std::size_t i) { return files.path(files.rows[i]); },
          [&](std::size_t i) { return files.hash(files.rows[i]); }, files.serial, files.follows,
          [&](std::size_t i) { return files.rows[i].repeated; }, found) &&
      names_only_sets(outline.sets.counts, *found);
  if (valid && daw) *daw = found;
  return valid;
}

}  // namespace

bool is_valid_save(const records::Save& save) {
  const daw::Daw* daw = nullptr;
  return has_valid_links(save) &&
         has_valid_files(
             save.files.size(),
             [&](std::size_t i) -> std::string_view { return save.files[i].path; },
             [&](std::size_t i) -> std::string_view { return save.files[i].hash; }, 0, 0,
             [](std::size_t) { return false; }, daw) &&
         names_only_sets(save.sets, *daw);
}

namespace {

constexpr std::size_t kMaxReaders = 8;
// Below this many records a thread costs more than it saves.
constexpr std::size_t kRecordsPerReader = 32;

std::size_t reader_threads(backend::Backend& backend, std::size_t records) {
  if (!backend.capabilities().concurrent_files) return 1;
  return std::min<std::size_t>({kMaxReaders, std::max(1u, std::thread::hardware_concurrency()),
                                1 + records / kRecordsPerReader});
}

// Whether a record of kind "saves" exists and whether its bytes were read into the buffer; a
// name that can't be an id counts as a damaged record without being read, since no save may stand
// under another name than its id.
struct Stored {
  bool read = false;
  bool there = false;  // the record exists, whether it passes or not
};

// Read stands for a call that reads the record of that name into the buffer. A pass over every
// record reads those under other names too (any_name), to tell a sync client's copy of a save
// from a damaged one.
template <class Read>
Stored read_stored(const std::string& name, Read read_into, bool any_name = false) {
  if (!any_name && !is_valid_save_id(name)) return {false, true};
  backend::RecordRead read = read_into(kMaxSaveRecordBytes);
  return {read == backend::RecordRead::Read, read != backend::RecordRead::Missing};
}
// One record of many, through the reader of the pass.
Stored read_stored(const backend::RecordReader& records, const std::string& name,
                   platform::ReadBuffer& into) {
  return read_stored(
      name, [&](std::uint64_t max) { return records.read(name, max, into); }, true);
}
// A record on its own.
Stored read_stored(backend::Backend& backend, const std::string& name, platform::ReadBuffer& into) {
  return read_stored(
      name, [&](std::uint64_t max) { return backend.read_record_into("saves", name, max, into); });
}

// The save in the buffer when it reads whole and passes as the record of that name.
std::optional<records::Save> whole_save_of(std::string_view bytes, std::string_view name) {
  auto save = records::save_from_bytes_within(bytes, kMaxSaveEntries);
  if (!save || save->id != name || !is_valid_save(*save)) return std::nullopt;
  return std::move(*save);
}

// A record under a name that isn't its id is a copy a sync client made of a file two computers
// changed ("<id> (conflicted copy).json"), or some other file Dovrel never wrote: it takes no
// part in the history and isn't damaged. Its file is named unless the id it holds is there.
struct Stray {
  bool stray = false;
  std::string copy_of;  // the id it holds, when it reads as a save
};

// What a record under this name that was (read) holds, or failed to, says of it being a stray.
// Only a shared folder has a sync client that makes copies; the hosted service names its own.
Stray stray_of(bool hosted, std::string_view name, bool read, const std::string* id) {
  if (hosted) return {};
  if (read && id && *id != name) return {true, *id};
  return {!is_valid_save_id(name), {}};
}

template <class Saves>
std::vector<std::string> stray_files(const std::vector<std::string>& names,
                                     const std::vector<Stray>& strays, const Saves& saves) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!strays[i].stray) continue;
    const std::string& id = strays[i].copy_of;
    const bool known = !id.empty() && std::any_of(saves.begin(), saves.end(),
                                                  [&](const auto& save) { return save.id == id; });
    if (!known) out.push_back(backend::record_file_name("saves", names[i]));
  }
  return out;
}

// The records' names in id order, so that each reading thread takes a run of consecutive
// versions, which mostly list the same files (see has_valid_files). Names are unique, so this
// changes no order the history keeps.
std::vector<std::string> sorted_names(backend::Backend& backend) {
  std::vector<std::string> names = backend.record_names("saves");
  std::sort(names.begin(), names.end());
  return names;
}

// Hands out the records in runs of consecutive ones, the next run to whichever reading thread asks:
// a thread that starts late (the caller, which first starts the others) takes fewer, and all end
// together. The runs one thread takes come in increasing order.
class Runs {
 public:
  Runs(std::size_t count, std::size_t threads)
      : count_(count),
        per_(std::max<std::size_t>(1,
                                   count / (std::max<std::size_t>(threads, 1) * kRunsPerReader))) {}
  // Calls each(i) for every record of every run this thread takes.
  template <class Each>
  void take(Each each) {
    for (std::size_t from; (from = next_.fetch_add(per_)) < count_;) {
      for (std::size_t i = from; i < std::min(count_, from + per_); ++i) each(i);
    }
  }

 private:
  // Runs short enough that the threads end close together, long enough that one seldom moves to
  // records far from the one it read before.
  static constexpr std::size_t kRunsPerReader = 8;
  std::size_t count_, per_;
  std::atomic<std::size_t> next_{0};
};

// Runs each(i, buffer) for every record, each thread over runs of them with a buffer of its own.
template <class Each>
void read_in_runs(backend::Backend& backend, std::size_t count, Each each) {
  std::size_t threads = reader_threads(backend, count);
  Runs runs(count, threads);
  run_in_parallel(threads, threads, [&](std::size_t) {
    platform::ReadBuffer buffer;
    runs.take([&](std::size_t i) { each(i, buffer); });
    return true;
  });
}

// The records that are there but were left out, sorted: one whose file hasn't changed for longer
// than a sync takes is damaged for good, as is every one Dovrel Sync handed over, which hands a
// record over whole or not at all; any other may still be arriving, as is every record of a place
// that keeps no files of this computer to tell by.
template <class LeftOut>
UnreadRecords sort_unread(backend::Backend& backend, const std::optional<RecordFiles>& files,
                          const std::vector<std::string>& names, LeftOut left_out) {
  UnreadRecords unread;
  unread.unlisted = files && files->unlisted();
  const bool whole = backend.capabilities().hosted;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!left_out(i)) continue;
    std::optional<RecordStamp> stamp = files ? files->stamp(names[i]) : std::nullopt;
    if (whole || (stamp && !may_still_be_arriving(*stamp))) {
      unread.damaged.push_back(names[i]);
    } else {
      ++unread.arriving;
    }
  }
  return unread;
}

// The order of the saves by id, ties in the backend's order.
template <class Id>
std::vector<std::size_t> id_order(std::size_t count, Id id_of) {
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return id_of(a) < id_of(b); });
  return order;
}

}  // namespace

SaveHistory load_saves(backend::Backend& backend) {
  std::vector<std::string> names = sorted_names(backend);
  std::vector<std::optional<records::Save>> read(names.size());
  std::vector<char> there(names.size(), 0);
  std::vector<Stray> strays(names.size());
  std::unique_ptr<backend::RecordReader> records = backend.record_reader("saves");
  read_in_runs(backend, names.size(), [&](std::size_t i, platform::ReadBuffer& buffer) {
    Stored stored = read_stored(*records, names[i], buffer);
    there[i] = stored.there;
    std::optional<records::Save> save;
    if (stored.read) {
      if (auto parsed = records::save_from_bytes_within(buffer.bytes(), kMaxSaveEntries)) {
        save = std::move(*parsed);
      }
    }
    strays[i] =
        stray_of(backend.capabilities().hosted, names[i], stored.read, save ? &save->id : nullptr);
    if (save && save->id == names[i] && is_valid_save(*save)) read[i] = std::move(save);
  });
  SaveHistory history;
  history.saves.reserve(read.size());
  std::size_t stored = 0;
  for (std::size_t i = 0; i < read.size(); ++i) {
    stored += there[i] && !strays[i].stray;
    if (read[i]) history.saves.push_back(std::move(*read[i]));
  }
  std::stable_sort(history.saves.begin(), history.saves.end(),
                   [](const auto& a, const auto& b) { return a.id < b.id; });
  history.damaged = stored - history.saves.size();
  history.strays = stray_files(names, strays, history.saves);
  if (history.damaged > 0 || names.empty()) {
    history.on_the_way = sort_unread(backend, RecordFiles::of(backend), names, [&](std::size_t i) {
      return there[i] && !read[i] && !strays[i].stray;
    });
  }
  return history;
}

std::optional<records::Save> load_whole_save(backend::Backend& backend, std::string_view id) {
  platform::ReadBuffer buffer;
  if (!read_stored(backend, std::string(id), buffer).read) return std::nullopt;
  return whole_save_of(buffer.bytes(), id);
}

std::optional<records::FileTable> load_save_files(backend::Backend& backend, std::string_view id) {
  platform::ReadBuffer buffer;
  if (!read_stored(backend, std::string(id), buffer).read) return std::nullopt;
  // The outline reads a record exactly when the whole reader does, and is checked by the same
  // rules, without a string per path and hash.
  records::SaveOutline outline;
  if (!records::read_save_outline(buffer.bytes(), kMaxSaveEntries, outline)) return std::nullopt;
  if (outline.id != id || !is_valid_outline(outline)) return std::nullopt;
  return std::move(outline.files);
}

namespace {

// The bytes of a table's distinct contents, each at the size of its last row.
std::uint64_t distinct_bytes_of(const records::FileTable& files) {
  std::unordered_map<std::string_view, std::uint64_t> by_hash;
  by_hash.reserve(files.rows.size());
  for (const auto& row : files.rows) by_hash.insert_or_assign(files.hash(row), row.size);
  std::uint64_t sum = 0;
  for (const auto& [hash, size] : by_hash) sum += size;
  return sum;
}

}  // namespace

std::optional<std::uint64_t> load_distinct_bytes(backend::Backend& backend, std::string_view id) {
  std::optional<records::FileTable> files = load_save_files(backend, id);
  if (!files) return std::nullopt;
  return distinct_bytes_of(*files);
}

std::vector<records::Save> load_whole_saves(backend::Backend& backend,
                                            const std::vector<std::string>& ids) {
  std::vector<records::Save> saves;
  std::set<std::string_view> seen;
  for (const std::string& id : ids) {
    if (!seen.insert(id).second) continue;
    if (auto save = load_whole_save(backend, id)) saves.push_back(std::move(*save));
  }
  return saves;
}

namespace {

// Whether the place lacks each content of the index, in one question.
std::vector<char> lacking(backend::Backend& backend, const ContentIndex& asked) {
  std::vector<backend::HashAndSize> ask;
  ask.reserve(asked.size());
  for (std::size_t k = 0; k < asked.size(); ++k) {
    ask.push_back({std::string(asked.hash(k)), asked.bytes(k)});
  }
  std::vector<char> missing(ask.size(), 0);
  if (ask.empty()) return missing;
  // The answer keeps the order of the question.
  std::vector<std::string> answer = backend.missing_hashes(ask);
  std::size_t next = 0;
  for (std::size_t q = 0; q < ask.size() && next < answer.size(); ++q) {
    if (answer[next] == ask[q].hash) {
      missing[q] = 1;
      ++next;
    }
  }
  return missing;
}

struct Outlined {
  std::optional<records::Save> save;
  OutlineFacts facts;
  bool there = false;
  Stray stray;
  std::shared_ptr<const KnownContents> contents;  // when the save is good
};

// A reading thread's two buffers: each record is read into the one that doesn't hold the record
// read before, which the outline reader compares it with in place.
struct RecordBuffers {
  platform::ReadBuffer buffers[2];
  std::size_t next = 0;
  records::ReadBefore before;  // the other buffer's record, once one was read
};

// The contents of the saves a thread reads, each save's kept as its changes from the save the
// thread read before it.
class ContentChain {
 public:
  // The contents of the table, which becomes the one the next save is compared with, leaving the
  // table before in its place (the outline reader empties it before it reads into it again).
  std::shared_ptr<const KnownContents> add(records::FileTable& files) {
    if (last_ && last_->depth + 1 > KnownContents::kMaxDepth) last_ = nullptr;
    auto contents = std::make_shared<KnownContents>();
    contents->rows = files.rows.size();
    const std::size_t before = last_ ? std::min(previous_.rows.size(), files.rows.size()) : 0;
    for (std::size_t i = 0; i < files.rows.size(); ++i) {
      const auto& row = files.rows[i];
      // A row the reader found written as the one at its place in the table before needs no
      // comparing.
      const bool repeats = row.repeated && files.follows != 0 && files.follows == previous_.serial;
      if (i < before && (repeats || (previous_.rows[i].size == row.size &&
                                     previous_.hash(previous_.rows[i]) == files.hash(row)))) {
        continue;
      }
      contents->add(std::uint32_t(i), files.hash(row), row.size);
    }
    if (last_) {
      contents->depth = last_->depth + 1;
      contents->base = std::move(last_);
    }
    std::swap(previous_, files);
    last_ = contents;
    return contents;
  }
  // The save read next is compared with none: the one read last didn't pass.
  void broken() { last_ = nullptr; }

 private:
  records::FileTable previous_;
  std::shared_ptr<const KnownContents> last_;
};

// One record as an outline and its facts, read into the thread's own buffers.
void outline_one(const backend::RecordReader& records, const std::string& name,
                 RecordBuffers& buffers, records::SaveOutline& scratch, ContentChain& contents,
                 bool keep_tracks, bool distinct_bytes, Outlined& out, bool hosted) {
  platform::ReadBuffer& buffer = buffers.buffers[buffers.next];
  Stored stored = read_stored(records, name, buffer);
  out.there = stored.there;
  if (!stored.read) {
    out.stray = stray_of(hosted, name, false, nullptr);
    return;
  }
  const bool read = records::read_save_outline(buffer.bytes(), kMaxSaveEntries, scratch,
                                               keep_tracks, &buffers.before);
  // Whether it read or not, this record is the one the next is compared with; its table's number
  // tells the reader whether it kept that table's entries.
  buffers.before = {buffer.bytes(), scratch.files.serial};
  buffers.next ^= 1;
  out.stray = stray_of(hosted, name, read, &scratch.id);
  const daw::Daw* daw = nullptr;
  if (!read || scratch.id != name || !is_valid_outline(scratch, &daw)) {
    contents.broken();
    return;
  }
  out.facts.files = scratch.files.rows.size();
  for (const auto& row : scratch.files.rows) out.facts.bytes += row.size;
  if (distinct_bytes) out.facts.distinct_bytes = distinct_bytes_of(scratch.files);
  out.facts.daw = daw->name();
  out.contents = contents.add(scratch.files);
  out.facts.counts = std::move(scratch.sets.counts);
  out.facts.tracks = std::move(scratch.sets.tracks);
  out.save = records::save_of_outline(std::move(scratch));
}

// Each save's files that the place lacks: the saves' contents are replayed in id order, each
// save's from the one before, once to ask the place about every content in one question and once
// to count, a save lacking what the one before it lacked less and plus its changed rows.
void count_lacking(backend::Backend& backend, std::vector<Outlined>& read) {
  ContentIndex index;
  {
    ContentReplay replay;
    for (const Outlined& one : read) {
      if (one.save) replay.move_to(*one.contents, index, [](std::uint32_t, std::uint32_t) {});
    }
  }
  const std::vector<char> lacks = lacking(backend, index);
  ContentReplay replay;
  std::uint64_t waiting = 0;
  for (Outlined& one : read) {
    if (!one.save) continue;
    replay.move_to(*one.contents, index, [&](std::uint32_t before, std::uint32_t after) {
      if (before != ContentReplay::kNone) waiting -= lacks[before];
      if (after != ContentReplay::kNone) waiting += lacks[after];
    });
    one.facts.waiting = waiting;
  }
}

}  // namespace

namespace {

// The outline of a record known from before, as a fresh reading with these wishes gives it.
void use_known(const KnownOutline& known, bool keep_tracks, bool newest_bytes, Outlined& out) {
  out.there = true;
  if (!known.good) return;
  out.save = known.save;
  out.facts.files = known.facts.files;
  out.facts.bytes = known.facts.bytes;
  out.facts.counts = known.facts.counts;
  out.facts.daw = known.facts.daw;
  out.contents = known.contents;
  if (keep_tracks) out.facts.tracks = known.facts.tracks;
  if (newest_bytes) out.facts.distinct_bytes = known.facts.distinct_bytes;
}

// Whether what is known of a record answers this reading without the record being read again.
bool answers(const KnownOutline& known, bool keep_tracks, bool newest_bytes, bool contents) {
  if (!known.good) return true;
  return (!keep_tracks || known.tracks) && (!newest_bytes || known.facts.distinct_bytes) &&
         (!contents || known.contents);
}

// What a fresh reading found, to be known from now on; what was known of the same file before
// and this reading didn't ask for is kept.
std::shared_ptr<const KnownOutline> learnt(const RecordStamp& stamp, const Outlined& read,
                                           bool keep_tracks, const KnownOutline* before) {
  auto known = std::make_shared<KnownOutline>();
  known->stamp = stamp;
  known->good = read.save.has_value();
  if (!known->good) return known;
  known->save = *read.save;
  known->facts = read.facts;
  known->facts.waiting = 0;
  known->tracks = keep_tracks;
  known->contents = read.contents;
  const bool same_file = before && before->stamp == stamp && before->good;
  if (!keep_tracks && same_file && before->tracks) {
    known->facts.tracks = before->facts.tracks;
    known->tracks = true;
  }
  if (!known->facts.distinct_bytes && same_file) {
    known->facts.distinct_bytes = before->facts.distinct_bytes;
  }
  return known;
}

// What a reading takes from what is known of its records: the stamp of each record's file before
// it is read, what is known of that same file, and the records that are read again.
struct Plan {
  std::vector<std::optional<RecordStamp>> stamps;
  std::vector<std::shared_ptr<const KnownOutline>> before;
  std::vector<std::size_t> unread;  // ascending
};

// A record is read only when nothing is known of it, or what is known was learnt from another
// file than the one now under its name, or lacks what this reading asks for.
Plan plan_reading(const RecordFiles* files, const std::vector<std::string>& names,
                  const KnownOutlines* known, bool count_waiting, bool keep_tracks,
                  bool newest_bytes, std::vector<Outlined>& read) {
  Plan plan;
  plan.stamps.resize(names.size());
  plan.before.resize(names.size());
  // The names come in the order of the known records, so one walk through them finds each.
  KnownOutlines::const_iterator it;
  if (known) it = known->begin();
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool newest = newest_bytes && i + 1 == names.size();
    if (known && is_valid_save_id(names[i])) plan.stamps[i] = files->stamp(names[i]);
    if (plan.stamps[i]) {
      while (it != known->end() && it->first < names[i]) ++it;
      if (it != known->end() && it->first == names[i] && it->second->stamp == *plan.stamps[i]) {
        plan.before[i] = it->second;
        if (answers(*it->second, keep_tracks, newest, count_waiting)) {
          use_known(*it->second, keep_tracks, newest, read[i]);
          continue;
        }
      }
    }
    plan.unread.push_back(i);
  }
  return plan;
}

// What is known of the records after this reading: what was known of the files still there, and
// what was read of those that kept their stamps while they were read. None when nothing changed.
std::shared_ptr<const KnownOutlines> known_after(const KnownOutlines& known,
                                                 const std::vector<std::string>& names,
                                                 const Plan& plan, const std::vector<char>& steady,
                                                 const std::vector<Outlined>& read,
                                                 bool keep_tracks, bool newest_bytes,
                                                 bool contents) {
  auto next = std::make_shared<KnownOutlines>();
  bool changed = false;
  std::size_t u = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool fresh = u < plan.unread.size() && plan.unread[u] == i;
    u += fresh;
    const auto& before = plan.before[i];
    if (!fresh ||
        (steady[i] && before &&
         answers(*before, keep_tracks, newest_bytes && i + 1 == names.size(), contents))) {
      next->emplace(names[i], before);  // known already
    } else if (steady[i]) {
      next->emplace(names[i], learnt(*plan.stamps[i], read[i], keep_tracks, before.get()));
      changed = true;
    }
  }
  if (!changed && next->size() == known.size()) return nullptr;
  return next;
}

}  // namespace

SaveOutlines load_save_outlines(backend::Backend& backend, bool count_waiting, bool keep_tracks,
                                bool newest_bytes) {
  std::vector<std::string> names = sorted_names(backend);
  std::vector<Outlined> read(names.size());
  std::unique_ptr<backend::RecordReader> records = backend.record_reader("saves");
  const bool hosted = backend.capabilities().hosted;
  const std::optional<RecordFiles> files = RecordFiles::of(backend);
  std::shared_ptr<const KnownOutlines> known =
      files ? known_outlines(files->key(), count_waiting) : nullptr;
  const Plan plan = plan_reading(files ? &*files : nullptr, names, known.get(), count_waiting,
                                 keep_tracks, newest_bytes, read);
  // Each thread takes runs of the records, with buffers and answers of its own.
  std::size_t threads = reader_threads(backend, plan.unread.size());
  Runs runs(plan.unread.size(), threads);
  // Whether the record's file kept its stamp while it was read, so that what was read is its.
  std::vector<char> steady(names.size(), 0);
  run_in_parallel(threads, threads, [&](std::size_t) {
    RecordBuffers buffers;
    records::SaveOutline scratch;
    ContentChain contents;
    runs.take([&](std::size_t u) {
      const std::size_t i = plan.unread[u];
      outline_one(*records, names[i], buffers, scratch, contents, keep_tracks,
                  newest_bytes && i + 1 == names.size(), read[i], hosted);
      // A stray is read again each time: what is kept of a record says only whether it passed.
      steady[i] = plan.stamps[i] && read[i].there && !read[i].stray.stray &&
                  files->stamp(names[i]) == plan.stamps[i];
    });
    return true;
  });
  if (count_waiting) count_lacking(backend, read);
  if (known && files->still_there()) {
    if (auto next = known_after(*known, names, plan, steady, read, keep_tracks, newest_bytes,
                                count_waiting)) {
      keep_outlines(files->key(), std::move(next), count_waiting);
    }
  }
  SaveOutlines history;
  std::vector<std::size_t> kept;
  std::size_t stored = 0;
  std::vector<Stray> strays(read.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    stored += read[i].there && !read[i].stray.stray;
    strays[i] = std::move(read[i].stray);
    if (read[i].save) kept.push_back(i);
    if (read[i].there && !read[i].save && !read[i].stray.stray) {
      history.damaged_names.push_back(names[i]);
    }
  }
  std::vector<std::size_t> order = id_order(
      kept.size(), [&](std::size_t k) -> const std::string& { return read[kept[k]].save->id; });
  history.saves.reserve(kept.size());
  history.facts.reserve(kept.size());
  for (std::size_t k : order) {
    history.saves.push_back(std::move(*read[kept[k]].save));
    history.facts.push_back(std::move(read[kept[k]].facts));
  }
  history.damaged = stored - history.saves.size();
  history.strays = stray_files(names, strays, history.saves);
  history.unread = backend.unread_records("saves");
  if (history.damaged > 0 || names.empty()) {
    history.on_the_way = sort_unread(backend, files, names, [&](std::size_t i) {
      return read[i].there && !read[i].save && !strays[i].stray;
    });
  }
  return history;
}

std::vector<const records::Save*> history_tips(const std::vector<records::Save>& saves) {
  // Each id once: the branch of the later save of that id in the list, which decides it when two
  // share an id, and whether a save on that branch continues it.
  struct Id {
    std::string_view branch;
    bool continued = false;
  };
  std::unordered_map<std::string_view, Id> ids;
  ids.reserve(saves.size());
  for (const auto& save : saves) ids.insert_or_assign(save.id, Id{save.branch});
  auto mark = [&](const records::Save& save, const std::string& id) {
    auto it = ids.find(id);
    if (it != ids.end() && it->second.branch == save.branch) it->second.continued = true;
  };
  for (const auto& save : saves) {
    if (save.safety) continue;
    if (save.parent) mark(save, *save.parent);
    if (save.merge) mark(save, save.merge->from);
  }
  std::vector<const records::Save*> tips;
  for (const auto& save : saves) {
    if (!save.safety && !ids.find(save.id)->second.continued) tips.push_back(&save);
  }
  return tips;
}

std::vector<const records::Save*> branch_heads(const std::vector<records::Save>& saves,
                                               std::string_view branch) {
  std::unordered_set<std::string_view> set_aside;
  for (const auto& save : saves) {
    for (const auto& id : save.set_aside) set_aside.insert(id);
  }
  std::vector<const records::Save*> heads;
  for (const records::Save* tip : history_tips(saves)) {
    if (tip->branch == branch && !set_aside.count(tip->id)) heads.push_back(tip);
  }
  return heads;
}

namespace {

Failure<std::string> version_not_here() {
  return fail(
      "That version isn't on this computer yet: it may still be syncing, or Dovrel can't reach "
      "Dovrel Sync right now. Try again in a bit.");
}

}  // namespace

Result<const records::Save*> find_save(const std::vector<records::Save>& saves,
                                       std::string_view id) {
  for (const auto& save : saves) {
    if (save.id == id) return &save;
  }
  return version_not_here();
}

Result<records::Save> load_one_save(backend::Backend& backend, std::string_view id) {
  // A record is stored under its id, so the history holds a save of that id exactly when its
  // record reads whole and passes.
  if (auto save = load_whole_save(backend, id)) return std::move(*save);
  return version_not_here();
}

Result<std::string> save_record_bytes(const records::Save& save) {
  auto bytes = records::to_pretty_json(save);
  if (!bytes) return fail(bytes.error().text());
  // Every computer would leave a larger record out of the history as damaged.
  if (bytes->size() > kMaxSaveRecordBytes) {
    return fail(
        "This version is too large to store as one record (over 64 MiB), so it wasn't saved.");
  }
  return std::move(*bytes);
}

Status put_save(backend::Backend& backend, std::string_view id, const records::Save& save) {
  auto bytes = save_record_bytes(save);
  if (!bytes) return bytes.failure();
  return backend.write_record("saves", id, *bytes);
}

}  // namespace dovrel::store
