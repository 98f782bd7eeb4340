// Reading this computer's own small files (settings, caches, account files); internal.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace dovrel::store {

// The whole content of a regular file; none when it is missing or can't be read.
std::optional<std::string> read_local_file(const std::filesystem::path& path);

}  // namespace dovrel::store
