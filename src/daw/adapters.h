// What the adapters share inside the DAW module: the generic adapters, the full list in the
// order the choice functions try them, and the helpers for names, numbers and versions.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "daw/daw.h"

namespace dovrel::daw {

// An adapter for a DAW whose project file can't be read: it only fingerprints the file.
struct GenericDaw final : Daw {
  std::string daw_name;
  std::string extension;               // the project file's suffix, lower case, with its dot
  std::vector<std::string> junk_dirs;  // folders whose contents are junk
  std::vector<std::string> junk_exts;  // file suffixes (lower case, with the dot) that are junk
  bool opens_dawproject_packages = false;

  GenericDaw(std::string name, std::string ext, std::vector<std::string> dirs,
             std::vector<std::string> exts, bool dawproject)
      : daw_name(std::move(name)),
        extension(std::move(ext)),
        junk_dirs(std::move(dirs)),
        junk_exts(std::move(exts)),
        opens_dawproject_packages(dawproject) {}

  std::string name() const override;
  bool is_project_file(std::string_view rel) const override;
  bool has_project(const std::filesystem::path& folder,
                   const std::vector<std::string>& names) const override;
  std::string no_project_message(const std::filesystem::path& folder) const override;
  bool is_junk(std::string_view rel) const override;
  Result<records::SetSummary> read_summary(const std::filesystem::path& folder,
                                           std::string_view set) const override;
  std::optional<std::string> project_name(std::string_view set) const override;
  bool has_project_file(const std::vector<std::string>& paths) const override;
  std::filesystem::path project_path(const std::filesystem::path& folder,
                                     std::string_view set) const override;
  records::Detail detail() const override;
  std::vector<std::string> change_summary(const records::SetSummary& before,
                                          const records::SetSummary& after) const override;
  std::vector<std::string> installed_versions() const override;
  std::vector<records::Check> handover_checks(const records::Machine& machine, bool me,
                                              const SetSummaries& sets) const override;
  std::vector<records::Check> set_warnings(const std::filesystem::path& folder,
                                           const SetSummaries& sets) const override;
  const TrackCopier* track_copier() const override;
  std::vector<std::string> export_steps(const ExportRequest& request) const override;
  bool opens_dawproject() const override;
  const StemsReceiver* stems_receiver() const override;
};

// The generic rows: FL Studio, Reaper, Bitwig, Studio One, Cubase.
const std::vector<GenericDaw>& generic_daws();

// The first white-space-separated piece that starts with a digit: "Ableton Live 12.1.5 Suite"
// gives "12.1.5".
std::optional<std::string> version_number(std::string_view text);
// Compares the runs of digits as numbers, in order; a shorter list that is a prefix is smaller.
std::strong_ordering compare_versions(std::string_view a, std::string_view b);
// The file name without its last extension: "Songs/My Song take 2.1.als" gives "My Song take 2.1".
std::string display_stem(std::string_view rel);
// The shortest decimal form of a tempo: 120, 92.5.
std::string shortest_number(double value);

}  // namespace dovrel::daw
