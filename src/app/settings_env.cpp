#include "app/settings_env.h"

#include "platform/platform.h"
#include "store/store.h"

namespace dovrel::app {
namespace {

void apply_env(records::Settings& settings) {
  auto url = platform::env_unicode("DOVREL_SYNC_URL");
  auto token = platform::env_unicode("DOVREL_SYNC_TOKEN");
  if (url && token) {
    if (!settings.sync) settings.sync.emplace();
    settings.sync->url = *url;
    // The token lives in memory only: the account's description never writes it.
    settings.sync->token = *token;
  }
  // Pointing the account at the configured service after a stored sign-in arrives with the
  // sign-in code; without it there is no signed-in session to refresh.
}

}  // namespace

records::Settings load_settings_with_env() {
  records::Settings settings = store::load_settings();
  apply_env(settings);
  return settings;
}

void reread_settings_with_env(records::Settings& held) {
  store::reread_settings(held);
  apply_env(held);
}

std::optional<platform::FolderLock> wait_for_turn(std::string_view project) {
  auto lock = store::lock_project(project);
  if (!lock) return std::nullopt;
  return std::move(lock).value();
}

void settle_before_command(const records::Settings& settings, std::string_view project,
                           std::ostream& notes) {
  if (!settings.projects.contains(std::string(project))) return;
  auto settled = store::settle_interrupted_write(settings, project);
  if (settled && *settled) notes << **settled << '\n';
}

}  // namespace dovrel::app
