#include "app/settings_env.h"

#include "auth/auth.h"
#include "base/text.h"
#include "net/net.h"
#include "platform/platform.h"
#include "store/store.h"

namespace dovrel::app {
namespace {

// `at_start`: a stored sign-in points the account at the configured service, which writes
// settings.json, so it is done when the settings are first loaded, not on every reread.
void apply_env(records::Settings& settings, bool at_start) {
  auto url = platform::env_unicode("DOVREL_SYNC_URL");
  auto token = platform::env_unicode("DOVREL_SYNC_TOKEN");
  if (url && token) {
    if (!settings.sync) settings.sync.emplace();
    settings.sync->url = *url;
    // The token lives in memory only: the account's description never writes it.
    settings.sync->token = *token;
  } else if (at_start && auth::signed_in_email()) {
    refresh_account(settings);
  }
}

}  // namespace

records::Settings load_settings_with_env() {
  records::Settings settings = store::load_settings();
  apply_env(settings, true);
  return settings;
}

void reread_settings_with_env(records::Settings& held) {
  store::reread_settings(held);
  apply_env(held, false);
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
  if (settled && *settled) notes << escape_controls(**settled) << '\n';
}

void refresh_account(records::Settings& settings) {
  auto config = net::load_service_config();
  if (!config) return;
  if (!settings.sync) settings.sync.emplace();
  if (settings.sync->url != config->sync_url) settings.sync->url = config->sync_url;
  (void)store::save_settings(settings);
}

}  // namespace dovrel::app
