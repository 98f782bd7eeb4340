// Where a project's journal lies and how it is read and written.
#include <algorithm>
#include <fstream>
#include <memory>

#include "base/sha256.h"
#include "daw/daw.h"
#include "files/files.h"
#include "ids/ids.h"
#include "platform/platform.h"
#include "store/journal.h"
#include "store/store.h"

namespace dovrel::store {
namespace {

// A string in the journal that is checked as the journal's reader checks it, but not kept.
struct CheckedText {};

// The shape of an entry, checked field by field as an Entry is read, with nothing kept.
struct EntryShape {
  CheckedText time;
  std::vector<CheckedText> lines;
  std::vector<CheckedText> files;

  template <class = void>
  static constexpr auto describe() {
    using R = EntryShape;
    return records::record<R>("Entry", records::field("time", &R::time),
                              records::field("lines", &R::lines),
                              records::field("files", &R::files).defaulted());
  }
};

// The journal with its entries only checked: whatever reads as a Journal reads as this, and the
// other way round.
struct JournalState {
  std::optional<std::string> base;
  decltype(records::Journal::sets) sets;
  decltype(records::Journal::files) files;
  std::vector<EntryShape> entries;

  template <class = void>
  static constexpr auto describe() {
    using R = JournalState;
    return records::record<R>("Journal", records::field("base", &R::base),
                              records::field("sets", &R::sets), records::field("files", &R::files),
                              records::field("entries", &R::entries));
  }
};

// A value of a journal already read and checked from the same bytes, skipped by its syntax.
struct SkippedValue {};

// The journal for its entries alone, read from bytes that read as a JournalState: whatever
// reads as one reads as this, with the same entries.
struct JournalEntries {
  std::optional<SkippedValue> base;
  SkippedValue sets;
  SkippedValue files;
  std::vector<records::Entry> entries;

  template <class = void>
  static constexpr auto describe() {
    using R = JournalEntries;
    return records::record<R>("Journal", records::field("base", &R::base),
                              records::field("sets", &R::sets), records::field("files", &R::files),
                              records::field("entries", &R::entries));
  }
};

// The base and the listing of a folder that a journal is compared with, walked in path order
// as the journal's other files are read. Telling a set from another file costs more than the
// comparison itself, so each listed path is told once at most, and not at all when the reading
// ends before the files.
struct FilesExpected {
  const std::optional<std::string>* base = nullptr;
  Listing listed;
  std::size_t next = 0;                         // the first listed file not walked past yet
  std::vector<const records::FileEntry*> sets;  // the sets walked past so far

  // The next listed file that isn't a set, once the sets before it are noted; none at the end.
  const records::FileEntry* next_other() {
    for (; next < listed.size(); ++next) {
      const records::FileEntry& file = listed[next];
      if (!daw::is_set_path(file.path)) return &listed[next++];
      sets.push_back(&file);
    }
    return nullptr;
  }
};

// A journal's "base" read as an optional string is, ending the reading when it isn't the
// expected base: after a save moved the base, the files that follow needn't be compared.
struct MatchedBase {
  std::optional<std::string> value;
};

// A journal's "files" read as a map of strings is, but compared member by member with the
// expected files instead of kept; a member that differs ends the reading.
struct MatchedFiles {};

// The journal read for whether it records a given state: whatever reads as a JournalState reads
// as this when the files are the expected ones.
struct JournalMatch {
  MatchedBase base;
  decltype(records::Journal::sets) sets;
  MatchedFiles files;
  std::vector<EntryShape> entries;

  template <class = void>
  static constexpr auto describe() {
    using R = JournalMatch;
    return records::record<R>("Journal", records::field("base", &R::base).may_be_absent(),
                              records::field("sets", &R::sets), records::field("files", &R::files),
                              records::field("entries", &R::entries));
  }
};

// The expected files of the comparison going on on this thread.
thread_local FilesExpected* t_expected = nullptr;

// A journal's "files" read as a map of strings is, noting only whether it has a member.
struct CheckedFiles {
  bool any = false;
};

// The journal without its other files: whatever reads as a JournalState reads as this.
struct JournalOutlineShape {
  std::optional<std::string> base;
  decltype(records::Journal::sets) sets;
  CheckedFiles files;
  std::vector<records::Entry> entries;

  template <class = void>
  static constexpr auto describe() {
    using R = JournalOutlineShape;
    return records::record<R>("Journal", records::field("base", &R::base),
                              records::field("sets", &R::sets), records::field("files", &R::files),
                              records::field("entries", &R::entries));
  }
};

// A ListedJournal in the layout of a Journal. Its other files are written as the map of the
// journal's "files" is: the listing's order is the map's, since its paths are unique and in byte
// order.
struct ListedJournalShape {
  const ListedJournal& journal;
};

}  // namespace
}  // namespace dovrel::store

namespace dovrel::records {

template <>
struct Codec<store::SkippedValue> {
  static std::string expecting() { return "any value"; }
  static void read(Reader& r, store::SkippedValue&) { r.skip_value(); }
};

// An object of strings read as the reader of a map of strings reads it, each member handed to
// `each` instead of kept.
template <class Each>
void read_string_members(Reader& r, Each each) {
  r.begin('{', Codec<std::map<std::string, std::string>>::expecting());
  bool first = true;
  std::string key_scratch;
  thread_local std::string value;
  std::string_view key;
  while (r.map_next_key(first, key_scratch, key)) {
    r.count_entry();
    r.map_colon();
    Codec<std::string>::read(r, value);
    each(key, value);
  }
  r.map_end();
  r.leave();
}

template <>
struct Codec<store::MatchedFiles> {
  static std::string expecting() { return Codec<std::map<std::string, std::string>>::expecting(); }
  // A repeated or unordered key can't match the expected files, which are in strictly
  // increasing order.
  static void read(Reader& r, store::MatchedFiles&) {
    store::FilesExpected& expected = *store::t_expected;
    read_string_members(r, [&](std::string_view path, const std::string& hash) {
      const FileEntry* file = expected.next_other();
      if (!file || file->path != path || file->hash != hash) r.error("not as recorded");
    });
  }
};

template <>
struct Codec<store::MatchedBase> {
  static std::string expecting() { return Codec<std::optional<std::string>>::expecting(); }
  static void read(Reader& r, store::MatchedBase& out) {
    Codec<std::optional<std::string>>::read(r, out.value);
    if (out.value != *store::t_expected->base) r.error("not as recorded");
  }
};

template <>
struct Codec<store::CheckedFiles> {
  static std::string expecting() { return Codec<std::map<std::string, std::string>>::expecting(); }
  static void read(Reader& r, store::CheckedFiles& out) {
    read_string_members(r, [&](std::string_view, const std::string&) { out.any = true; });
  }
};

template <>
struct Codec<store::ListedJournalShape> {
  static void write(JsonWriter& w, const store::ListedJournalShape& v) {
    w.begin_object();
    w.key("base");
    Codec<std::optional<std::string>>::write(w, v.journal.base);
    w.key("sets");
    Codec<decltype(Journal::sets)>::write(w, v.journal.sets);
    w.key("files");
    w.begin_object();
    auto set = v.journal.set_places.begin();
    for (std::size_t i = 0; i < v.journal.listed.size(); ++i) {
      if (set != v.journal.set_places.end() && *set == i) {
        ++set;
        continue;
      }
      w.key(v.journal.listed[i].path);
      w.string(v.journal.listed[i].hash);
    }
    w.end_object();
    w.key("entries");
    Codec<std::vector<Entry>>::write(w, v.journal.entries);
    w.end_object();
  }
};

template <>
struct Codec<store::CheckedText> {
  static std::string expecting() { return Codec<std::string>::expecting(); }
  static void read(Reader& r, store::CheckedText&) {
    thread_local std::string scratch;
    Codec<std::string>::read(r, scratch);
  }
};

}  // namespace dovrel::records

namespace dovrel::store {
namespace {

// The first four bytes of the name's SHA-256, as hex.
std::string short_name_hash(std::string_view name) {
  Sha256 sha;
  sha.update(name);
  return sha.hex_digest().substr(0, 8);
}

}  // namespace

std::filesystem::path journal_path(const records::Settings& settings, std::string_view project) {
  std::string name = ids::slug(project);
  if (name != project) name += "-" + short_name_hash(project);
  return store::config_dir() / "journal" /
         (store::installation_record_name(settings) + "-" + name + ".json");
}

std::optional<std::string> read_journal_bytes(const records::Settings& settings,
                                              std::string_view project) {
  auto bytes = platform::read_whole_file(journal_path(settings, project));
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

records::Journal journal_of(const std::optional<std::string>& bytes) {
  if (!bytes) return {};
  auto journal = records::from_json_bytes<records::Journal>(*bytes);
  return journal ? std::move(*journal) : records::Journal{};
}

JournalFile read_journal_file(const records::Settings& settings, std::string_view project) {
  JournalFile file;
  file.bytes = read_journal_bytes(settings, project);
  file.journal = journal_of(file.bytes);
  return file;
}

JournalFile read_journal_state(const records::Settings& settings, std::string_view project) {
  return journal_state_of(read_journal_bytes(settings, project));
}

JournalFile journal_state_of(std::optional<std::string> bytes) {
  JournalFile file;
  if (!bytes) return file;
  if (auto state = records::from_json_bytes<JournalState>(*bytes)) {
    file.journal.base = std::move(state->base);
    file.journal.sets = std::move(state->sets);
    file.journal.files = std::move(state->files);
    file.entries_left = true;
  }
  file.bytes = std::move(*bytes);
  return file;
}

void read_journal_entries(JournalFile& file) {
  if (!file.entries_left) return;
  file.entries_left = false;
  if (auto journal = records::from_json_bytes<JournalEntries>(*file.bytes)) {
    file.journal.entries = std::move(journal->entries);
  }
}

bool records_listing(std::string_view bytes, const std::optional<std::string>& base,
                     Listing listed) {
  FilesExpected expected;
  expected.base = &base;
  expected.listed = listed;
  t_expected = &expected;
  auto read = records::from_json_bytes<JournalMatch>(bytes);
  t_expected = nullptr;
  // Every other file listed was recorded, and the sets walked past are then all the listed ones.
  if (!read || read->base.value != base || expected.next_other() ||
      read->sets.size() != expected.sets.size()) {
    return false;
  }
  return std::all_of(expected.sets.begin(), expected.sets.end(),
                     [&](const records::FileEntry* file) {
                       auto set = read->sets.find(file->path);
                       return set != read->sets.end() && set->second.first == file->hash;
                     });
}

std::optional<JournalOutline> read_journal_outline(std::string_view bytes) {
  auto read = records::from_json_bytes<JournalOutlineShape>(bytes);
  if (!read) return std::nullopt;
  return JournalOutline{std::move(read->base), std::move(read->sets), read->files.any,
                        std::move(read->entries)};
}

records::Journal read_journal(const records::Settings& settings, std::string_view project) {
  return read_journal_file(settings, project).journal;
}

namespace {

Status write_journal_bytes(const records::Settings& settings, std::string_view project,
                           const Result<std::string, records::JsonError>& bytes) {
  std::filesystem::path path = journal_path(settings, project);
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return fail(platform::os_error_text(ec));
  if (!bytes) return fail(bytes.error().text());
  return files::write_file_atomic(path, *bytes);
}

}  // namespace

Status write_journal(const records::Settings& settings, std::string_view project,
                     const records::Journal& journal) {
  return write_journal_bytes(settings, project, records::to_compact_json(journal));
}

Status write_journal(const records::Settings& settings, std::string_view project,
                     const ListedJournal& journal, std::size_t room) {
  // In one piece of memory from the start: a journal of a large folder would otherwise take
  // several growing ones, each fresh memory to touch.
  return write_journal_bytes(settings, project,
                             records::to_compact_json(ListedJournalShape{journal}, room));
}

bool journal_holds(const records::Settings& settings, std::string_view project,
                   std::string_view bytes) {
  std::filesystem::path path = journal_path(settings, project);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec) ||
      std::filesystem::file_size(path, ec) != bytes.size() || ec) {
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  constexpr std::size_t kPiece = 64 * 1024;
  auto piece = std::make_unique<char[]>(kPiece);
  std::size_t at = 0;
  while (in) {
    in.read(piece.get(), kPiece);
    auto n = static_cast<std::size_t>(in.gcount());
    if (n > bytes.size() - at || bytes.compare(at, n, std::string_view(piece.get(), n)) != 0) {
      return false;
    }
    at += n;
  }
  return !in.bad() && at == bytes.size();
}

Result<records::Entry, records::JsonError> deserialize_entry(std::string_view text) {
  return records::from_json_text<records::Entry>(text);
}

std::vector<records::Entry> journal_entries_since(const records::Settings& settings,
                                                  std::string_view project, unsigned days) {
  auto cutoff = store::local_time_text(platform::now() - std::chrono::seconds(86400LL * days));
  std::vector<records::Entry> out;
  // Only the entries are decoded; the rest is checked as the whole journal's reader checks it.
  std::optional<std::string> bytes = read_journal_bytes(settings, project);
  std::optional<JournalOutline> journal;
  if (bytes) journal = read_journal_outline(*bytes);
  if (!journal) return out;
  for (auto& entry : journal->entries) {
    if (!(entry.time < cutoff)) out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace dovrel::store
