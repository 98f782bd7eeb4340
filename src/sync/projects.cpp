// Which project names are hosted and under which id, the signed-in user's role in each, and the
// projects deleted on the service; and the project-level requests (list, create, delete,
// restore, leave) with forgetting a project on this computer.
#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "records/json.h"
#include "store/store.h"
#include "sync/internal.h"
#include "sync/sync.h"

namespace dovrel::sync {
namespace {

using Key = std::pair<std::string, std::string>;  // (account url, name or id)

// Filled from the service's list; never stored. Locked in this order: ids, then roles or gone.
struct Known {
  // The mutexes aren't recursive: known_id locks this one itself, so it must not be called by code
  // that already holds it.
  std::mutex ids_mutex;
  // Names of deleted projects are kept here too, which lets restore_sync_project and
  // find_gone_project still get from a name to its id.
  std::map<Key, std::string> ids;  // (url, name) -> id
  std::mutex roles_mutex;
  std::map<Key, std::string> roles;  // (url, id) -> role
  std::mutex gone_mutex;
  // Holds deleted projects whether or not they are the user's own; `mine` in the entry tells them
  // apart.
  std::map<Key, records::Gone> gone;  // (url, id) -> deleted project
};

// Made on first use and shared by all threads, so its maps are touched only under their mutexes.
Known& known() {
  static Known k;
  return k;
}

// Returns a copy, since the entry may change or vanish once the lock is released.
std::optional<std::string> known_id(const std::string& url, std::string_view name) {
  std::lock_guard lock(known().ids_mutex);
  auto it = known().ids.find({url, std::string(name)});
  if (it == known().ids.end()) return std::nullopt;
  return it->second;
}

// The account's own entry, else the listed one; the moved-off test is the caller's.
std::optional<std::string> any_id(const records::SyncAccount& account, std::string_view name) {
  // The account's entry wins when both sources have the name.
  if (auto it = account.projects.find(std::string(name)); it != account.projects.end())
    return it->second;
  return known_id(account.url, name);
}

void set_gone(const std::string& url, const std::string& id, records::Gone gone) {
  std::lock_guard lock(known().gone_mutex);
  known().gone.insert_or_assign({url, id}, std::move(gone));
}

void drop_gone(const std::string& url, const std::string& id) {
  std::lock_guard lock(known().gone_mutex);
  known().gone.erase({url, id});
}

// The id is put in as it stands, without escaping, so ids are checked to be plain before they are
// stored from an answer.
std::string path_of(std::string_view id, std::string_view tail = {}) {
  return "/projects/" + std::string(id) + std::string(tail);
}

std::string compact(const records::JsonValue& value) {
  auto text = records::to_compact_json(value);
  return text ? *text : "{}";
}

// A listed element's id and name when both are texts and the id is a plain one.
std::optional<std::pair<std::string, std::string>> id_and_name(const records::JsonValue& e) {
  auto id = detail::text_member(e, "id");
  auto name = detail::text_member(e, "name");
  if (!id || !name || !is_hosted_id(*id)) return std::nullopt;
  return std::pair{std::move(*id), std::move(*name)};
}

const records::JsonArray& array_member(const records::JsonValue& v, std::string_view key) {
  // A missing or mistyped member gives this shared empty array, so callers can loop without a test
  // and the reference stays valid. Otherwise the result refers into `v`, which must outlive it.
  static const records::JsonArray none;
  const records::JsonValue* m = v.find(key);
  return m && m->is_array() ? m->as_array() : none;
}

// The live elements of a list answer, with their roles; the names not moved off, in order.
std::vector<std::string> take_listed(const records::SyncAccount& account,
                                     const records::JsonValue& answer,
                                     std::set<std::string>& listed) {
  // The caller must hold ids_mutex, since `ids` is written here without locking; take_deleted
  // relies on the same lock.
  std::vector<std::string> names;
  for (const records::JsonValue& e : array_member(answer, "projects")) {
    auto pair = id_and_name(e);
    if (!pair) continue;
    auto& [id, name] = *pair;
    known().ids.insert_or_assign({account.url, name}, id);
    // Projects the account has left are recorded here as well and are kept out of `names` alone,
    // so take_deleted sees that the service still lists them.
    listed.insert(id);
    {
      std::lock_guard roles(known().roles_mutex);
      // An element without a role in text counts as "member".
      known().roles.insert_or_assign({account.url, id},
                                     detail::text_member(e, "role").value_or("member"));
    }
    if (!account.left.count(id)) names.push_back(name);
  }
  return names;
}

void take_deleted(const records::SyncAccount& account, const records::JsonValue& answer,
                  const std::set<std::string>& listed) {
  std::lock_guard lock(known().gone_mutex);
  // The answer replaces what was known of this account's deleted projects, so one restored
  // elsewhere disappears here. Entries of other accounts stay.
  std::erase_if(known().gone, [&](const auto& entry) { return entry.first.first == account.url; });
  for (const records::JsonValue& e : array_member(answer, "deleted")) {
    auto pair = id_and_name(e);
    if (!pair) continue;
    auto& [id, name] = *pair;
    known().ids.insert_or_assign({account.url, name}, id);
    // In a list answer the role decides `mine`; delete_sync_project decides it by whether a purge
    // time came back.
    const bool owner = detail::text_member(e, "role") == std::optional<std::string>("owner");
    known().gone.insert_or_assign(
        {account.url, id}, records::Gone{name, owner, detail::text_member(e, "purge_after")});
  }
  // A project of this computer that the service no longer lists at all is gone too.
  for (const auto& [name, id] : account.projects) {
    if (listed.count(id) || account.left.count(id)) continue;
    // try_emplace leaves an entry from "deleted" as it is, with its owner flag and purge time, and
    // adds one only for an id that answer didn't mention.
    known().gone.try_emplace({account.url, id}, records::Gone{name, false, std::nullopt});
  }
}

}  // namespace

std::optional<std::string> sync_project_id(const records::SyncAccount& account,
                                           std::string_view name) {
  // A project the account has left counts as not hosted here, unlike in sync_project_id_or_err,
  // which still gives its id.
  auto id = any_id(account, name);
  if (!id || account.left.count(*id)) return std::nullopt;
  return id;
}

Result<std::string> sync_project_id_or_err(const records::SyncAccount& account,
                                           std::string_view name) {
  auto id = any_id(account, name);
  if (!id) return fail(std::string(name) + " isn't on Dovrel Sync.");
  return std::move(*id);
}

std::vector<std::pair<std::string, std::string>> account_projects(
    const records::SyncAccount& account) {
  // The account's own entries and the names listed under its address are put together first, so
  // that the test for left projects below covers both.
  std::vector<std::pair<std::string, std::string>> pairs(account.projects.begin(),
                                                         account.projects.end());
  {
    std::lock_guard lock(known().ids_mutex);
    for (const auto& [key, id] : known().ids) {
      if (key.first == account.url) pairs.emplace_back(key.second, id);
    }
  }
  std::erase_if(pairs, [&](const auto& p) { return account.left.count(p.second) > 0; });
  std::sort(pairs.begin(), pairs.end());
  auto same_id = [](const auto& a, const auto& b) { return a.second == b.second; };
  pairs.erase(std::unique(pairs.begin(), pairs.end(), same_id), pairs.end());
  return pairs;
}

// Gives the ids learned from the service's lists only. Left and deleted projects are included, and
// an id known under two names appears twice.
std::vector<std::string> known_project_ids(const records::SyncAccount& account) {
  std::vector<std::string> ids;
  std::lock_guard lock(known().ids_mutex);
  for (const auto& [key, id] : known().ids) {
    if (key.first == account.url) ids.push_back(id);
  }
  return ids;
}

Result<std::vector<std::string>> list_sync_projects(const records::SyncAccount& account) {
  // The request is made before any lock is taken, so a slow service doesn't block lookups. If it
  // fails, what was known stays unchanged.
  auto answer = detail::call_json(account, "GET", "/projects");
  if (!answer) return answer.failure();
  // Held across both steps, so no other thread sees the names of half an answer. Both helpers then
  // take their own mutex inside it, which keeps the lock order.
  std::lock_guard lock(known().ids_mutex);
  std::set<std::string> listed;
  std::vector<std::string> names = take_listed(account, *answer, listed);
  // Must follow take_listed: it needs the full set of listed ids to tell which of this computer's
  // projects are missing.
  take_deleted(account, *answer, listed);
  return names;
}

Status remember_sync_project(records::Settings& settings, std::string_view name,
                             std::string_view id) {
  if (!settings.sync) return fail("Sign in to Dovrel Sync first.");
  // The id is checked before it enters the settings, because later requests build their paths from
  // it.
  if (Status plain = check_hosted_id(id); !plain) return plain;
  settings.sync->projects.insert_or_assign(std::string(name), std::string(id));
  return store::save_settings(settings);
}

// Makes the project on the service only; neither the settings nor the known ids change until a
// caller remembers the id.
Result<std::string> post_new_project(const records::SyncAccount& account, std::string_view name) {
  auto answer = detail::call_json(account, "POST", "/projects",
                                  compact(records::JsonObject{{"name", std::string(name)}}));
  if (!answer) return answer.failure();
  auto id = detail::text_member(*answer, "id");
  if (!id) return fail("Dovrel Sync didn't say which project it made.");
  if (Status plain = check_hosted_id(*id); !plain) return plain.failure();
  return std::move(*id);
}

Result<std::string> create_sync_project(records::Settings& settings, std::string_view name) {
  if (!settings.sync) return fail("Sign in to Dovrel Sync first.");
  // The service chooses the id, so the project has to exist there before it can be remembered
  // here.
  auto id = post_new_project(*settings.sync, name);
  if (!id) return id;
  if (Status remembered = remember_sync_project(settings, name, *id); !remembered)
    return remembered.failure();
  return std::move(*id);
}

Result<records::JsonValue> delete_sync_project(const records::Settings& settings,
                                               std::string_view name, std::string_view confirm,
                                               bool now) {
  auto account = detail::account_of(settings);
  if (!account) return account.failure();
  auto id = sync_project_id_or_err(**account, name);
  if (!id) return id.failure();
  // Both values are passed on without being judged here; whether `confirm` is acceptable is for
  // the service to say.
  records::JsonObject body{{"confirm", std::string(confirm)}, {"now", now}};
  auto answer = detail::call_json(**account, "DELETE", path_of(*id), compact(body));
  if (!answer) return answer.failure();
  auto until = detail::text_member(*answer, "purge_after");
  // A purge time in the answer makes the project count as the user's own, so gone_projects lists
  // it. Without one, find_gone_project alone finds it.
  const bool mine = until.has_value();
  set_gone((*account)->url, *id, records::Gone{std::string(name), mine, std::move(until)});
  // What is known of the project changes only after the service has agreed; a failed request
  // returns earlier and leaves it alone.
  mark_records_stale(*id);
  return std::move(*answer);
}

Status restore_sync_project(const records::Settings& settings, std::string_view name) {
  auto account = detail::account_of(settings);
  if (!account) return account.failure();
  // Works for a deleted project because deleting keeps its name among the known ids or the
  // account's entries.
  auto id = sync_project_id_or_err(**account, name);
  if (!id) return id.failure();
  auto answer = detail::call_json(**account, "POST", path_of(*id, "/restore"));
  if (!answer) return answer.failure();
  drop_gone((*account)->url, *id);
  mark_records_stale(*id);
  return {};
}

Status leave_sync_project(records::Settings& settings, std::string_view name) {
  auto account = detail::account_of(settings);
  if (!account) return account.failure();
  auto id = sync_project_id_or_err(**account, name);
  if (!id) return id.failure();
  auto answer = detail::call_json(**account, "POST", path_of(*id, "/leave"));
  if (!answer) return answer.failure();
  // Reached only when the service has accepted, so a refused request leaves the project in place
  // on this computer.
  return forget_sync_project(settings, name);
}

Status forget_sync_project(records::Settings& settings, std::string_view name) {
  if (settings.sync) {
    records::SyncAccount& account = *settings.sync;
    std::optional<std::string> id;
    if (auto it = account.projects.find(std::string(name)); it != account.projects.end()) {
      // Copied before the erase, which invalidates `it`; the id is still needed to drop the gone
      // entry.
      id = it->second;
      account.projects.erase(it);
    } else {
      id = known_id(account.url, name);
    }
    if (id) drop_gone(account.url, *id);
    // Taken only now because known_id above locks the same mutex. It is released at the end of
    // this block, before the settings are saved.
    std::lock_guard lock(known().ids_mutex);
    known().ids.erase({account.url, std::string(name)});
  }
  // Done without an account too, so a project can be forgotten while signed out.
  settings.projects.erase(std::string(name));
  return store::save_settings(settings);
}

std::vector<std::string> gone_projects(const records::SyncAccount& account) {
  std::vector<std::string> names;
  std::lock_guard lock(known().gone_mutex);
  for (const auto& [key, gone] : known().gone) {
    if (key.first == account.url && gone.mine) names.push_back(gone.name);
  }
  return names;
}

std::optional<records::Gone> find_gone_project(const records::SyncAccount& account,
                                               std::string_view name) {
  // any_id has released ids_mutex by the time gone_mutex is taken, so the two are never held
  // together here.
  auto id = any_id(account, name);
  if (!id) return std::nullopt;
  std::lock_guard lock(known().gone_mutex);
  auto it = known().gone.find({account.url, *id});
  if (it == known().gone.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> sync_role(const records::SyncAccount& account, std::string_view name) {
  auto id = sync_project_id_or_err(account, name);
  if (!id) return std::nullopt;
  std::lock_guard lock(known().roles_mutex);
  // Roles come only from list_sync_projects, so a project just created has none until the next
  // list.
  auto it = known().roles.find({account.url, *id});
  if (it == known().roles.end()) return std::nullopt;
  return it->second;
}

namespace detail {
void forget_known_projects() {
  // scoped_lock takes all three without risk of deadlock, and holding them together keeps other
  // threads from seeing ids cleared but roles still there. The entries of every account go.
  std::scoped_lock lock(known().ids_mutex, known().roles_mutex, known().gone_mutex);
  known().ids.clear();
  known().roles.clear();
  known().gone.clear();
}
}  // namespace detail

}  // namespace dovrel::sync
