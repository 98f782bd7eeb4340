// Invite links to hosted projects, joining one under a free local name, and the address of the
// account's plan and billing page.
#include "backend/backend.h"
#include "base/text.h"
#include "ids/ids.h"
#include "records/json.h"
#include "sync/internal.h"
#include "sync/sync.h"

namespace dovrel::sync {
namespace {

// Turns invite links into projects the settings know under a local name, and asks the service for
// new invite links and the billing page's address. A pasted link is first cut down to its bare
// code, which then becomes one segment of a request path. Joining runs in a fixed order: parse,
// accept at the service, check the id and name it answers, choose a local name, remember the pair.
// Each step that fails returns its sentence at once, so the steps after it don't run.
constexpr std::string_view kPrefix = "dovrel://join/";

// Letters, digits, '-' and '_' only, 1 to 100 of them: a slash, dot, '?' or '%' would change the
// request path the code is put into.
bool is_code(std::string_view code) {
  if (code.empty() || code.size() > 100) return false;
  for (char c : code) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Only a page of the maker's on https is opened in the browser (plain http only on this
// computer, where the tests' services run).
bool is_openable_link(std::string_view url) {
  if (url.starts_with("https://")) return url.size() > 8;
  for (std::string_view local : {"http://127.0.0.1:", "http://127.0.0.1/", "http://localhost:",
                                 "http://localhost/", "http://[::1]:", "http://[::1]/"}) {
    if (url.starts_with(local)) return true;
  }
  return false;
}

bool has_control(std::string_view text) {
  // Read as unsigned char because plain char may be signed: the bytes of a UTF-8 letter would then
  // be negative and count as below 0x20.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// Whether this computer's copy of the local project moved to the service.
bool moved_to_service(const records::Settings& settings, const std::string& name) {
  // Works on a copy without the account, since hosted_id gives no id when there is none; the
  // caller's settings keep theirs.
  records::Settings folder_only = settings;
  folder_only.sync.reset();
  auto place = backend::open_backend(folder_only, name);
  auto marker = backend::read_moved(*place);
  if (!marker) return false;
  const records::JsonValue* to = marker->find("to");
  return to && to->is_string() && to->as_string() == "sync";
}

// Needs a signed-in account. If "Atlas" already stands for another hosted id, "Atlas (2)" is
// tried, then "Atlas (3)"; a name that already stands for this id is returned as it is, so joining
// twice adds no second name.
std::string local_name_for(const records::Settings& settings, const std::string& name,
                           const std::string& id) {
  const records::SyncAccount& account = *settings.sync;
  for (std::uint64_t n = 1;; ++n) {
    std::string candidate = n == 1 ? name : name + " (" + std::to_string(n) + ")";
    if (auto it = account.projects.find(candidate); it != account.projects.end()) {
      if (it->second == id) return candidate;
      continue;
    }
    if (settings.projects.count(candidate)) {
      if (moved_to_service(settings, candidate)) return candidate;
      continue;
    }
    return candidate;
  }
}

}  // namespace

Result<std::string> create_invite(const records::Settings& settings, std::string_view name) {
  auto account = detail::account_of(settings);
  if (!account) return account.failure();
  auto id = sync_project_id(**account, name);
  // A project this computer forgot is still the service's: its list gives the id again.
  if (!id && list_sync_projects(**account)) id = sync_project_id(**account, name);
  if (!id) return fail(std::string(name) + " isn't on Dovrel Sync.");
  // If the name can't be written as JSON, the invite is still asked for, with an empty object as
  // the body.
  auto body =
      records::to_compact_json(records::JsonValue(records::JsonObject{{"name", settings.user}}));
  auto answer = detail::call_json(**account, "POST", "/projects/" + *id + "/invites",
                                  body ? *body : std::string("{}"));
  if (!answer) return answer.failure();
  auto link = detail::text_member(*answer, "link");
  if (!link) return fail("Dovrel Sync didn't make a link.");
  return std::move(*link);
}

Result<std::string> parse_invite_link(std::string_view link) {
  std::string_view code = trim_white_space(link);
  while (code.starts_with(kPrefix)) code.remove_prefix(kPrefix.size());
  while (code.ends_with('/')) code.remove_suffix(1);
  if (!is_code(code)) return fail("That isn't a Dovrel invite link. It starts with dovrel://join/");
  return std::string(code);
}

Result<records::JsonValue> read_invite(const records::Settings& settings, std::string_view link) {
  auto account = detail::account_of(settings);
  if (!account) return account.failure();
  auto code = parse_invite_link(link);
  if (!code) return code.failure();
  return detail::call_json(**account, "GET", "/invites/" + *code);
}

Result<std::string> accept_invite(records::Settings& settings, std::string_view link) {
  auto code = parse_invite_link(link);
  if (!code) return code.failure();
  auto account = detail::account_of(settings);
  if (!account) return account.failure();
  auto answer = detail::call_json(**account, "POST", "/invites/" + *code + "/accept");
  if (!answer) return answer.failure();
  auto id = detail::text_member(*answer, "id");
  auto name = detail::text_member(*answer, "name");
  if (!id || !name) return fail("Dovrel Sync didn't say which project.");
  if (Status plain = check_hosted_id(*id); !plain) return plain.failure();
  // Trimmed before the check, so the name that is checked is also the one compared with the known
  // projects and stored.
  const std::string trimmed(trim_white_space(*name));
  if (!ids::is_plain_name(trimmed)) {
    return fail("Dovrel Sync gave the project a name Dovrel can't use ('" + trimmed + "').");
  }
  std::string chosen = local_name_for(settings, trimmed, *id);
  if (Status remembered = remember_sync_project(settings, chosen, *id); !remembered)
    return remembered.failure();
  // May differ from the service's name, such as "Atlas (2)", so callers must go on with this one.
  return chosen;
}

Result<std::string> billing_link(const records::Settings& settings) {
  auto account = detail::account_of(settings);
  if (!account) return account.failure();
  auto answer = detail::call_json(**account, "POST", "/billing/link");
  if (!answer) return answer.failure();
  auto url = detail::text_member(*answer, "url");
  if (!url || !is_openable_link(*url) || has_control(*url))
    return fail("Dovrel Sync didn't make a link.");
  return std::move(*url);
}

}  // namespace dovrel::sync
