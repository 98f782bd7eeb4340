// The local journal: the steps a musician saved in the DAW between two saves, kept on this
// computer only (in the configuration folder, never in the exchange place). Whenever the store
// looks at a project, update_journal compares the folder with what the journal last recorded
// and appends an entry when a set or the list of other files changed.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/file_entry.h"
#include "records/journal.h"
#include "records/json.h"
#include "records/settings.h"

namespace dovrel::store {

// A folder's files as a scan listed them, in path order, borrowed from their owner.
using Listing = std::span<const records::FileEntry>;

// <config>/journal/<install id or machine slug>-<project slug>.json. A project whose name isn't
// its own slug gets eight hex digits of the name's hash after the slug, so that two projects
// such as "My Song" and "My-Song" never share a journal.
std::filesystem::path journal_path(const records::Settings& settings, std::string_view project);

// The empty journal when the file is missing, unreadable or not a journal. Never fails.
records::Journal read_journal(const records::Settings& settings, std::string_view project);
Status write_journal(const records::Settings& settings, std::string_view project,
                     const records::Journal& journal);

// The journal with the bytes it was read from (none when the file can't be read), so that a
// writer can tell whether another command replaced the file since it read it.
struct JournalFile {
  std::optional<std::string> bytes;
  records::Journal journal;
  bool entries_left = false;  // the entries are still only in the bytes
};
JournalFile read_journal_file(const records::Settings& settings, std::string_view project);
// The file's bytes alone, for a writer that reads the journal they hold (journal_of) only when
// they differ from the ones it read before.
std::optional<std::string> read_journal_bytes(const records::Settings& settings,
                                              std::string_view project);
records::Journal journal_of(const std::optional<std::string>& bytes);
// The same with the entries checked but left in the bytes, for the many looks at a folder that
// change nothing; read_journal_entries decodes them once a change needs them.
JournalFile read_journal_state(const records::Settings& settings, std::string_view project);
// Whether the bytes read as read_journal_state reads them into a journal against that base whose
// sets and other files are exactly the listing's, each with the listed hash: the look at an
// unchanged folder, without building the journal's maps. False whenever that isn't sure.
bool records_listing(std::string_view bytes, const std::optional<std::string>& base,
                     Listing listed);
// read_journal_state of bytes already read.
JournalFile journal_state_of(std::optional<std::string> bytes);
// A journal's bytes read without their other files, which are only checked: the base, the sets,
// whether it records any other file, and the entries; none when read_journal_state would find no
// journal in them.
struct JournalOutline {
  std::optional<std::string> base;
  decltype(records::Journal::sets) sets;
  bool has_files = false;
  std::vector<records::Entry> entries;
};
std::optional<JournalOutline> read_journal_outline(std::string_view bytes);

// A journal whose other files are the files of a listing that aren't sets, borrowed rather than
// gathered into a map; written as the same bytes as the Journal holding them. The places of the
// sets in the listing, in increasing order, are told once by whoever fills it in.
struct ListedJournal {
  std::optional<std::string> base;
  decltype(records::Journal::sets) sets;
  Listing listed;
  std::vector<std::size_t> set_places;
  std::vector<records::Entry> entries;
};
// `room` is the size the bytes are expected to reach, so that they are laid out in one piece.
Status write_journal(const records::Settings& settings, std::string_view project,
                     const ListedJournal& journal, std::size_t room);
void read_journal_entries(JournalFile& file);
// Whether the journal file holds exactly these bytes, read piece by piece rather than whole;
// false when it can't be read.
bool journal_holds(const records::Settings& settings, std::string_view project,
                   std::string_view bytes);

// Brings the journal up to date with the project folder; the entry this call appended, or none.
// Callers call it for its effect and ignore the result.
Result<std::optional<records::Entry>> update_journal(const records::Settings& settings,
                                                     std::string_view project);
// The same with the folder's files as this command's scan listed them, so that a command lists
// the folder once; the list is only read, and must outlive the call.
Result<std::optional<records::Entry>> update_journal(const records::Settings& settings,
                                                     std::string_view project, Listing files);

// The entries no older than that many days, oldest first; empty without a readable journal.
std::vector<records::Entry> journal_entries_since(const records::Settings& settings,
                                                  std::string_view project, unsigned days);

// One journal entry from JSON text.
Result<records::Entry, records::JsonError> deserialize_entry(std::string_view text);

}  // namespace dovrel::store
