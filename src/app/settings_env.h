// The settings as a run of Dovrel starts with them: settings.json (or its defaults) with the
// environment's overrides for the hosted account.
#pragma once

#include "records/settings.h"

namespace dovrel::app {

// Never fails: a missing or unreadable settings file gives the defaults.
records::Settings load_settings_with_env();

}  // namespace dovrel::app
