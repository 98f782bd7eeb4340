// Saving onto a settings file another command may have changed since this one read it.
#include <map>
#include <set>

#include "store/settings_file.h"

namespace dovrel::store {
namespace {

template <class T>
void take_change(T& now, const T& before, const T& after) {
  if (!(after == before)) now = after;
}

// Each key that came, went or changed between before and after is set or removed in now.
template <class Map>
void take_map_changes(Map& now, const Map& before, const Map& after) {
  for (const auto& [key, value] : before) {
    if (!after.contains(key)) now.erase(key);
  }
  for (const auto& [key, value] : after) {
    auto was = before.find(key);
    if (was == before.end() || !(was->second == value)) now.insert_or_assign(key, value);
  }
}

void take_set_changes(std::set<std::string>& now, const std::set<std::string>& before,
                      const std::set<std::string>& after) {
  for (const auto& id : before) {
    if (!after.contains(id)) now.erase(id);
  }
  for (const auto& id : after) {
    if (!before.contains(id)) now.insert(id);
  }
}

void take_account_changes(std::optional<records::SyncAccount>& now,
                          const std::optional<records::SyncAccount>& before,
                          const std::optional<records::SyncAccount>& after) {
  if (after == before) return;
  // Signing in or out replaces the account, and so does a change to an account the file no
  // longer has.
  if (!before || !after || !now) {
    now = after;
    return;
  }
  take_change(now->url, before->url, after->url);
  take_map_changes(now->projects, before->projects, after->projects);
  take_set_changes(now->left, before->left, after->left);
}

}  // namespace

records::Settings merge_settings_change(records::Settings now, const records::Settings& before,
                                        const records::Settings& after) {
  take_change(now.user, before.user, after.user);
  take_change(now.machine, before.machine, after.machine);
  take_change(now.store_root, before.store_root, after.store_root);
  take_change(now.tester_token, before.tester_token, after.tester_token);
  take_change(now.install, before.install, after.install);
  take_map_changes(now.projects, before.projects, after.projects);
  take_account_changes(now.sync, before.sync, after.sync);
  return now;
}

}  // namespace dovrel::store
