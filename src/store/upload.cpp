// Putting the contents a save needs into the exchange place, each distinct content once. A
// shared folder takes files on several threads (each put is a copy of its own); the outcome is
// the one a single pass in list order gives: the first file that fails is the one reported.
#include <algorithm>
#include <optional>
#include <set>

#include "base/parallel.h"
#include "platform/platform.h"
#include "store/new_saves.h"
#include "store/store.h"

namespace dovrel::store {
namespace {

// Below this much to copy per thread, a thread costs more than it saves.
constexpr std::uint64_t kBytesPerThread = 8 * 1024 * 1024;
// Copies into a shared folder: more writers than this only wait on each other inside the file
// system (eight took twice the CPU of four, and longer).
constexpr std::size_t kTransferThreads = 4;

}  // namespace

std::size_t transfer_threads(const backend::Backend& place, std::size_t files,
                             std::uint64_t bytes) {
  if (!place.capabilities().concurrent_files) return 1;
  return std::min<std::size_t>({platform::usable_cores(), kTransferThreads, files,
                                static_cast<std::size_t>(1 + bytes / kBytesPerThread)});
}

std::vector<records::FileEntry> find_missing_entries(backend::Backend& backend,
                                                     const std::vector<records::FileEntry>& files) {
  std::vector<backend::HashAndSize> pairs;
  pairs.reserve(files.size());
  for (const auto& file : files) pairs.push_back({file.hash, file.size});
  std::vector<std::string> missing = backend.missing_hashes(pairs);
  std::set<std::string, std::less<>> lacking(missing.begin(), missing.end());
  std::vector<records::FileEntry> out;
  for (const auto& file : files) {
    if (lacking.count(file.hash)) out.push_back(file);
  }
  return out;
}

Status upload_files(backend::Backend& backend, const std::filesystem::path& folder,
                    const std::vector<records::FileEntry>& files) {
  return upload_files_when_ready(backend, folder, files, nullptr);
}

Status upload_files_when_ready(backend::Backend& backend, const std::filesystem::path& folder,
                               const std::vector<records::FileEntry>& files,
                               const std::function<Status()>& ready) {
  std::vector<records::FileEntry> todo;
  std::set<std::string, std::less<>> handled;
  std::uint64_t bytes = 0;
  for (auto& file : find_missing_entries(backend, files)) {
    if (!handled.insert(file.hash).second) continue;
    bytes += file.size;
    todo.push_back(std::move(file));
  }
  if (ready) {
    if (Status go = ready(); !go) return go;
  }

  std::vector<std::optional<std::string>> failures(todo.size());
  run_in_parallel(todo.size(), transfer_threads(backend, todo.size(), bytes), [&](std::size_t i) {
    const records::FileEntry& file = todo[i];
    Status put = backend.put_file(folder / std::filesystem::path(file.path), file.hash, file.size);
    if (!put) failures[i] = put.error();
    return put.ok();
  });
  for (auto& failure : failures) {
    if (failure) return fail(std::move(*failure));
  }
  return {};
}

}  // namespace dovrel::store
