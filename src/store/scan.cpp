// The scan of a project folder into the list of its files with their content hashes. The walk
// lists the folders on the calling thread, each entry examined once; hashing the files the hash
// cache doesn't know runs on several threads. The result, failures included, is
// the one a single-threaded scan gives: the first file in walk order that fails decides.
#include <algorithm>
#include <set>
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
  std::optional<std::string> failed;  // why the file couldn't be read
};

struct Walk {
  std::vector<Listed> files;
  std::vector<std::pair<std::string, std::string>> left_out;
  std::optional<std::string> error;  // the walk stopped here, after the files listed so far
};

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

// A folder the scan can't list, in the musician's words.
std::string io_error(const fs::path& path, std::error_code ec) {
  if (ec == std::errc::permission_denied)
    return "Dovrel isn't allowed to read " + path.string() + ".";
  return "Dovrel couldn't look through " + path.string() + " because " +
         platform::failure_in_words(platform::os_error_text(ec), path) + ".";
}

// Walks the folder depth-first in the system's order, examining each entry once, relative to
// its open parent folder: size and time come with the listing, and no link is followed.
class Walker {
 public:
  Walker(const fs::path& folder, const daw::Daw& daw) : daw_(daw) {
    auto root = platform::OpenFolder::open(folder);
    if (!root) {
      stop(io_error(folder, root.error()));
      return;
    }
    walk(*root, folder, "");
  }

  Walk take() { return std::move(walk_); }

 private:
  // False once the walk has stopped at a failure.
  bool walk(const platform::OpenFolder& dir, const fs::path& path, const std::string& prefix) {
    std::vector<platform::FolderEntry> entries;
    std::string failed_name;
    std::error_code ec = dir.list(
        [&](std::string_view name) { return !is_skipped_path(prefix + std::string(name), daw_); },
        entries, failed_name);
    // What was listed before an entry that couldn't be examined still counts, as in a walk
    // that examines each entry as it reaches it.
    for (platform::FolderEntry& entry : entries) {
      if (!visit(dir, path, prefix, entry)) return false;
    }
    if (ec) return stop(io_error(failed_name.empty() ? path : path / failed_name, ec));
    return true;
  }

  bool visit(const platform::OpenFolder& dir, const fs::path& path, const std::string& prefix,
             platform::FolderEntry& entry) {
    std::string rel = prefix + entry.name;
    if (entry.kind == platform::EntryKind::Folder) {
      auto sub = dir.open_folder(entry.name);
      if (!sub) return stop(io_error(path / entry.name, sub.error()));
      return walk(*sub, path / entry.name, rel + "/");
    }
    // Links are neither listed nor followed: they could lead out of the project.
    if (entry.kind != platform::EntryKind::File) return true;
    // A name that can't be stored safely stays out of saves, so there is no use reading it; the
    // musician is told, since they would otherwise believe the file is shared.
    if (!ids::is_safe_relative_path(rel)) {
      walk_.left_out.emplace_back(valid_utf8_or_replaced(rel), why_left_out(rel));
      return true;
    }
    Listed file;
    file.full = path / entry.name;
    file.rel = std::move(rel);
    file.size = entry.size;
    file.modified_ns = entry.modified_ns;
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
constexpr std::uint64_t kBytesPerThread = 8 * 1024 * 1024;

// Reads one file the cache doesn't know for its hash; a new file goes into the place on the way.
void hash_one(Listed& file, const PutWhileHashing& put) {
  if (put.place && put.is_new({file.rel, "", file.size})) {
    auto stored = put.place->put_new_file(file.full);
    if (stored) {
      file.hash = std::move(stored->hash);
    } else {
      file.failed = stored.error();
    }
    return;
  }
  auto hashed = platform::hash_file(file.full);
  if (hashed) {
    file.hash = std::move(hashed->hash);
  } else {
    fs::path rel = fs::path(file.rel).make_preferred();
    file.failed = "Couldn't read " + rel.string() + " (" + hashed.error() +
                  "); is another program still writing it? Try again in a moment.";
  }
}

// Hashes the files at the given indexes, on several threads.
void hash_files(std::vector<Listed>& files, const std::vector<std::size_t>& todo,
                const PutWhileHashing& put) {
  std::uint64_t bytes = 0;
  for (std::size_t index : todo) bytes += files[index].size;
  std::size_t threads = std::min<std::size_t>({cores(), todo.size(), 1 + bytes / kBytesPerThread});
  // The largest files first, so that no thread is left with a big one at the end.
  std::vector<std::size_t> order = todo;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return files[a].size > files[b].size; });
  run_in_parallel(order.size(), threads, [&](std::size_t n) {
    hash_one(files[order[n]], put);
    return true;
  });
}

}  // namespace

Result<std::vector<records::FileEntry>> scan_project(const fs::path& folder) {
  auto scanned = scan_folder(folder);
  if (!scanned) return scanned.failure();
  return std::move(scanned->files);
}

Result<FolderScan> scan_folder(const fs::path& folder, const PutWhileHashing& put) {
  const daw::Daw& daw = daw::folder_daw(folder);
  std::optional<HashCache> loaded = load_hash_cache(folder);
  HashCacheChanges learnt;
  learnt.create = !loaded;
  HashCache cache = loaded ? std::move(*loaded) : HashCache{};

  Walk walk = Walker(folder, daw).take();
  std::vector<Listed>& files = walk.files;
  std::vector<std::size_t> todo;
  std::size_t cached_seen = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    Listed& file = files[i];
    auto cached = cache.find(file.rel);
    if (cached != cache.end()) ++cached_seen;
    if (cached != cache.end() && cached->second.size == file.size &&
        cached->second.modified_ns == file.modified_ns) {
      file.hash = cached->second.hash;
    } else {
      todo.push_back(i);
    }
  }
  if (put.refuse && !walk.error) {
    std::vector<records::FileEntry> listed;
    listed.reserve(files.size());
    for (const Listed& file : files) listed.push_back({file.rel, "", file.size});
    if (auto refusal = put.refuse(listed)) return fail(std::move(*refusal));
  }
  hash_files(files, todo, put);
  // A single-threaded scan examines and hashes each file as the walk reaches it, so the first
  // file that fails comes before a failure of the walk further on.
  for (const Listed& file : files) {
    if (file.failed) return fail(*file.failed);
  }
  if (walk.error) return fail(std::move(*walk.error));

  for (std::size_t index : todo) {
    const Listed& file = files[index];
    learnt.hashed.emplace_back(file.rel, CachedHash{file.size, file.modified_ns, file.hash});
  }
  // Entries of files no longer there go, so the cache holds just what the folder holds.
  if (cached_seen < cache.size()) {
    std::set<std::string_view> listed;
    for (const Listed& file : files) listed.insert(file.rel);
    for (const auto& [rel, value] : cache) {
      if (!listed.count(rel)) learnt.gone.push_back(rel);
    }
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
  // An unchanged cache isn't written, so a scan of an unchanged project writes nothing.
  update_hash_cache(folder, learnt);
  return scan;
}

}  // namespace dovrel::store
