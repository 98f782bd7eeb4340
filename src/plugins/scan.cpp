// The scan of this computer's plug-in folders. Links are followed, bundles are not entered, and
// each folder's entries are taken in name order, so the walk of a folder that stops at its first
// error finds the same plug-ins on every file system.
#include <algorithm>
#include <mutex>
#include <set>

#include "base/utf8.h"
#include "platform/platform.h"
#include "plugins/plugins.h"

namespace dovrel::plugins {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxDepth = 256;

bool is_plugin_extension(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string ext(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return ext == "vst3" || ext == "clap" || ext == "component" || ext == "vst" || ext == "dll";
}

class Walk {
 public:
  explicit Walk(std::set<std::string>& found) : found_(found) {}
  // False once the walk met an error; what it found until then stays found.
  // `kind` is what the folder's listing said of the entry, when it said anything: a link or an
  // entry of unknown kind is examined, anything else is taken as listed.
  bool entry(const fs::path& path, std::string name, fs::file_type kind = fs::file_type::unknown);

 private:
  bool folder(const fs::path& path);
  std::set<std::string>& found_;
  std::vector<platform::FileIdentity> above_;  // the folders being walked, outermost first
};

bool Walk::entry(const fs::path& path, std::string name, fs::file_type kind) {
  if (kind == fs::file_type::unknown || kind == fs::file_type::symlink ||
      kind == fs::file_type::none) {
    std::error_code ec;
    fs::file_status st = fs::status(path, ec);  // links followed; a dangling one is an error
    if (ec || !fs::exists(st)) return false;
    kind = st.type();
  }
  bool plugin = is_valid_utf8(name) && is_plugin_extension(name);
  if (plugin) found_.insert(std::move(name));
  if (kind != fs::file_type::directory || plugin) return true;
  return folder(path);
}

bool Walk::folder(const fs::path& path) {
  // Deeper than any plug-in folder; a crafted chain of links must not exhaust the stack.
  if (above_.size() >= kMaxDepth) return false;
  auto id = platform::file_identity(path);
  if (!id || std::find(above_.begin(), above_.end(), *id) != above_.end()) return false;
  std::vector<std::pair<std::string, fs::file_type>> names;
  std::error_code ec;
  fs::directory_iterator it(path, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code unknown;  // the listing's own word on the kind, which costs no examination
    fs::file_type kind = it->symlink_status(unknown).type();
    names.emplace_back(it->path().filename().string(), unknown ? fs::file_type::unknown : kind);
  }
  if (ec) return false;
  std::sort(names.begin(), names.end());
  above_.push_back(*id);
  for (auto& [name, kind] : names) {
    fs::path child = path / name;
    if (!entry(child, std::move(name), kind)) return false;
  }
  above_.pop_back();
  return true;
}

// Every reader copies the list under the lock; the first one waits for the first scan.
struct Cache {
  Cache() : list(scan_plugins()) {}
  std::mutex mutex;
  std::vector<std::string> list;
};

Cache& cache() {
  static Cache c;
  return c;
}

}  // namespace

std::vector<std::string> split_path_list(std::string_view list) {
  std::vector<std::string> pieces;
  std::string piece;
  bool quoted = false;
  for (char c : list) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      if (!piece.empty()) pieces.push_back(std::move(piece));
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

std::vector<fs::path> plugin_folders() {
  std::vector<fs::path> folders;
  if (!platform::env("DOVREL_PLUGIN_DIRS_ONLY")) {
    fs::path pf = platform::env_unicode("ProgramFiles").value_or("C:\\Program Files");
    for (const char* sub : {"Common Files/VST3", "Common Files/VST2", "Common Files/CLAP",
                            "VSTPlugins", "Steinberg/VSTPlugins"})
      folders.push_back(pf / sub);
    fs::path pf86 = platform::env_unicode("ProgramFiles(x86)").value_or("C:\\Program Files (x86)");
    for (const char* sub : {"VSTPlugins", "Steinberg/VSTPlugins", "Common Files/VST3"})
      folders.push_back(pf86 / sub);
  }
  if (auto extra = platform::env_unicode("DOVREL_PLUGIN_DIRS")) {
    for (auto& piece : split_path_list(*extra)) folders.emplace_back(std::move(piece));
  }
  return folders;
}

std::vector<std::string> scan_plugin_folders(const std::vector<fs::path>& folders) {
  std::set<std::string> found;
  for (const auto& folder : folders) {
    Walk walk(found);
    (void)walk.entry(folder, folder.filename().string());
  }
  return {found.begin(), found.end()};
}

std::vector<std::string> scan_plugins() {
  return scan_plugin_folders(plugin_folders());
}

std::vector<std::string> cached_plugins() {
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  return c.list;
}

std::size_t rescan_plugins() {
  std::vector<std::string> list = scan_plugins();
  std::size_t count = list.size();
  Cache& c = cache();
  std::lock_guard lock(c.mutex);
  c.list = std::move(list);
  return count;
}

}  // namespace dovrel::plugins
