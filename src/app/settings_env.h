// The settings as a run of Dovrel starts with them: settings.json (or its defaults) with the
// environment's overrides for the hosted account; and the turn a command that changes a project
// takes on it before it reads them. The command line and the window's commands both start here.
#pragma once

#include <optional>
#include <ostream>
#include <string_view>

#include "platform/platform.h"
#include "records/settings.h"

namespace dovrel::app {

// Never fails: a missing or unreadable settings file gives the defaults. DOVREL_SYNC_URL and
// DOVREL_SYNC_TOKEN, when both are set, make the hosted account; otherwise a stored sign-in points
// the account at the configured service.
records::Settings load_settings_with_env();

// Settings kept from one command to the next (the window's), brought up to settings.json as it
// is now, with the same overrides; see store::reread_settings.
void reread_settings_with_env(records::Settings& held);

// Waits until no other command of this computer is changing the project (its folder or its entry
// in the settings). Taken before the settings are read and held to the command's end, so that the
// command reads them as the one before it left them. When the lock can't be had the command runs
// without it, as it would alone.
std::optional<platform::FolderLock> wait_for_turn(std::string_view project);

// Before a command that names a project of the settings: a write of a version into its folder
// that was cut short is settled, and `notes` tells the user how. A failure to settle is left to
// the commands that need the folder settled, which refuse with it.
void settle_before_command(const records::Settings& settings, std::string_view project,
                           std::ostream& notes);

// Points the settings' hosted account (made when missing) at the configured Dovrel Sync and
// writes settings.json, also when nothing changed; a failure to write is ignored. Without a
// service configuration nothing changes.
void refresh_account(records::Settings& settings);

}  // namespace dovrel::app
