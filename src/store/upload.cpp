// Putting the contents a save needs into the exchange place, each distinct content once.
#include <set>

#include "store/store.h"

namespace dovrel::store {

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
  std::set<std::string, std::less<>> handled;
  for (const auto& file : find_missing_entries(backend, files)) {
    if (!handled.insert(file.hash).second) continue;
    Status put = backend.put_file(folder / std::filesystem::path(file.path), file.hash, file.size);
    if (!put) return put;
  }
  return {};
}

}  // namespace dovrel::store
