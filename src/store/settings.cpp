// settings.json: where it lies, how a first start fills it, and how it is replaced.
#include <memory>

#include "base/sha256.h"
#include "files/files.h"
#include "ids/ids.h"
#include "platform/platform.h"
#include "records/json.h"
#include "store/defaults.h"
#include "store/settings_file.h"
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

enum class FileState { Missing, Readable, Unreadable };

struct SettingsFile {
  FileState state = FileState::Missing;
  std::optional<records::Settings> settings;  // when it reads
  std::string bytes;                          // what could be read of it
};

SettingsFile read_settings_file(const fs::path& path) {
  SettingsFile file;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return file;
  file.state = FileState::Unreadable;
  auto bytes = platform::read_whole_file(path);
  if (!bytes) return file;
  file.bytes = std::move(*bytes);
  if (auto parsed = records::from_json_bytes<records::Settings>(file.bytes)) {
    file.state = FileState::Readable;
    file.settings = std::move(*parsed);
  }
  return file;
}

// The settings as a later save compares them: without the snapshot they themselves carry.
std::shared_ptr<const records::Settings> snapshot(const records::Settings& settings) {
  auto copy = std::make_shared<records::Settings>(settings);
  copy->on_disk.seen = nullptr;
  return copy;
}

// Replaces settings.json whole; the caller holds the configuration folder's lock.
Status write_settings(const fs::path& path, const records::Settings& settings) {
  auto bytes = records::to_pretty_json(settings);
  if (!bytes) return fail(bytes.error().text());
  return files::write_file_atomic(path, *bytes);
}

// Settings for a computer whose settings.json is missing, damaged or without an install id,
// written at once. What the damaged file still holds is taken over, and the install id comes
// back from its own file, so that this computer's turns and records stay its own.
records::Settings start_afresh(const fs::path& path, const SettingsFile& file) {
  bool may_save = true;
  records::Settings settings = file.settings ? *file.settings : default_settings();
  if (file.state == FileState::Unreadable) {
    may_save = set_aside_unreadable(path);
    recover_settings(file.bytes, settings);
  }
  apply_overrides(settings);
  if (settings.install.empty() && !file.settings) {
    settings.install = remembered_install_id(config_dir()).value_or("");
  }
  if (settings.install.empty()) settings.install = ids::new_id();
  // Failing to save costs only the new install id; the settings still serve this run.
  if (may_save && write_settings(path, settings).ok()) settings.on_disk.seen = snapshot(settings);
  remember_install_id(config_dir(), settings.install);
  return settings;
}

}  // namespace

fs::path config_dir() {
  if (auto dir = platform::env("DOVREL_CONFIG_DIR")) return fs::path(dir->value);
  if (auto base = platform::config_base_dir()) return *base / "Dovrel";
  return fs::path("Dovrel");
}

Result<platform::FolderLock> lock_project(std::string_view project) {
  Sha256 sha;
  sha.update(project);
  // A hash makes any project name one plain, fixed-length path component.
  fs::path folder = config_dir() / "locks" / sha.hex_digest().substr(0, 32);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(platform::os_error_text(ec));
  return platform::lock_folder(folder);
}

Result<platform::FolderLock> lock_config_dir() {
  fs::path dir = config_dir();
  if (dir.empty()) dir = ".";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(platform::os_error_text(ec));
  return platform::lock_folder(dir);
}

records::Settings load_settings() {
  const fs::path path = settings_path();
  SettingsFile file = read_settings_file(path);
  if (!file.settings || file.settings->install.empty()) {
    // A first start, a damaged file or a missing install id is settled once, under the lock, so
    // that two commands starting together end with one install id and one set-aside file.
    auto lock = lock_config_dir();
    file = read_settings_file(path);
    if (!file.settings || file.settings->install.empty()) return start_afresh(path, file);
  }
  records::Settings settings = *file.settings;
  remember_install_id(config_dir(), settings.install);
  settings.on_disk.seen = std::make_shared<const records::Settings>(std::move(*file.settings));
  apply_overrides(settings);
  return settings;
}

void reread_settings(records::Settings& held) {
  if (!held.on_disk.seen) return;
  SettingsFile file = read_settings_file(settings_path());
  if (!file.settings || file.settings->install.empty()) return;
  auto seen = std::make_shared<const records::Settings>(*file.settings);
  records::Settings now = std::move(*file.settings);
  apply_overrides(now);
  records::Settings merged = merge_settings_change(std::move(now), *held.on_disk.seen, held);
  // The file never holds the account's token, so the account keeps the one it had.
  if (merged.sync && held.sync && merged.sync->url == held.sync->url &&
      merged.sync->token.empty()) {
    merged.sync->token = held.sync->token;
  }
  merged.on_disk.seen = std::move(seen);
  held = std::move(merged);
}

Status save_settings(const records::Settings& settings) {
  auto lock = lock_config_dir();
  if (!lock) return lock.failure();
  const fs::path path = settings_path();
  SettingsFile file = read_settings_file(path);
  if (file.state == FileState::Unreadable && !set_aside_unreadable(path)) {
    return fail("settings.json can't be read and couldn't be set aside, so it was left as it is");
  }
  records::Settings merged = settings;
  if (settings.on_disk.seen && file.settings) {
    merged = merge_settings_change(std::move(*file.settings), *settings.on_disk.seen, settings);
  }
  if (Status written = write_settings(path, merged); !written) return written;
  settings.on_disk.seen = snapshot(settings);
  return {};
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
  return backend::installation_name(settings.install, settings.machine);
}

bool is_this_installation(std::string_view install, std::string_view machine,
                          const records::Settings& settings) {
  if (!install.empty() && !settings.install.empty()) return install == settings.install;
  return machine == settings.machine;
}

}  // namespace dovrel::store
