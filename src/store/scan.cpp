// The scan of a project folder into the list of its files with their content hashes. The walk
// lists the folders on the calling thread; reading each file's size and time, and hashing the
// files the hash cache doesn't know, run on several threads. The result, failures included, is
// the one a single-threaded scan gives: the first file in walk order that fails decides.
#include <algorithm>
#include <system_error>
#include <thread>

#include "base/parallel.h"
#include "base/text.h"
#include "base/utf8.h"
#include "ids/ids.h"
#include "platform/platform.h"
#include "store/hash_cache.h"
#include "store/store.h"

namespace dovrel::store {
namespace {

namespace fs = std::filesystem;

struct Listed {
  std::string rel;  // "/"-separated
  fs::path full;
  std::uint64_t size = 0;
  std::uint64_t modified_ns = 0;
  std::string hash;                   // empty until known
  std::optional<std::string> failed;  // why the file couldn't be examined or read
};

struct Walk {
  std::vector<Listed> files;
  std::vector<std::pair<std::string, std::string>> left_out;
  std::optional<std::string> error;  // the walk stopped here, after the files listed so far
};

std::uint64_t nanoseconds_since_1970(fs::file_time_type time) {
  auto since = std::chrono::file_clock::to_sys(time).time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

// Why a file's path can't be stored, in words that follow the path in a sentence.
std::string why_left_out(std::string_view rel) {
  if (!is_valid_utf8(rel)) return "its name isn't valid text";
  bool control = false;
  for_each_scalar(rel, [&](UChar32 c, std::string_view) {
    control = control || (c >= 0 && c <= 0x1F) || (c >= 0x7F && c <= 0x9F);
    return !control;
  });
  if (control) return "a control character in its name";
  if (rel.find(':') != std::string_view::npos) return "a \":\" in its name";
  if (rel.find('\\') != std::string_view::npos) return "a \"\\\" in its name";
  return "a name Dovrel can't store";
}

std::string io_error(const fs::path& path, std::error_code ec) {
  return "IO error for operation on " + path.string() + ": " + platform::os_error_text(ec);
}

class Walker {
 public:
  Walker(const fs::path& folder, const daw::Daw& daw) : daw_(daw) { walk(folder, ""); }

  Walk take() { return std::move(walk_); }

 private:
  // False once the walk has stopped at a failure.
  bool walk(const fs::path& dir, const std::string& prefix) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return stop(io_error(dir, ec));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return stop(io_error(dir, ec));
      if (!visit(*it, prefix)) return false;
    }
    if (ec) return stop(io_error(dir, ec));
    return true;
  }

  bool visit(const fs::directory_entry& entry, const std::string& prefix) {
    std::string rel = prefix + entry.path().filename().string();
    if (is_skipped_path(rel, daw_)) return true;
    std::error_code ec;
    // Links are neither listed nor followed: they could lead out of the project.
    if (entry.is_symlink(ec)) return true;
    if (ec) return stop(io_error(entry.path(), ec));
    bool directory = entry.is_directory(ec);
    if (ec) return stop(io_error(entry.path(), ec));
    if (directory) return walk(entry.path(), rel + "/");
    bool regular = entry.is_regular_file(ec);
    if (ec) return stop(io_error(entry.path(), ec));
    if (!regular) return true;
    // A name that can't be stored safely stays out of saves, so there is no use reading it; the
    // musician is told, since they would otherwise believe the file is shared.
    if (!ids::is_safe_relative_path(rel)) {
      walk_.left_out.emplace_back(valid_utf8_or_replaced(rel), why_left_out(rel));
      return true;
    }
    Listed file;
    file.full = entry.path();
    file.rel = std::move(rel);
    walk_.files.push_back(std::move(file));
    return true;
  }

  bool stop(std::string error) {
    walk_.error = std::move(error);
    return false;
  }

  const daw::Daw& daw_;
  Walk walk_;
};

std::size_t cores() {
  return std::max<std::size_t>(1, std::thread::hardware_concurrency());
}

// Below this much work a thread costs more than it saves.
constexpr std::size_t kFilesPerThread = 512;
constexpr std::uint64_t kBytesPerThread = 8 * 1024 * 1024;

void read_metadata(std::vector<Listed>& files) {
  std::size_t threads = std::min(cores(), 1 + files.size() / kFilesPerThread);
  run_in_parallel(files.size(), threads, [&](std::size_t i) {
    Listed& file = files[i];
    std::error_code ec;
    file.size = fs::file_size(file.full, ec);
    if (!ec) file.modified_ns = nanoseconds_since_1970(fs::last_write_time(file.full, ec));
    if (ec) file.failed = io_error(file.full, ec);
    return true;
  });
}

// Hashes the files at the given indexes; each thread streams through one buffer.
void hash_files(std::vector<Listed>& files, const std::vector<std::size_t>& todo) {
  std::uint64_t bytes = 0;
  for (std::size_t index : todo) bytes += files[index].size;
  std::size_t threads = std::min<std::size_t>({cores(), todo.size(), 1 + bytes / kBytesPerThread});
  // The largest files first, so that no thread is left with a big one at the end.
  std::vector<std::size_t> order = todo;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return files[a].size > files[b].size; });
  run_in_parallel(order.size(), threads, [&](std::size_t n) {
    Listed& file = files[order[n]];
    auto hashed = platform::hash_file(file.full);
    if (hashed) {
      file.hash = std::move(hashed->hash);
    } else {
      fs::path rel = fs::path(file.rel).make_preferred();
      file.failed = "Couldn't read " + rel.string() + " (" + hashed.error() +
                    "); is another program still writing it? Try again in a moment.";
    }
    return true;
  });
}

}  // namespace

Result<std::vector<records::FileEntry>> scan_project(const fs::path& folder) {
  auto scanned = scan_folder(folder);
  if (!scanned) return scanned.failure();
  return std::move(scanned->files);
}

Result<FolderScan> scan_folder(const fs::path& folder) {
  const daw::Daw& daw = daw::folder_daw(folder);
  std::optional<HashCache> loaded = load_hash_cache();
  HashCache cache = loaded ? std::move(*loaded) : HashCache{};
  bool cache_changed = !loaded;

  Walk walk = Walker(folder, daw).take();
  std::vector<Listed>& files = walk.files;
  read_metadata(files);
  std::vector<std::string> keys(files.size());
  std::vector<std::size_t> todo;
  for (std::size_t i = 0; i < files.size(); ++i) {
    Listed& file = files[i];
    if (file.failed) continue;
    keys[i] = valid_utf8_or_replaced((folder / fs::path(file.rel)).string());
    auto cached = cache.find(keys[i]);
    if (cached != cache.end() && cached->second.size == file.size &&
        cached->second.modified_ns == file.modified_ns) {
      file.hash = cached->second.hash;
    } else {
      todo.push_back(i);
    }
  }
  hash_files(files, todo);
  // A single-threaded scan examines and hashes each file as the walk reaches it, so the first
  // file that fails comes before a failure of the walk further on.
  for (const Listed& file : files) {
    if (file.failed) return fail(*file.failed);
  }
  if (walk.error) return fail(std::move(*walk.error));

  for (std::size_t index : todo) {
    const Listed& file = files[index];
    cache.insert_or_assign(keys[index], CachedHash{file.size, file.modified_ns, file.hash});
    cache_changed = true;
  }
  FolderScan scan;
  scan.left_out = std::move(walk.left_out);
  std::sort(scan.left_out.begin(), scan.left_out.end());
  std::vector<records::FileEntry>& entries = scan.files;
  entries.reserve(files.size());
  for (Listed& file : files) {
    entries.push_back({std::move(file.rel), std::move(file.hash), file.size});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.path < b.path; });
  // An unchanged cache would be rewritten with the same entries; skipping that keeps a scan of an
  // unchanged project from writing anything.
  if (cache_changed) save_hash_cache(cache);
  return scan;
}

}  // namespace dovrel::store
