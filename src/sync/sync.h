// The hosted sync service as the views see it: reachability, deleted projects, roles, uploads.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace dovrel::sync
