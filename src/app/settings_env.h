// The settings as a run of Dovrel starts with them: settings.json (or its defaults) with the
// environment's overrides for the hosted account.
#pragma once

#include "records/settings.h"

namespace dovrel::app {

// Never fails: a missing or unreadable settings file gives the defaults. DOVREL_SYNC_URL and
// DOVREL_SYNC_TOKEN, when both are set, make the hosted account; otherwise a stored sign-in points
// the account at the configured service.
records::Settings load_settings_with_env();

// Points the settings' hosted account (made when missing) at the configured Dovrel Sync and
// writes settings.json, also when nothing changed; a failure to write is ignored. Without a
// service configuration nothing changes.
void refresh_account(records::Settings& settings);

}  // namespace dovrel::app
