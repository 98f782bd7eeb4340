#include "app/settings_env.h"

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
  }
  // Pointing the account at the configured service after a stored sign-in arrives with the
  // sign-in code; without it there is no signed-in session to refresh.
  return settings;
}

}  // namespace dovrel::app
