// Logic Pro and GarageBand: projects are packages read for facts (tempo, signature, key), tracks
// and plug-ins, never written. One adapter type serves both applications.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "daw/daw.h"

namespace dovrel::daw::logic {

class LogicDaw final : public Daw {
 public:
  LogicDaw(std::string name, std::string extension, std::string app)
      : name_(std::move(name)), extension_(std::move(extension)), app_(std::move(app)) {}

  std::string name() const override { return name_; }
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
  records::Detail detail() const override { return records::Detail::Coarse; }
  std::vector<std::string> change_summary(const records::SetSummary& before,
                                          const records::SetSummary& after) const override;
  std::vector<std::string> installed_versions() const override;
  std::vector<records::Check> handover_checks(const records::Machine& machine, bool me,
                                              const SetSummaries& sets) const override;
  std::vector<records::Check> set_warnings(const std::filesystem::path&,
                                           const SetSummaries&) const override {
    return {};
  }
  const TrackCopier* track_copier() const override { return nullptr; }
  std::vector<std::string> export_steps(const ExportRequest& request) const override;
  bool opens_dawproject() const override { return false; }
  const StemsReceiver* stems_receiver() const override { return nullptr; }

 private:
  std::string name_;
  std::string extension_;  // the package suffix, with its dot
  std::string app_;        // how the application's bundle name starts
};

// The Logic row, then the GarageBand row.
const LogicDaw& logic_row();
const LogicDaw& garageband_row();

// The package part of a path to an alternative's ProjectData (possibly empty: the path is
// relative to the package) and the alternative's three digits; none for any other path.
struct PackagePath {
  std::string package;
  std::string alternative;
};
std::optional<PackagePath> logic_package_path(std::string_view extension, std::string_view path);

// Four decimals at most, without trailing zeros or point: 120, 0.5, 3.1416.
std::string fact_number(double value);
// The first three names joined with ", ", then " and {} more" for the rest.
std::string list_and_more(const std::vector<std::string>& names);

std::vector<std::string> logic_change_summary(const records::SetSummary& before,
                                              const records::SetSummary& after);
std::vector<records::Check> logic_handover_checks(std::string_view daw_name,
                                                  const records::Machine& machine, bool me,
                                                  const SetSummaries& sets);

}  // namespace dovrel::daw::logic
