// The hosted sync client: requests and reachability, hosted projects, invites, the records cache,
// the outbox and its uploads, and the hosted exchange place.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/backend.h"
#include "base/result.h"
#include "net/net.h"
#include "records/json_value.h"
#include "records/settings.h"
#include "records/sync.h"
#include "store/store.h"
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
  bool session = false;  // the token is the signed-in user's, which a refresh can renew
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
// Whether the account's service turned the sign-in away (401) in its last answer.
bool is_sign_in_refused(const records::SyncAccount& account);
// The scheme and authority of an address: its first three "/"-separated pieces.
std::string service_key(std::string_view address);

namespace detail {
// Forgets every service's mark, as a new process starts; for tests.
void forget_reachability();
}  // namespace detail

// ---- names from the service

// A project id from the service or the settings: 1 to 128 characters of A-Z, a-z, 0-9, "_" and
// "-". Only such an id becomes part of a path or an address.
bool is_hosted_id(std::string_view id);
// "Dovrel Sync gave a project id Dovrel won't use ('{}')." when the id isn't one.
Status check_hosted_id(std::string_view id);

// ---- hosted projects

// The project's hosted id: the account's own entry, else the one the service's list gave, and
// none when this computer moved the project off the service.
std::optional<std::string> sync_project_id(const records::SyncAccount& account,
                                           std::string_view name);
// The same without the moved-off test; "{} isn't on Dovrel Sync." without an id.
Result<std::string> sync_project_id_or_err(const records::SyncAccount& account,
                                           std::string_view name);
// Every hosted project of the account as (name, id), sorted, for the live connections.
std::vector<std::pair<std::string, std::string>> account_projects(
    const records::SyncAccount& account);
// The ids this process has learned for the account's address, whatever their names.
std::vector<std::string> known_project_ids(const records::SyncAccount& account);
// The names of the account's live projects, in the service's order; refreshes ids, roles and
// the deleted projects as the service lists them.
Result<std::vector<std::string>> list_sync_projects(const records::SyncAccount& account);
// Makes a project on the service and remembers it in the settings (saved); its id.
Result<std::string> create_sync_project(records::Settings& settings, std::string_view name);
Status remember_sync_project(records::Settings& settings, std::string_view name,
                             std::string_view id);
// Deletes the project for everyone; the service's answer.
Result<records::JsonValue> delete_sync_project(const records::Settings& settings,
                                               std::string_view name, std::string_view confirm,
                                               bool now);
Status restore_sync_project(const records::Settings& settings, std::string_view name);
Status leave_sync_project(records::Settings& settings, std::string_view name);
// Drops the project from this computer's lists (its folder stays) and saves the settings.
Status forget_sync_project(records::Settings& settings, std::string_view name);
// Deleted projects this account may still restore.
std::vector<std::string> gone_projects(const records::SyncAccount& account);
std::optional<records::Gone> find_gone_project(const records::SyncAccount& account,
                                               std::string_view name);
std::optional<std::string> sync_role(const records::SyncAccount& account, std::string_view name);

// ---- invites and the billing page

Result<std::string> create_invite(const records::Settings& settings, std::string_view name);
// The invite code of a "dovrel://join/<code>" link (or of a bare code).
Result<std::string> parse_invite_link(std::string_view link);
Result<records::JsonValue> read_invite(const records::Settings& settings, std::string_view link);
// Joins the project at the service and remembers it under a free local name; that name.
Result<std::string> accept_invite(records::Settings& settings, std::string_view link);
// The https address of the account's plan and billing page.
Result<std::string> billing_link(const records::Settings& settings);

// ---- the outbox

// <config dir>/Sync outbox/<install>/<project id> (without the install level when it is empty).
std::filesystem::path outbox_dir(std::string_view install, std::string_view project_id);
// Something waits: a readable queued record or a staged file.
bool outbox_pending(const std::filesystem::path& outbox);
// Sends the project's staged files and queued records, one drain at a time in the process.
Status drain_outbox(const records::SyncAccount& account, std::string_view install,
                    std::string_view project_id);
// Drains the outbox of a move onto the service; fails, saying what still waits and why, unless
// nothing does afterwards.
Status finish_move_upload(const records::SyncAccount& account, std::string_view install,
                          std::string_view project_id);
// Set once the window's outbox uploader runs; until then writes drain the outbox themselves.
void set_outbox_uploader_started(bool started);
bool outbox_uploader_started();

// ---- the records cache

// The next read of every kind of the project asks the service again.
void mark_records_stale(std::string_view project_id);

// ---- upload status

// What of the project is still going up; none when nothing waits or it isn't hosted.
std::optional<records::UploadStatus> upload_status(const records::SyncAccount& account,
                                                   std::string_view install, std::string_view name);

// ---- the hosted exchange place

// The hosted exchange place of a project; import for the records of a move onto the service,
// which always wait in the outbox.
std::unique_ptr<backend::Backend> open_sync_backend(const records::SyncAccount& account,
                                                    std::string_view project_id,
                                                    std::string_view install, bool import);
// Lets open_backend open hosted projects through this client. Called once at the start of every
// program that opens projects.
void install_hosted_backend();
// What a move onto the service uses of it.
store::HostedService& hosted_service();
// Makes a project on the service without remembering it; its id.
Result<std::string> post_new_project(const records::SyncAccount& account, std::string_view name);

namespace detail {
// Forget the process-wide memories, as a new process starts; for tests.
void forget_known_projects();
void forget_records_memory();
void forget_upload_state();
// The largest file sent in one request (64 MiB); the one it replaces. For tests of parts.
std::uint64_t exchange_one_request_limit(std::uint64_t bytes);
}  // namespace detail

}  // namespace dovrel::sync
