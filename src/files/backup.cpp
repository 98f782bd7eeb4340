// Safety copies of a set in its folder's "Backup", where Live keeps its own: the DAW's junk to a
// scan, and the place a musician looks for an older state of a set.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>

#include "files/files.h"

namespace dovrel::files {
namespace {

namespace fs = std::filesystem;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Writes the bytes to a new file, never onto an existing one; false when the name is taken.
Result<bool> write_new_file(const fs::path& path, std::string_view bytes) {
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "wbx"));
  if (!f) {
    if (errno == EEXIST) return false;
    return fail(platform::os_error_text(errno));
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size())
    return fail(platform::os_error_text(errno));
  if (std::fclose(f.release()) != 0) return fail(platform::os_error_text(errno));
  return true;
}

std::string local_stamp() {
  using namespace std::chrono;
  auto now = platform::now();
  auto local = floor<seconds>(now) + seconds(platform::local_offset_seconds(now));
  auto day = floor<days>(local);
  year_month_day date(day);
  hh_mm_ss time(local - day);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d%02d%02d", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                int(time.minutes().count()), int(time.seconds().count()));
  return buf;
}

}  // namespace

Result<fs::path> write_backup(const fs::path& folder, const std::string& set_name,
                              std::string_view reason, std::string_view bytes) {
  std::size_t dot = set_name.rfind('.');
  std::string stem = dot == std::string::npos ? set_name : set_name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : set_name.substr(dot + 1);
  fs::path backups = folder / "Backup";
  std::error_code ec;
  fs::create_directories(backups, ec);
  if (ec) return fail(platform::os_error_text(ec));
  std::string name = stem + " [" + std::string(reason) + " " + local_stamp() + "]";
  for (int n = 1;; ++n) {
    std::string tagged = n == 1 ? name : name + " " + std::to_string(n);
    fs::path path = backups / (tagged + "." + ext);
    auto written = write_new_file(path, bytes);
    if (!written) return written.failure();
    if (*written) return path;
  }
}

}  // namespace dovrel::files
