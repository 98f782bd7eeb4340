// Temporary folders, environment variables and small files for the store, backend and journal
// tests; everything is undone when the test ends.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ids/ids.h"

namespace dovrel::testing {

namespace fs = std::filesystem;

// Owns one new folder for its lifetime. It can't be copied, since two owners would both delete the
// same folder.
class TempDir {
 public:
  TempDir() : path_(fs::temp_directory_path() / ("dovrel-store-" + ids::new_id())) {
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    // A test may have made the folder read-only, and remove_all can't empty a folder it may not
    // write to. Errors go into a variable because a destructor must not throw.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& rel) const { return path_ / rel; }

 private:
  fs::path path_;
};

// Sets (a value) or unsets (none) variables for its lifetime.
class ScopedEnv {
 public:
  using Values = std::initializer_list<std::pair<std::string, std::optional<std::string>>>;
  explicit ScopedEnv(Values values) {
    for (const auto& [name, value] : values) set(name, value);
  }
  ~ScopedEnv() {
    // Undone in reverse so that a variable set twice ends at its first saved value. If X was unset
    // and then became "a" and "b", the list holds none and "a"; going backwards applies "a", then
    // unsets X.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first, it->second);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void set(const std::string& name, const std::optional<std::string>& value) {
    const char* old = ::getenv(name.c_str());
    // Copied at once, because the pointer from getenv may no longer be valid after setenv or
    // unsetenv.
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

inline void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string read_file(const fs::path& path) {
  // A missing file reads as an empty string, so a test that must tell the two apart has to check
  // for existence as well.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Every file below a folder, relative and sorted.
inline std::vector<std::string> files_below(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  // With an error code, a folder that can't be opened gives the end iterator, and the result is an
  // empty list instead of an exception.
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_directory()) out.push_back(fs::relative(it->path(), folder).string());
  }
  // Directory order is unspecified; sorting lets tests compare against a fixed list.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace dovrel::testing
