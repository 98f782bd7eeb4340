// Warnings about files a set uses that wouldn't travel with the project.
#include <map>

#include "daw/ableton/ableton.h"
#include "daw/daw.h"
#include "ids/ids.h"

namespace dovrel::daw::ableton {

namespace {

// Whether rel names a regular file inside folder. A path that could leave the folder (".."
// steps, absolute, a drive) is never joined, and no link is followed on the way, so a set from
// another computer can't make this look outside the project.
bool is_file_inside(const std::filesystem::path& folder, std::string rel) {
  for (char& c : rel) {
    if (c == '\\') c = '/';
  }
  if (!ids::is_safe_relative_path(rel)) return false;
  std::filesystem::path at = folder;
  std::size_t start = 0;
  for (;;) {
    std::size_t slash = rel.find('/', start);
    at /= rel.substr(start, slash == std::string::npos ? slash : slash - start);
    std::error_code ec;
    auto status = std::filesystem::symlink_status(at, ec);
    if (ec) return false;
    if (slash == std::string::npos) return std::filesystem::is_regular_file(status);
    if (!std::filesystem::is_directory(status)) return false;
    start = slash + 1;
  }
}

bool is_existing_file(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(std::filesystem::path(path), ec);
}

}  // namespace

std::string file_name_of(const std::string& path) {
  std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string first_file_names(const std::set<std::string>& paths) {
  std::string out;
  std::size_t taken = 0;
  for (const std::string& p : paths) {
    if (taken++ == 3) break;
    if (!out.empty()) out += ", ";
    out += file_name_of(p);
  }
  return out;
}

std::vector<records::Check> live_set_warnings(const std::filesystem::path& folder,
                                              const daw::SetSummaries& sets) {
  std::map<std::string, std::set<std::string>> outside;
  std::set<std::string> missing;
  for (const auto& [set, summary] : sets) {
    for (const records::SampleRef& s : summary.samples) {
      // Live's own library comes with every installation.
      if (s.rel.find("Core Library") != std::string::npos ||
          s.path.find("Core Library") != std::string::npos)
        continue;
      if (!s.rel.empty() && !s.rel.starts_with("..") && is_file_inside(folder, s.rel)) continue;
      if (!s.path.empty() && is_existing_file(s.path)) {
        outside[s.kind].insert(s.path);
        continue;
      }
      missing.insert(s.rel.empty() ? s.path : s.rel);
    }
  }
  std::vector<records::Check> checks;
  auto count = [](const std::set<std::string>& paths) { return std::to_string(paths.size()); };
  if (auto it = outside.find("audio"); it != outside.end()) {
    checks.push_back({records::Level::Fix,
                      count(it->second) + " sample(s) live " + std::string(kOutsideFolderPhrase) +
                          ", so your buddy won't get them (" + first_file_names(it->second) + ").",
                      "In Live: File \u203a Collect All and Save, then save in Dovrel."});
  }
  if (auto it = outside.find("max"); it != outside.end()) {
    checks.push_back({records::Level::Fix,
                      count(it->second) + " Max for Live device(s) live " +
                          std::string(kOutsideFolderPhrase) + " (" + first_file_names(it->second) +
                          ").",
                      "In Live: File \u203a Collect All and Save (it also collects Max devices)."});
  }
  if (!missing.empty()) {
    // Sets name one file in several ways (from several folders, relative and absolute), so a
    // missing file counts, and is named, once: by its name, in the order of its first path.
    std::set<std::string> names;
    std::set<std::string> first_paths;
    for (const std::string& path : missing) {
      if (names.insert(file_name_of(path)).second) first_paths.insert(path);
    }
    checks.push_back({records::Level::Fix,
                      count(names) + " file(s) the set uses can't be found on this computer (" +
                          first_file_names(first_paths) + ").",
                      "Find them in Live (File \u203a Manage Files) or ask who has them."});
  }
  return checks;
}

}  // namespace dovrel::daw::ableton
