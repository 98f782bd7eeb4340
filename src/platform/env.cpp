// Environment variables and the per-user folders derived from them.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "base/utf8.h"
#include "platform/platform.h"

namespace dovrel::platform {
namespace {

// Looks the home folder up by the process's real user id. A failed lookup, a user without an entry
// and an empty folder field all give none.
std::optional<std::filesystem::path> home_from_user_database() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r answers 0 even when no entry matches, so `found` is tested too. The entry's strings
  // lie in `buffer`, so the path is built before it goes.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir || !*found->pw_dir) {
    return std::nullopt;
  }
  return std::filesystem::path(found->pw_dir);
}

}  // namespace

std::optional<EnvValue> env(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  std::string text(value);
  // Checked first, because the braces below move `text` away before they take the flag.
  bool valid = is_valid_utf8(text);
  return EnvValue{std::move(text), valid};
}

std::optional<std::string> env_unicode(std::string_view name) {
  auto found = env(name);
  if (!found || !found->valid_unicode) return std::nullopt;
  return std::move(found->value);
}

// An empty HOME counts as unset; one that isn't valid UTF-8 is still used.
std::optional<std::filesystem::path> home_dir() {
  if (auto home = env("HOME"); home && !home->value.empty())
    return std::filesystem::path(home->value);
  return home_from_user_database();
}

std::optional<std::filesystem::path> config_base_dir() {
  // A relative XDG_CONFIG_HOME is invalid by the XDG rules and must be ignored.
  if (auto xdg = env("XDG_CONFIG_HOME"); xdg && !xdg->value.empty()) {
    std::filesystem::path path(xdg->value);
    // With "conf" here and HOME "/home/ann", the answer is "/home/ann/.config".
    if (path.is_absolute()) return path;
  }
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".config";
}

}  // namespace dovrel::platform
