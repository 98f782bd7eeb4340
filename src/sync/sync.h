// The hosted sync service as the views see it: reachability, deleted projects, roles, uploads.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/settings.h"
#include "records/sync.h"

namespace dovrel::sync {

// Stand-ins until the hosted client arrives: never out of reach, nothing deleted or uploading.
inline bool is_sync_offline(const records::SyncAccount&) {
  return false;
}
inline std::vector<std::string> gone_projects(const records::SyncAccount&) {
  return {};
}
inline std::optional<records::Gone> find_gone_project(const records::SyncAccount&,
                                                      std::string_view) {
  return std::nullopt;
}
inline std::optional<std::string> sync_role(const records::SyncAccount&, std::string_view) {
  return std::nullopt;
}
// install: this installation's id; name: the project.
inline std::optional<records::UploadStatus> upload_status(const records::SyncAccount&,
                                                          std::string_view, std::string_view) {
  return std::nullopt;
}

// Stand-in until the hosted client arrives: no project can be made on the service yet, and
// nothing is changed.
inline Result<std::string> create_sync_project(records::Settings&, std::string_view) {
  return fail(
      "Dovrel Sync isn't available in this version of Dovrel yet. Share the project through the "
      "shared folder for now.");
}

}  // namespace dovrel::sync
