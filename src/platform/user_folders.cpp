// The desktop's own music and documents folders, as the user named them in user-dirs.dirs.
#include <string_view>

#include "base/utf8.h"
#include "platform/platform.h"

namespace dovrel::platform {
namespace {

// The folder a user-dirs.dirs line gives, such as XDG_MUSIC_DIR="$HOME/Musik". The file is
// meant for a shell, so only the two plain forms are taken: a quoted "$HOME/..." or a quoted
// absolute path, with no escapes, quotes or other variables inside; anything else counts as unset.
std::optional<std::filesystem::path> user_dirs_value(std::string_view value,
                                                     const std::filesystem::path& home) {
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
  value = value.substr(1, value.size() - 2);
  constexpr std::string_view kHome = "$HOME/";
  const bool under_home = value.starts_with(kHome);
  if (under_home) value.remove_prefix(kHome.size());
  if (value.empty() || value.find_first_of("\\\"$`") != std::string_view::npos) {
    return std::nullopt;
  }
  if (!is_valid_utf8(value)) return std::nullopt;
  if (under_home) return home / std::filesystem::path(value).relative_path();
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

// The last line that sets `key`, as the shell that reads the file would see it.
std::optional<std::filesystem::path> user_dirs_entry(std::string_view key,
                                                     const std::filesystem::path& home) {
  auto base = config_base_dir();
  if (!base) return std::nullopt;
  auto text = read_file_up_to(*base / "user-dirs.dirs", 64 * 1024);
  if (!text || !*text) return std::nullopt;
  std::optional<std::string_view> last;
  std::string_view rest = **text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.starts_with(key) && line.substr(key.size()).starts_with('=')) {
      last = line.substr(key.size() + 1);
    }
  }
  if (!last) return std::nullopt;
  return user_dirs_value(*last, home);
}

}  // namespace

std::optional<std::filesystem::path> user_folder(UserFolder which) {
  auto home = home_dir();
  if (!home) return std::nullopt;
  const bool music = which == UserFolder::Music;
  if (auto chosen = user_dirs_entry(music ? "XDG_MUSIC_DIR" : "XDG_DOCUMENTS_DIR", *home)) {
    return chosen;
  }
  return *home / (music ? "Music" : "Documents");
}

}  // namespace dovrel::platform
