// What a first start invents for a new settings file; internal to the module.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dovrel::store {

// USER, else USERNAME (each when set and valid Unicode, even empty), else "me".
std::string default_user();
// COMPUTERNAME when non-empty, else the "hostname" output up to its first ".", else "computer".
std::string default_machine();
// The machine name in the output of "hostname": trimmed and cut before the first ".".
std::string machine_from_hostname(std::optional<std::string_view> output);
// The Dropbox client's folder joined with "Dovrel"; the empty path when there is none.
std::filesystem::path default_store_root();

}  // namespace dovrel::store
