/*
 * Reads the environment, the home directory and the Dropbox client's own files to work out a user
 * name, a machine name and a store folder. Each lookup runs through its sources in order and stops
 * at the first usable answer. Missing or unreadable sources count as no answer, so callers get a
 * fallback value and not an error.
 */
#include "store/defaults.h"

#include "base/text.h"
#include "base/utf8.h"
#include "platform/platform.h"
#include "records/json.h"

namespace dovrel::store {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> set_unicode(std::string_view name) {
  auto value = platform::env(name);
  if (!value || !value->valid_unicode) return std::nullopt;
  return value->value;
}

// The "path" of the "personal" account, else of the "business" one, in a Dropbox info.json.
std::optional<fs::path> dropbox_folder_in(const fs::path& info_json) {
  auto text = platform::read_whole_file(info_json);
  if (!text) return std::nullopt;
  auto info = records::from_json_bytes<records::JsonValue>(*text);
  if (!info) return std::nullopt;
  // An account that is absent, isn't an object or has no text "path" is passed over, so a broken
  // "personal" entry still lets "business" answer.
  for (const char* account : {"personal", "business"}) {
    const records::JsonValue* entry = info->find(account);
    if (!entry || !entry->is_object()) continue;
    const records::JsonValue* path = entry->find("path");
    if (path && path->is_string()) return fs::path(path->as_string());
  }
  return std::nullopt;
}

std::optional<fs::path> dropbox_folder() {
  auto profile = platform::home_dir();
  if (!profile) return std::nullopt;
  std::vector<fs::path> account_files{*profile / ".dropbox" / "info.json"};
  for (const char* variable : {"APPDATA", "LOCALAPPDATA"}) {
    if (auto value = platform::env(variable)) {
      account_files.push_back(fs::path(value->value) / "Dropbox" / "info.json");
    }
  }
  for (const fs::path& file : account_files) {
    if (auto folder = dropbox_folder_in(file)) return folder;
  }
  // Reached only when no info.json named a folder; unlike a path from there, these guesses must
  // exist as directories.
  for (const fs::path& folder : {*profile / "Dropbox", *profile / "Library/CloudStorage/Dropbox"}) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return folder;
  }
  return std::nullopt;
}

}  // namespace

std::string default_user() {
  if (auto user = set_unicode("USER")) return *user;
  if (auto user = set_unicode("USERNAME")) return *user;
  return "me";
}

std::string machine_from_hostname(std::optional<std::string_view> output) {
  if (!output) return "computer";
  std::string text = valid_utf8_or_replaced(*output);
  std::string_view name = trim_white_space(text);
  // Without a dot, find gives npos and substr keeps the whole name. "studio.local" becomes
  // "studio", while ".local" leaves nothing and ends as "computer".
  name = name.substr(0, name.find('.'));
  if (name.empty()) return "computer";
  return std::string(name);
}

std::string default_machine() {
  if (auto name = set_unicode("COMPUTERNAME"); name && !name->empty()) return *name;
  auto output = platform::hostname();
  return machine_from_hostname(output ? std::optional<std::string_view>(*output) : std::nullopt);
}

fs::path default_store_root() {
  auto folder = dropbox_folder();
  if (!folder) return {};
  return *folder / "Dovrel";
}

}  // namespace dovrel::store
