#include "app/settings_env.h"

#include "auth/auth.h"
#include "net/net.h"
#include "platform/platform.h"
#include "store/store.h"

namespace dovrel::app {

records::Settings load_settings_with_env() {
  records::Settings settings = store::load_settings();
  auto url = platform::env_unicode("DOVREL_SYNC_URL");
  auto token = platform::env_unicode("DOVREL_SYNC_TOKEN");
  if (url && token) {
    if (!settings.sync) settings.sync.emplace();
    settings.sync->url = *url;
    // The token lives in memory only: the account's description never writes it.
    settings.sync->token = *token;
  } else if (auth::signed_in_email()) {
    refresh_account(settings);
  }
  return settings;
}

void refresh_account(records::Settings& settings) {
  auto config = net::load_service_config();
  if (!config) return;
  if (!settings.sync) settings.sync.emplace();
  if (settings.sync->url != config->sync_url) settings.sync->url = config->sync_url;
  (void)store::save_settings(settings);
}

}  // namespace dovrel::app
