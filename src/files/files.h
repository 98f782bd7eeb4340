// Replacing local files without ever leaving a half-written one, and renames that ride out a
// file another program holds open for a moment.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/result.h"
#include "platform/platform.h"

namespace dovrel::files {

// Writes bytes to a sibling temporary file, syncs it to disk and renames it over path. Readers
// see the old content or the whole new content, never a part. The parent folder must exist.
// A failure is the system's error text, e.g. "No such file or directory (os error 2)".
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes);
// The same without the sync, for a cache that checks its own bytes when it is read: a crash may
// leave it old, empty or cut short, which then costs only the time to build it again, and no
// command waits for the disk to take it.
Status write_cache_atomic(const std::filesystem::path& path, std::string_view bytes);

// What a file in a project folder was when it was read, so that it is replaced later only while
// it is still that file: the program that owns it (the DAW) may save over it meanwhile.
struct ReadState {
  std::optional<platform::FileStamp> stamp;  // none: nothing was there
  // The hash of what was read, kept when the file had changed so shortly before that a save
  // within the same tick of its clock would leave the stamp as it was.
  std::optional<std::string> hash;
};
struct ReadForReplace {
  std::string bytes;
  ReadState state;
};
// The whole file and what it was when read. A failure is the system's error text.
Result<ReadForReplace> read_for_replace(const std::filesystem::path& path);
// What is at path now, for a file that is going to be written anew rather than edited; a path
// with nothing there gives a state that only nothing matches.
ReadState state_for_replace(const std::filesystem::path& path);

// Writes bytes beside target and puts them in its place only if target is still what `read`
// says: checked after the swap, on what came out, and swapped back when it isn't, so a save made
// at any moment before is never lost. When the file changed, nothing is changed and the failure
// is `changed_sentence`; any other failure is the system's error text.
Status replace_if_unchanged(const std::filesystem::path& target, std::string_view bytes,
                            const ReadState& read, std::string_view changed_sentence);
// The same for a new file already written at `draft` beside target; the draft is gone afterwards.
Status place_if_unchanged(const std::filesystem::path& draft, const std::filesystem::path& target,
                          const ReadState& read, std::string_view changed_sentence);

// A copy of a set's bytes in the folder's "Backup", named "{stem} [{reason} {local time}].{ext}"
// with a number added when that name is taken; the path of the copy.
Result<std::filesystem::path> write_backup(const std::filesystem::path& folder,
                                           const std::string& set_name, std::string_view reason,
                                           std::string_view bytes);

namespace detail {
using BeforeReplaceFn = std::function<void(const std::filesystem::path& target)>;
// Installs a function run just before a replace puts its file in place (tests change the target
// there, as a DAW saving at the worst moment would); returns the one it replaces.
BeforeReplaceFn exchange_before_replace(BeforeReplaceFn fn);
}  // namespace detail
using ScopedBeforeReplace =
    platform::ScopedOverride<detail::BeforeReplaceFn, &detail::exchange_before_replace>;

// Renames from to to, replacing to. A failure that suggests the file is held by someone is
// retried after 50, 100, 200, 400, 800 and 1600 ms, then the rename is tried a last time.
// A failure is the system's error text of the last attempt.
Status rename_with_retry(const std::filesystem::path& from, const std::filesystem::path& to);
// The same, leaving the last attempt's error itself in ec (cleared on success), for callers
// whose sentence depends on whether the file was held.
void rename_with_retry(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::error_code& ec);

// Undoes a series of moves, each given as (former path, moved path): walks them last to first,
// recreates the former parent folder and renames the file back. Failures are skipped.
void put_moved_files_back(
    const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& moves);

// Removes path and everything under it, entry by entry through platform::remove_entry, without
// following links; what can't be removed stays.
void remove_tree_quietly(const std::filesystem::path& path);

// The canonical form of path, even when its last parts don't exist yet: the nearest ancestor
// that exists is resolved and the missing names are joined back on. None when nothing resolves.
std::optional<std::filesystem::path> resolve_existing_path(const std::filesystem::path& path);

}  // namespace dovrel::files
