// The parts of keeping settings.json that its load and save share; internal to the module.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "records/settings.h"

namespace dovrel::store {

// What disk holds after a save: the changes made in memory since the file was last seen
// (`before` to `after`) laid onto the file as it stands now. Whatever `after` didn't change
// stays as `now` has it, so two commands that changed different projects keep both changes.
// A project entry is taken whole, so that its base, branch and catch-up stay one story.
records::Settings merge_settings_change(records::Settings now, const records::Settings& before,
                                        const records::Settings& after);

// The values of a settings file that no longer reads as a whole but whose parts still do: each
// top-level value and each project entry that reads on its own replaces the one in `into`.
void recover_settings(std::string_view bytes, records::Settings& into);

// The install id kept in a file of its own beside settings.json, so that it outlives a damaged
// settings file; none when that file is missing or doesn't hold one.
std::optional<std::string> remembered_install_id(const std::filesystem::path& config);
// Writes the install id to that file unless it holds it already; a failure is ignored, since
// settings.json still carries the id.
void remember_install_id(const std::filesystem::path& config, const std::string& install);

}  // namespace dovrel::store
