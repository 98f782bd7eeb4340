// Reading every record of one kind at once, for the views that read all of a project's saves
// every few seconds: in the shared folder those are thousands of small files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "backend/backend.h"

namespace dovrel::backend {

// The same records, in the same order, as backend.read_record_data(kind). In the shared folder
// each file is opened once and read to its end, with no look at it beforehand: the listing has
// already said that it is a regular file.
std::vector<std::string> read_all_record_data(Backend& backend, std::string_view kind);

}  // namespace dovrel::backend
