// Where a project's journal lies and how it is read and written.
#include "base/sha256.h"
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

}  // namespace
}  // namespace dovrel::store

namespace dovrel::records {

template <>
struct Codec<store::SkippedValue> {
  static std::string expecting() { return "any value"; }
  static void read(Reader& r, store::SkippedValue&) { r.skip_value(); }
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
  JournalFile file;
  auto bytes = platform::read_whole_file(journal_path(settings, project));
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

records::Journal read_journal(const records::Settings& settings, std::string_view project) {
  return read_journal_file(settings, project).journal;
}

Status write_journal(const records::Settings& settings, std::string_view project,
                     const records::Journal& journal) {
  std::filesystem::path path = journal_path(settings, project);
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return fail(platform::os_error_text(ec));
  auto bytes = records::to_compact_json(journal);
  if (!bytes) return fail(bytes.error().text());
  return files::write_file_atomic(path, *bytes);
}

Result<records::Entry, records::JsonError> deserialize_entry(std::string_view text) {
  return records::from_json_text<records::Entry>(text);
}

std::vector<records::Entry> journal_entries_since(const records::Settings& settings,
                                                  std::string_view project, unsigned days) {
  auto cutoff = store::local_time_text(platform::now() - std::chrono::seconds(86400LL * days));
  std::vector<records::Entry> out;
  for (auto& entry : read_journal(settings, project).entries) {
    if (!(entry.time < cutoff)) out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace dovrel::store
