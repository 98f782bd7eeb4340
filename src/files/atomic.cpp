#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>

#include "files/files.h"
#include "files/temporary.h"
#include "platform/platform.h"

namespace dovrel::files {
namespace {

// With the process id it makes every temporary name unique across threads and processes.
std::atomic<std::uint64_t> temporary_counter{0};

constexpr int kRenameAttempts = 7;

}  // namespace

std::filesystem::path temporary_path(const std::filesystem::path& target) {
  std::uint64_t n = temporary_counter.fetch_add(1);
  std::filesystem::path temporary = target;
  temporary.replace_extension(std::to_string(platform::process_id()) + "-" + std::to_string(n) +
                              ".dovrel-tmp");
  return temporary;
}

// Whether a name is one temporary_path gives: "<stem>.<process id>-<n>.dovrel-tmp".
bool is_temporary_name(std::string_view name) {
  static constexpr std::string_view kEnding = ".dovrel-tmp";
  if (!name.ends_with(kEnding)) return false;
  name.remove_suffix(kEnding.size());
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view numbers = name.substr(dot + 1);
  std::size_t dash = numbers.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == numbers.size()) return false;
  return numbers.find_first_not_of("0123456789-") == std::string_view::npos &&
         numbers.find('-', dash + 1) == std::string_view::npos;
}

void rename_with_retry(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::error_code& ec) {
  std::chrono::milliseconds wait{50};
  for (int attempt = 1;; ++attempt) {
    ec = platform::rename_replace(from, to);
    if (!ec || attempt == kRenameAttempts || !platform::is_retryable_rename_error(ec)) return;
    platform::sleep_for(wait);
    wait *= 2;
  }
}

Status rename_with_retry(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code ec;
  rename_with_retry(from, to, ec);
  if (ec) return fail(platform::os_error_text(ec));
  return {};
}

namespace {

// Writes the bytes into a sibling temporary file with `write` and renames it over path.
Status replace_through_temporary(const std::filesystem::path& path, std::string_view bytes,
                                 std::error_code (*write)(const std::filesystem::path&,
                                                          std::string_view)) {
  // Left by a write of this program cut short more than a day ago, so no longer anyone's.
  platform::remove_stale_temporaries(path.parent_path(), is_temporary_name);
  std::filesystem::path temporary = temporary_path(path);
  std::error_code ignored;
  if (std::error_code ec = write(temporary, bytes)) {
    std::filesystem::remove(temporary, ignored);
    return fail(platform::os_error_text(ec));
  }
  Status renamed = rename_with_retry(temporary, path);
  if (!renamed) std::filesystem::remove(temporary, ignored);
  return renamed;
}

std::error_code write_unsynced(const std::filesystem::path& path, std::string_view bytes) {
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (out) return {};
  // The streams report failure without a code; the system call underneath left it in errno.
  return {errno != 0 ? errno : EIO, std::system_category()};
}

}  // namespace

Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
  return replace_through_temporary(path, bytes, platform::write_file_synced);
}

Status write_cache_atomic(const std::filesystem::path& path, std::string_view bytes) {
  return replace_through_temporary(path, bytes, write_unsynced);
}

void put_moved_files_back(
    const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& moves) {
  for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
    const auto& [former, moved] = *it;
    std::error_code ignored;
    std::filesystem::create_directories(former.parent_path(), ignored);
    (void)rename_with_retry(moved, former);
  }
}

}  // namespace dovrel::files
