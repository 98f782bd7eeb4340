// Making and storing new saves, and the copy progress the version operations keep; internal to
// the store module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/backend.h"
#include "base/result.h"
#include "daw/daw.h"
#include "records/save.h"
#include "records/settings.h"
#include "store/store.h"

namespace dovrel::store {

inline constexpr std::string_view kMissingVersion =
    "That version isn't on this computer yet: it may still be syncing, or Dovrel can't reach "
    "Dovrel Sync right now. Try again in a bit.";

// A new save id that load_saves will accept: the machine name goes into the id file-safe, and a
// name whose file-safe form isn't plain ASCII (or is very long) is cut down to what an id may hold.
std::string storable_save_id(std::string_view machine);

// The sentence for a save that load_saves would leave out as damaged, so that it is refused
// instead of being stored and then silently missing; none for a save that will read back.
std::optional<std::string> unstorable_save(const records::Save& save);
// The refusal of files two of which differ only in letter case; none when there are none.
std::optional<std::string> case_twin_refusal(const std::vector<records::FileEntry>& files);

// The record put_save writes for the save, or its refusal; put_save is the write of these bytes.
Result<std::string> save_record_bytes(const records::Save& save);

// The hosted id the account knows for the name, unless the user left that project. The ids the
// service tells the hosted client about join here once that client exists.
std::optional<std::string> account_project_id(const records::SyncAccount& account,
                                              std::string_view name);

// Stores a save whose files are stored already and makes it the version the project's folder
// is on; refused as unstorable_save says, before anything is written.
Result<records::Save> store_as_base(records::Settings& settings, backend::Backend& backend,
                                    std::string_view project, records::Save save);

// A new save by this computer, on top of parent: id, user, machine, install and the local time.
records::Save new_save_by(const records::Settings& settings, std::optional<std::string> parent,
                          std::string branch);

// require_readable_sets, where a set the earlier version holds with the same content at the same
// path is not read again when the DAW's summary depends on the set alone: the version's summary
// is taken.
Result<daw::SetSummaries> require_readable_sets_since(const std::filesystem::path& folder,
                                                      const std::vector<records::FileEntry>& files,
                                                      const records::Save* earlier);

// upload_files, with `ready` asked once the place has said which files it lacks and before any is
// put: a failure of `ready` is the upload's, and nothing is put.
Status upload_files_when_ready(backend::Backend& backend, const std::filesystem::path& folder,
                               const std::vector<records::FileEntry>& files,
                               const std::function<Status()>& ready);

// How many threads a transfer of that many files and bytes to or from the place is worth: one
// unless the place takes files on several threads at once, and never more than the work needs.
std::size_t transfer_threads(const backend::Backend& place, std::size_t files, std::uint64_t bytes);

}  // namespace dovrel::store

namespace dovrel::store {

// The process-wide copy progress behind copy_progress(): copy_project_down starts and ends a
// record; materialize_save fills in its counters through copy_down_progress() while one is there.
void begin_copy_progress(std::string name);
void end_copy_progress();
void set_copy_totals(std::uint64_t files, std::uint64_t bytes);

}  // namespace dovrel::store
