// Turning a path stored in a save into a place in the project folder, and the names Windows
// can't hold. Both are checked before anything is written, since saves come from other computers.
#include <array>

#include "base/text.h"
#include "ids/ids.h"
#include "store/versions.h"

namespace dovrel::store {

Result<std::filesystem::path> check_save_path(const std::filesystem::path& folder,
                                              std::string_view stored) {
  if (!ids::is_safe_relative_path(stored)) {
    return fail("'" + std::string(stored) +
                "' isn't a path inside the project; the save is damaged.");
  }
  std::filesystem::path path = folder;
  std::string_view rest = stored;
  for (;;) {
    std::size_t slash = rest.find('/');
    path /= std::string(rest.substr(0, slash));
    if (slash == std::string_view::npos) return path;
    rest.remove_prefix(slash + 1);
    // A folder on the way that is a link could lead anywhere on the disk.
    std::error_code ec;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) {
      return fail(path.string() + " is a link to somewhere else; Dovrel won't write through it.");
    }
  }
}

bool is_unusable_on_windows(std::string_view component) {
  if (component.find_first_of("?*<>|\"") != std::string_view::npos) return true;
  if (!component.empty() && (component.back() == ' ' || component.back() == '.')) return true;
  std::string_view stem = component.substr(0, component.find('.'));
  // Only trailing white space goes: " con" is a name Windows takes.
  std::string_view trimmed = trim_white_space(stem);
  stem =
      trimmed.empty()
          ? std::string_view()
          : stem.substr(0, static_cast<std::size_t>(trimmed.data() - stem.data()) + trimmed.size());
  std::string lowered = lower_case(stem);
  static constexpr std::array<std::string_view, 4> kDevices{"con", "prn", "aux", "nul"};
  for (std::string_view device : kDevices) {
    if (lowered == device) return true;
  }
  return lowered.size() == 4 && (lowered.starts_with("com") || lowered.starts_with("lpt")) &&
         lowered[3] >= '1' && lowered[3] <= '9';
}

}  // namespace dovrel::store
