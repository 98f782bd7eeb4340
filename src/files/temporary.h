// The names of the temporary files that replaces write beside their targets; internal to files.
#pragma once

#include <filesystem>
#include <string_view>

namespace dovrel::files {

// "<stem>.<process id>-<n>.dovrel-tmp" beside target, unique across threads and processes.
std::filesystem::path temporary_path(const std::filesystem::path& target);
// Whether a name is one temporary_path gives.
bool is_temporary_name(std::string_view name);

}  // namespace dovrel::files
