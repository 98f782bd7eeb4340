// The files of a base save in their compact table, for the commands that compare a folder with
// its base and need nothing else of the save: no string is made per path and hash.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "backend/backend.h"
#include "records/file_entry.h"
#include "records/local_changes.h"
#include "records/save_outline.h"

namespace dovrel::store {

// The files of the save of that id, the record read and checked exactly as load_whole_save reads
// and checks it; none when load_whole_save would give none.
std::optional<records::FileTable> load_save_files(backend::Backend& backend, std::string_view id);

// diff_files with the earlier list as a table.
records::LocalChanges diff_files(const records::FileTable& earlier,
                                 const std::vector<records::FileEntry>& later);

}  // namespace dovrel::store
