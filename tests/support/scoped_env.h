// Environment variables set or unset for a while, put back as they were afterwards.
#pragma once

#include <stdlib.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dovrel::testing {

// Sets (a value) or unsets (none) each variable for its lifetime, e.g.
//   ScopedEnv env({{"DOVREL_CONFIG_DIR", dir.string()}, {"DOVREL_SYNC_URL", std::nullopt}});
class ScopedEnv {
 public:
  using Values = std::initializer_list<std::pair<std::string, std::optional<std::string>>>;
  explicit ScopedEnv(Values values) {
    for (const auto& [name, value] : values) set(name, value);
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first, it->second);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // One more variable, put back with the others.
  void set(const std::string& name, const std::optional<std::string>& value) {
    const char* old = ::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    apply(name, value);
  }

 private:
  static void apply(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace dovrel::testing
