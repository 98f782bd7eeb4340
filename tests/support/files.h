// Writing and reading the small files a test works on, and reading the shared corpus in place.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace dovrel::testing {

namespace fs = std::filesystem;

// Writes the bytes as the whole file, making the folders above it.
inline void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The whole file; empty when it can't be read.
inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Writes each file (a path relative to `root`, and its bytes).
inline void make_tree(const fs::path& root,
                      std::initializer_list<std::pair<std::string, std::string>> files) {
  for (const auto& [rel, bytes] : files) write_file(root / rel, bytes);
}

// Every file below a folder, relative and sorted.
inline std::vector<std::string> files_below(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_directory()) out.push_back(fs::relative(it->path(), folder).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Everything under a folder, links not followed: path -> "dir", "file:<content>" or
// "link:<target>".
inline std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator();
       ++it) {
    std::string rel = it->path().lexically_relative(folder).string();
    if (it->is_symlink()) {
      out[rel] = "link:" + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      out[rel] = "dir";
    } else {
      out[rel] = "file:" + read_file(it->path());
    }
  }
  return out;
}

// The names directly in a folder, files and folders alike, sorted.
inline std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A file of the shared corpus, read in place (`rel` as in "als/dawtool/junk.als").
inline fs::path corpus_file(const std::string& rel) {
  return fs::path(DOVREL_CORPUS_DIR) / rel;
}

}  // namespace dovrel::testing
