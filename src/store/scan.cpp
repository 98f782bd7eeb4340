// The scan of a project folder into the list of its files with their content hashes. The folders
// are listed on several threads, each entry examined once; hashing the files the hash cache
// doesn't know runs on several threads too. The result, failures included, is
// the one a single-threaded scan gives: the first file in walk order that fails decides.
#include <algorithm>
#include <system_error>

#include "base/parallel.h"
#include "base/text.h"
#include "base/utf8.h"
#include "ids/ids.h"
#include "platform/platform.h"
#include "store/folder_tree.h"
#include "store/hash_cache.h"
#include "store/store.h"

namespace dovrel::store {
namespace {

namespace fs = std::filesystem;

struct Listed {
  std::string rel;  // "/"-separated
  std::uint64_t size = 0;
  std::uint64_t modified_ns = 0;
};

// A listed file the cache doesn't know, to be read for its hash.
struct Unknown {
  std::size_t walked = 0;  // its place in walk order
  std::size_t entry = 0;   // its place in the sorted entries
  std::uint64_t modified_ns = 0;
  std::optional<std::string> failed;  // why it couldn't be read
};

struct Walk {
  std::vector<Listed> files;  // in walk order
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
// its open parent folder: size and time come with the listing, and no link is followed. The
// folders are listed on several threads first; the walk then goes through the listings in order,
// so that it keeps the files and stops at the failure a walk on one thread would.
class Walker {
 public:
  Walker(const fs::path& folder, const daw::Daw& daw) {
    ListedTree tree = list_tree(folder, platform::usable_cores(),
                                [&](std::string_view rel) { return !is_skipped_path(rel, daw); });
    if (tree.open_error) {
      stop(io_error(folder, tree.open_error));
      return;
    }
    walk(tree.root, folder);
  }

  Walk take() { return std::move(walk_); }

 private:
  // False once the walk has stopped at a failure. rel_ holds the folder's relative path and a
  // "/" (nothing for the project folder).
  bool walk(const FolderTree& tree, const fs::path& path) {
    const std::size_t prefix = rel_.size();
    auto sub = tree.subs.begin();
    // What was listed before an entry that couldn't be examined still counts, as in a walk
    // that examines each entry as it reaches it.
    for (std::size_t i = 0; i < tree.entries.size(); ++i) {
      const platform::FolderEntry& entry = tree.entries[i];
      rel_.resize(prefix);
      rel_ += entry.name;
      if (entry.kind == platform::EntryKind::Folder) {
        if (!enter(*sub++, path / entry.name)) return false;
      } else {
        visit(entry);
      }
    }
    rel_.resize(prefix);
    if (tree.error) {
      return stop(io_error(tree.failed_name.empty() ? path : path / tree.failed_name, tree.error));
    }
    return true;
  }

  bool enter(const FolderTree::Sub& sub, const fs::path& path) {
    if (sub.open_error) return stop(io_error(path, sub.open_error));
    rel_ += '/';
    return walk(*sub.tree, path);
  }

  void visit(const platform::FolderEntry& entry) {
    // Links are neither listed nor followed: they could lead out of the project.
    if (entry.kind != platform::EntryKind::File) return;
    // A name that can't be stored safely stays out of saves, so there is no use reading it; the
    // musician is told, since they would otherwise believe the file is shared.
    if (!ids::is_safe_relative_path(rel_)) {
      walk_.left_out.emplace_back(valid_utf8_or_replaced(rel_), why_left_out(rel_));
      return;
    }
    Listed& file = walk_.files.emplace_back();
    file.rel = rel_;
    file.size = entry.size;
    file.modified_ns = entry.modified_ns;
  }

  bool stop(std::string error) {
    walk_.error = std::move(error);
    return false;
  }

  std::string rel_;
  Walk walk_;
};

// Below this much work a thread costs more than it saves.
constexpr std::uint64_t kBytesPerThread = 8 * 1024 * 1024;

// Reads one file the cache doesn't know for its hash; a new file goes into the place on the way.
void hash_one(const fs::path& folder, records::FileEntry& file, Unknown& unknown,
              const PutWhileHashing& put) {
  const fs::path full = folder / fs::path(file.path);
  if (put.place && put.is_new(file)) {
    auto stored = put.place->put_new_file(full);
    if (stored) {
      file.hash = std::move(stored->hash);
    } else {
      unknown.failed = stored.error();
    }
    return;
  }
  auto hashed = platform::hash_file(full);
  if (hashed) {
    file.hash = std::move(hashed->hash);
  } else {
    fs::path rel = fs::path(file.path).make_preferred();
    // Only a failure the system doesn't name may be a program still writing the file.
    if (auto words = platform::read_failure_in_words(hashed.error(), rel)) {
      unknown.failed = *words + ".";
    } else {
      unknown.failed = "Couldn't read " + rel.string() + " (" + hashed.error() +
                       "); is another program still writing it? Try again in a moment.";
    }
  }
}

// Hashes the unknown files on several threads.
void hash_files(const fs::path& folder, std::vector<records::FileEntry>& entries,
                std::vector<Unknown>& unknown, const PutWhileHashing& put) {
  std::uint64_t bytes = 0;
  for (const Unknown& file : unknown) bytes += entries[file.entry].size;
  // Copying into the place takes a thread for every core the process may use, as hashing alone
  // does: reading and hashing take as long as writing, and with four copying threads on eight
  // cores a first save of a gigabyte took a fifth longer.
  std::size_t threads = std::min<std::size_t>(
      {platform::usable_cores(), unknown.size(), 1 + bytes / kBytesPerThread});
  // The largest files first, so that no thread is left with a big one at the end.
  std::vector<std::size_t> order(unknown.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return entries[unknown[a].entry].size > entries[unknown[b].entry].size;
  });
  run_in_parallel(order.size(), threads, [&](std::size_t n) {
    Unknown& file = unknown[order[n]];
    hash_one(folder, entries[file.entry], file, put);
    return true;
  });
}

// The listed files in the byte order of their paths, as indexes into the walk's list.
std::vector<std::size_t> path_order(const std::vector<Listed>& files) {
  std::vector<std::size_t> order(files.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return files[a].rel < files[b].rel; });
  return order;
}

// The entries in path order, each with its cached hash when its size and time still match, in
// one pass over the sorted listing and the cache's rows. Notes the files left to read (in walk
// order) and the rows of files no longer there.
std::vector<records::FileEntry> match_cache(std::vector<Listed>& files, const CacheTable& cache,
                                            std::vector<Unknown>& unknown,
                                            HashCacheChanges& learnt) {
  const auto& rows = cache.rows();
  std::vector<records::FileEntry> entries;
  entries.reserve(files.size());
  std::size_t r = 0;
  for (std::size_t index : path_order(files)) {
    Listed& file = files[index];
    while (r < rows.size() && cache.path(rows[r]) < file.rel) {
      learnt.gone.emplace_back(cache.path(rows[r++]));
    }
    bool known = false;
    if (r < rows.size() && cache.path(rows[r]) == file.rel) {
      const CacheTable::Row& row = rows[r++];
      known = row.size == file.size && row.modified_ns == file.modified_ns;
      if (known) entries.push_back({std::move(file.rel), cache.hash(row), file.size});
    }
    if (!known) {
      unknown.push_back({index, entries.size(), file.modified_ns, std::nullopt});
      entries.push_back({std::move(file.rel), "", file.size});
    }
  }
  for (; r < rows.size(); ++r) learnt.gone.emplace_back(cache.path(rows[r]));
  // A single-threaded scan reads each file as the walk reaches it.
  std::sort(unknown.begin(), unknown.end(),
            [](const Unknown& a, const Unknown& b) { return a.walked < b.walked; });
  return entries;
}

}  // namespace

Result<std::vector<records::FileEntry>> scan_project(const fs::path& folder) {
  auto scanned = scan_folder(folder);
  if (!scanned) return scanned.failure();
  return std::move(scanned->files);
}

Result<FolderScan> scan_folder(const fs::path& folder, const PutWhileHashing& put,
                               const std::function<Status()>& listed) {
  const daw::Daw& daw = daw::folder_daw(folder);
  std::optional<CacheTable> cache;
  Aside loading([&] { cache = load_hash_cache(folder); });
  Walk walk = Walker(folder, daw).take();
  loading.wait();
  HashCacheChanges learnt;
  learnt.create = !cache;
  std::vector<Unknown> unknown;
  FolderScan scan;
  // Matching touches nothing outside this call, so it goes on while `listed` may still wait.
  static const CacheTable kNoCache;
  scan.files = match_cache(walk.files, cache ? *cache : kNoCache, unknown, learnt);
  if (listed) {
    if (Status ready = listed(); !ready) return ready.failure();
  }
  if (put.refuse && !walk.error) {
    if (auto refusal = put.refuse(scan.files)) return fail(std::move(*refusal));
  }
  // A listing that failed ends the save that asked for the files to be put, so none is put.
  hash_files(folder, scan.files, unknown, walk.error ? PutWhileHashing{} : put);
  // A single-threaded scan examines and hashes each file as the walk reaches it, so the first
  // file that fails comes before a failure of the walk further on.
  for (const Unknown& file : unknown) {
    if (file.failed) return fail(*file.failed);
  }
  if (walk.error) return fail(std::move(*walk.error));

  for (const Unknown& file : unknown) {
    const records::FileEntry& entry = scan.files[file.entry];
    learnt.hashed.emplace_back(entry.path, CachedHash{entry.size, file.modified_ns, entry.hash});
  }
  scan.left_out = std::move(walk.left_out);
  std::sort(scan.left_out.begin(), scan.left_out.end());
  // An unchanged cache isn't written, so a scan of an unchanged project writes nothing.
  update_hash_cache(folder, learnt);
  return scan;
}

}  // namespace dovrel::store
