// Everything that depends on which DAW made a project sits behind Daw. The store asks an adapter
// which files are sets and which are the DAW's own junk, for set summaries and change lines; the
// project view asks for hand-over checks and set warnings; lines take a track copier as the sign
// that the DAW's sets can be edited.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/text.h"
#include "records/check.h"
#include "records/file_entry.h"
#include "records/machine.h"
#include "records/set_summary.h"

namespace dovrel::daw {

// Set path ("/"-separated, relative to the project folder) -> summary, in byte order of the paths.
using SetSummaries = std::map<std::string, records::SetSummary>;

// Copies tracks between two sets of one DAW; only adapters whose sets can be edited have one.
class TrackCopier;
// Places received stems into a set; only adapters whose sets can be edited have one.
class StemsReceiver;

// What a stem contract asks of one DAW's export.
struct ExportRequest {
  std::string time_signature;
  std::vector<std::string> tracks;
  double tempo = 0;
  std::uint32_t sample_rate = 0;
  std::uint32_t from_bar = 0;
  std::uint32_t to_bar = 0;
  std::uint16_t bit_depth = 0;
};

class Daw {
 public:
  virtual ~Daw() = default;

  // The DAW's name as sentences show it ("Live").
  virtual std::string name() const = 0;
  virtual bool is_project_file(std::string_view rel) const = 0;
  // Whether a folder with these entry names holds a project of this DAW.
  virtual bool has_project(const std::filesystem::path& folder,
                           const std::vector<std::string>& names) const = 0;
  virtual std::string no_project_message(const std::filesystem::path& folder) const = 0;
  // Files and folders the DAW keeps for itself, left out of saves.
  virtual bool is_junk(std::string_view rel) const = 0;
  virtual Result<records::SetSummary> read_summary(const std::filesystem::path& folder,
                                                   std::string_view set) const = 0;
  virtual std::optional<std::string> project_name(std::string_view set) const = 0;
  virtual bool has_project_file(const std::vector<std::string>& paths) const = 0;
  // The path to open for a set.
  virtual std::filesystem::path project_path(const std::filesystem::path& folder,
                                             std::string_view set) const = 0;
  virtual records::Detail detail() const = 0;
  // Change lines between two summaries of one set, possibly none.
  virtual std::vector<std::string> change_summary(const records::SetSummary& before,
                                                  const records::SetSummary& after) const = 0;
  virtual std::vector<std::string> installed_versions() const = 0;
  virtual std::vector<records::Check> handover_checks(const records::Machine& machine, bool me,
                                                      const SetSummaries& sets) const = 0;
  virtual std::vector<records::Check> set_warnings(const std::filesystem::path& folder,
                                                   const SetSummaries& sets) const = 0;
  // None for DAWs whose sets can't be edited.
  virtual const TrackCopier* track_copier() const = 0;
  virtual std::vector<std::string> export_steps(const ExportRequest& request) const = 0;
  virtual bool opens_dawproject() const = 0;
  virtual const StemsReceiver* stems_receiver() const = 0;
};

// The Ableton Live adapter; callers use it when no adapter claims a folder.
const Daw& live_daw();

// An adapter for a DAW whose project file can't be read: it only fingerprints the file.
struct GenericDaw final : Daw {
  std::string daw_name;
  std::string extension;  // the project file's suffix, lower case, with its dot
  std::vector<std::string> junk_dirs;  // folders whose contents are junk
  std::vector<std::string> junk_exts;  // file suffixes (lower case, with the dot) that are junk
  bool opens_dawproject_packages = false;

  GenericDaw(std::string name, std::string ext, std::vector<std::string> dirs,
             std::vector<std::string> exts, bool dawproject)
      : daw_name(std::move(name)), extension(std::move(ext)), junk_dirs(std::move(dirs)),
        junk_exts(std::move(exts)), opens_dawproject_packages(dawproject) {}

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
// Every adapter in the order the choice functions try them.
const std::vector<const Daw*>& all_daws();
// The adapter of one set path; none without a path or when no adapter claims it.
const Daw* daw_for_file(const std::optional<std::string>& path);

// DAW name -> installed versions, for adapters that found any; computed once per process.
const std::map<std::string, std::vector<std::string>>& installed_daws();

// The first white-space-separated piece that starts with a digit: "Ableton Live 12.1.5 Suite"
// gives "12.1.5".
std::optional<std::string> version_number(std::string_view text);
// Compares the runs of digits as numbers, in order; a shorter list that is a prefix is smaller.
std::strong_ordering compare_versions(std::string_view a, std::string_view b);
// The bounce instructions for a DAW without instructions of its own.
std::vector<std::string> generic_export_steps(const ExportRequest& request);
// The file name without its last extension: "Songs/My Song take 2.1.als" gives "My Song take 2.1".
std::string display_stem(std::string_view rel);
// The shortest decimal form of a tempo: 120, 92.5.
std::string shortest_number(double value);

// The adapter a folder's entry names point to; none for an empty or unreadable folder.
const Daw* daw_for_folder(const std::filesystem::path& folder);
// The adapter of a list of relative paths; none when no adapter claims them.
const Daw* daw_for_paths(const std::vector<std::string>& paths);
// The adapter of a save's files; Live when no adapter claims them.
const Daw& daw_for_files(const std::vector<records::FileEntry>& files);
// The path is a set of some known DAW.
bool is_set_path(std::string_view rel);

// The adapter's change lines; when it has none but the fingerprints differ, one line saying that
// the project changed where Dovrel can't see.
std::vector<std::string> opaque_change_note(const Daw& daw, const records::SetSummary& before,
                                            const records::SetSummary& after);

}  // namespace dovrel::daw
