// A folder of one test's own under the system's temporary folder, gone with everything in it when
// the test ends.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace dovrel::testing {

class TempDir {
 public:
  // `purpose` names the folder, so one left behind by a crashed run tells which test made it.
  explicit TempDir(std::string_view purpose = "test") : path_(unique_path(purpose)) {
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    namespace fs = std::filesystem;
    // Tests make the folder read-only to see refusals; the owner gets its rights back first.
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

 private:
  // Unique across the tests of one run (a counter) and across runs side by side (pid, random).
  static std::filesystem::path unique_path(std::string_view purpose) {
    static std::atomic<unsigned> counter{0};
    static const unsigned salt = std::random_device{}();
    return std::filesystem::temp_directory_path() /
           ("dovrel-" + std::string(purpose) + "-" + std::to_string(::getpid()) + "-" +
            std::to_string(salt) + "-" + std::to_string(counter++));
  }

  std::filesystem::path path_;
};

}  // namespace dovrel::testing
