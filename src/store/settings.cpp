// settings.json: where it lies, how a first start fills it, and how it is replaced.
#include <cstdio>

#include "files/files.h"
#include "ids/ids.h"
#include "platform/platform.h"
#include "records/json.h"
#include "store/defaults.h"
#include "store/store.h"

namespace dovrel::store {
namespace {

namespace fs = std::filesystem;

fs::path settings_path() {
  return config_dir() / "settings.json";
}

records::Settings default_settings() {
  records::Settings settings;
  settings.user = default_user();
  settings.machine = default_machine();
  settings.store_root = default_store_root();
  return settings;
}

void apply_overrides(records::Settings& settings) {
  if (auto machine = platform::env("DOVREL_MACHINE"); machine && machine->valid_unicode) {
    settings.machine = machine->value;
  }
  if (auto store = platform::env("DOVREL_STORE")) settings.store_root = fs::path(store->value);
}

// A settings file that exists but can't be read may still hold project registrations, a tester
// code or the install id; it goes aside under a name of its own before the defaults replace it.
bool set_aside_unreadable(const fs::path& path) {
  auto at = std::chrono::floor<std::chrono::seconds>(platform::now());
  std::string stamp = utc_time_text(at);  // "2024-01-31T15:45:02+00:00"
  std::string compact;
  for (char c : stamp.substr(0, 19)) {
    if (c != '-' && c != ':') compact += c;
  }
  for (int n = 1; n < 1000; ++n) {
    std::string name = "settings.unreadable-" + compact + "Z" +
                       (n == 1 ? std::string() : "-" + std::to_string(n)) + ".json";
    fs::path aside = path.parent_path() / name;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(aside, ec))) continue;
    return files::rename_with_retry(path, aside).ok();
  }
  return false;
}

}  // namespace

fs::path config_dir() {
  if (auto dir = platform::env("DOVREL_CONFIG_DIR")) return fs::path(dir->value);
  if (auto base = platform::config_base_dir()) return *base / "Dovrel";
  return fs::path("Dovrel");
}

records::Settings load_settings() {
  fs::path path = settings_path();
  std::optional<records::Settings> loaded;
  if (auto bytes = platform::read_whole_file(path)) {
    if (auto parsed = records::from_json_bytes<records::Settings>(*bytes)) {
      loaded = std::move(*parsed);
    }
  }
  bool may_save = true;
  if (!loaded) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(path, ec))) may_save = set_aside_unreadable(path);
  }
  records::Settings settings = loaded ? std::move(*loaded) : default_settings();
  apply_overrides(settings);
  if (settings.install.empty()) {
    settings.install = ids::new_id();
    // Failing to save costs only the new install id; the settings still serve this run.
    if (may_save) (void)save_settings(settings);
  }
  return settings;
}

Status save_settings(const records::Settings& settings) {
  fs::path dir = config_dir();
  std::error_code ec;
  if (!dir.empty()) fs::create_directories(dir, ec);
  if (ec) return fail(platform::os_error_text(ec));
  auto bytes = records::to_pretty_json(settings);
  if (!bytes) return fail(bytes.error().text());
  return files::write_file_atomic(settings_path(), *bytes);
}

Result<records::LocalProject> local_project(const records::Settings& settings,
                                            std::string_view project) {
  auto it = settings.projects.find(std::string(project));
  if (it == settings.projects.end()) {
    return fail("'" + std::string(project) + "' isn't set up on this computer yet");
  }
  return it->second;
}

std::string installation_record_name(const records::Settings& settings) {
  if (!settings.install.empty()) return settings.install;
  return ids::slug(settings.machine);
}

bool is_this_installation(std::string_view install, std::string_view machine,
                          const records::Settings& settings) {
  if (!install.empty() && !settings.install.empty()) return install == settings.install;
  return machine == settings.machine;
}

}  // namespace dovrel::store
