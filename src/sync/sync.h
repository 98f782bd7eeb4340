// The hosted sync service as the views see it: reachability, deleted projects, roles, uploads.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "net/net.h"
#include "records/settings.h"
#include "records/sync.h"
#include "sync/live.h"

namespace dovrel::sync {

// ---- requests and reachability

// A request to the account's service, built but not sent: the client (the fast one while the
// service is marked out of reach), the base address joined with `path` (which begins with "/",
// its query already percent-encoded) and "authorization: Bearer {token}" with the account's own
// token, else the signed-in user's, else nothing after "Bearer ".
struct Prepared {
  net::Client client = net::Client::Sync;
  net::Request request;
};
Prepared authorized_request(const records::SyncAccount& account, std::string_view method,
                            std::string_view path);

// What sending gave, as the response (below 400) or the user's sentence; remembers whether the
// service answered (a transport failure or a 5xx marks it out of reach, anything else clears it).
Result<net::Response> check_response(const net::Outcome& outcome);

// Whether the account's service failed less than 15 seconds ago.
bool was_unreachable_recently(const records::SyncAccount& account);
// Whether a failure of the account's service is remembered at all.
bool is_sync_offline(const records::SyncAccount& account);
// The scheme and authority of an address: its first three "/"-separated pieces.
std::string service_key(std::string_view address);

namespace detail {
// Forgets every service's mark, as a new process starts; for tests.
void forget_reachability();
}  // namespace detail

// Stand-ins until the hosted client arrives: nothing deleted or uploading.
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
