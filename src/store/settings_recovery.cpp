// What a damaged settings file still holds, and the install id's own file beside it.
#include "base/text.h"
#include "files/files.h"
#include "ids/ids.h"
#include "platform/platform.h"
#include "records/json.h"
#include "store/settings_file.h"

namespace dovrel::store {
namespace {

namespace fs = std::filesystem;

fs::path install_id_path(const fs::path& config) {
  return config / "install-id";
}

// A missing key or a value that doesn't convert to T leaves the target as the caller had it, so
// one bad field costs only itself.
template <class T>
void take_if_it_reads(const records::JsonObject& object, std::string_view key, T& into) {
  auto found = object.find(key);
  if (found == object.end()) return;
  if (auto value = records::from_json_value<T>(found->second)) into = std::move(*value);
}

}  // namespace

// Salvages field by field, but only from bytes that still parse as one JSON object; a file cut off
// halfway changes nothing in the settings passed in.
void recover_settings(std::string_view bytes, records::Settings& into) {
  auto parsed = records::from_json_bytes<records::JsonValue>(bytes);
  if (!parsed || !parsed->is_object()) return;
  const records::JsonObject& object = parsed->as_object();
  take_if_it_reads(object, "user", into.user);
  take_if_it_reads(object, "machine", into.machine);
  take_if_it_reads(object, "store_root", into.store_root);
  take_if_it_reads(object, "tester_token", into.tester_token);
  take_if_it_reads(object, "install", into.install);
  take_if_it_reads(object, "sync", into.sync);
  // Keep this block last: without a "projects" object the function returns here, and a field read
  // below it would be skipped.
  auto projects = object.find("projects");
  if (projects == object.end() || !projects->second.is_object()) return;
  for (const auto& [name, entry] : projects->second.as_object()) {
    if (auto local = records::from_json_value<records::LocalProject>(entry)) {
      // A project already there under the same name is replaced; names the file lacks stay.
      into.projects.insert_or_assign(name, std::move(*local));
    }
  }
}

std::optional<std::string> remembered_install_id(const fs::path& config) {
  auto bytes = platform::read_whole_file(install_id_path(config));
  if (!bytes) return std::nullopt;
  // The file is written with a line end, so "abc\n" has to become "abc" before the name check.
  std::string id(trim_white_space(*bytes));
  // Anything but a plain record name wasn't written by us, whatever it says.
  if (!ids::is_plain_name(id)) return std::nullopt;
  return id;
}

void remember_install_id(const fs::path& config, const std::string& install) {
  // A missing or refused file reads as none, which equals no id, so it is written anew; a matching
  // one is left alone.
  if (install.empty() || remembered_install_id(config) == install) return;
  (void)files::write_file_atomic(install_id_path(config), install + "\n");
}

}  // namespace dovrel::store
