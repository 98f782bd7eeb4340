// Replacing local files without ever leaving a half-written one, and renames that ride out a
// file another program holds open for a moment.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "base/result.h"

namespace dovrel::files {

// Writes bytes to a sibling temporary file, syncs it to disk and renames it over path. Readers
// see the old content or the whole new content, never a part. The parent folder must exist.
// A failure is the system's error text, e.g. "No such file or directory (os error 2)".
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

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
