// DAWs whose project files Dovrel can't read: a project is told apart from another version of
// itself only by a content hash of its file.
#include <cerrno>
#include <cstdio>
#include <memory>

#include "daw/adapters.h"
#include "daw/daw.h"
#include "platform/platform.h"

namespace dovrel::daw {

namespace {

// Folds only A to Z, so other letters must match byte for byte. Comparing sizes first keeps the
// index inside both texts: "BACKUP" equals "Backup", while "Backup2" fails at once.
bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::string GenericDaw::name() const {
  return daw_name;
}

// The path's ending alone decides, not the file's content. "Song.rpp" is a Reaper set;
// "Song.rpp-bak" doesn't end with ".rpp", so it isn't one.
bool GenericDaw::is_project_file(std::string_view rel) const {
  return lower_case_ends_with(rel, extension);
}

bool GenericDaw::has_project(const std::filesystem::path&,
                             const std::vector<std::string>& names) const {
  return has_project_file(names);
}

std::string GenericDaw::no_project_message(const std::filesystem::path& folder) const {
  return "No " + extension + " file in " + folder.string() + ". Pick a " + daw_name +
         " project folder.";
}

// Folder names are compared whole and at any depth, then the last part is tested by its ending.
// For FL Studio "Backup" alone isn't junk but "Backup/Song.flp" is, although is_project_file
// accepts that same path.
bool GenericDaw::is_junk(std::string_view rel) const {
  std::size_t cut = rel.find_last_of("/\\");
  std::string_view file = cut == std::string_view::npos ? rel : rel.substr(cut + 1);
  if (cut != std::string_view::npos) {
    std::string_view folders = rel.substr(0, cut);
    std::size_t start = 0;
    for (;;) {
      std::size_t end = folders.find_first_of("/\\", start);
      // With no separator left, end is npos and serves as a length that takes the rest. For
      // "a/Backup/x.flp" the folders are "a/Backup", giving "a" and then "Backup" from position 2.
      std::string_view part =
          folders.substr(start, end == std::string_view::npos ? end : end - start);
      for (const std::string& dir : junk_dirs) {
        if (equals_ascii_nocase(part, dir)) return true;
      }
      // Must leave before the next step: npos + 1 wraps to 0 and the walk would start over without
      // end.
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }
  // Only the file name is lowered, so the endings in the table have to be lower case to match.
  std::string lower = lower_case(file);
  for (const std::string& ext : junk_exts) {
    if (lower.ends_with(ext)) return true;
  }
  return false;
}

Result<records::SetSummary> GenericDaw::read_summary(const std::filesystem::path& folder,
                                                     std::string_view set) const {
  auto hashed = platform::hash_file(folder / std::filesystem::path(std::string(set)));
  if (!hashed) return hashed.failure();
  records::SetSummary s;
  s.creator = daw_name;
  s.detail = records::Detail::Opaque;
  // Tracks, plugins and facts stay unset, so two summaries can show that the file differs but not
  // what changed in it.
  s.fingerprint = hashed->hash.substr(0, 16);
  return s;
}

std::optional<std::string> GenericDaw::project_name(std::string_view set) const {
  return display_stem(set);
}

bool GenericDaw::has_project_file(const std::vector<std::string>& paths) const {
  for (const std::string& p : paths) {
    if (lower_case_ends_with(p, extension)) return true;
  }
  return false;
}

std::filesystem::path GenericDaw::project_path(const std::filesystem::path& folder,
                                               std::string_view set) const {
  return folder / std::filesystem::path(std::string(set));
}

records::Detail GenericDaw::detail() const {
  return records::Detail::Opaque;
}

// An empty answer leaves it to opaque_change_note to add its one line when the fingerprints
// differ.
std::vector<std::string> GenericDaw::change_summary(const records::SetSummary&,
                                                    const records::SetSummary&) const {
  return {};
}

std::vector<std::string> GenericDaw::installed_versions() const {
  return {};
}

std::vector<records::Check> GenericDaw::handover_checks(const records::Machine&, bool me,
                                                        const SetSummaries&) const {
  // The advice speaks to the user of this computer, so a check of another machine gets no line.
  if (!me) return {};
  return {{records::Level::Info, "Dovrel can't check plugins for " + daw_name + " projects yet.",
           "Ask your buddy whether they have the plugins you used."}};
}

std::vector<records::Check> GenericDaw::set_warnings(const std::filesystem::path&,
                                                     const SetSummaries&) const {
  return {};
}

const TrackCopier* GenericDaw::track_copier() const {
  return nullptr;
}

std::vector<std::string> GenericDaw::export_steps(const ExportRequest& request) const {
  return generic_export_steps(request);
}

bool GenericDaw::opens_dawproject() const {
  return opens_dawproject_packages;
}

const StemsReceiver* GenericDaw::stems_receiver() const {
  return nullptr;
}

// Built on the first call and not changed afterwards, so pointers to the rows stay valid for as
// long as the static lives.
const std::vector<GenericDaw>& generic_daws() {
  static const std::vector<GenericDaw> rows = [] {
    std::vector<GenericDaw> r;
    // The junk folders come before the junk endings. Both lists have one type, so swapping them
    // would still compile.
    r.emplace_back("FL Studio", ".flp", std::vector<std::string>{"Backup"},
                   std::vector<std::string>{}, false);
    r.emplace_back("Reaper", ".rpp", std::vector<std::string>{"peaks"},
                   std::vector<std::string>{".rpp-bak", ".rpp-undo", ".reapeaks", ".reapindex"},
                   false);
    r.emplace_back("Bitwig", ".bwproject", std::vector<std::string>{"auto-backups"},
                   std::vector<std::string>{}, true);
    r.emplace_back("Studio One", ".song", std::vector<std::string>{"History", "Cache"},
                   std::vector<std::string>{}, true);
    r.emplace_back("Cubase", ".cpr", std::vector<std::string>{"Images", "Auto Saves"},
                   std::vector<std::string>{".bak", ".peak", ".csh"}, true);
    return r;
  }();
  return rows;
}

}  // namespace dovrel::daw
