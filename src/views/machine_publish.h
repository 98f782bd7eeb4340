// This computer's machine record, which every project is told about: publishing it is a write
// that never fails its caller.
#pragma once

#include <string_view>

#include "base/result.h"
#include "records/machine.h"
#include "records/settings.h"

namespace dovrel::views {

// Who and what this computer is: its user, system, Live installations, other DAWs, plug-ins.
records::Machine this_machine_record(const records::Settings& settings);
// Refuses with "There's no shared project called '{}'." unless the project is on this computer or
// its exchange place holds a save: a command on a mistyped name must not make that name's folder.
Status require_project(const records::Settings& settings, std::string_view name);
// Tells the project about this computer; unchanged records aren't written again, and a project
// that doesn't exist isn't made. Failures are dropped: publishing never fails the work that asked
// for it.
void publish_machine(const records::Settings& settings, std::string_view name);
// Publishes into every local project, one after the other, on a thread of its own that works
// on a copy of the settings; returns at once.
void publish_machine_everywhere(const records::Settings& settings);
// That thread's work, in key order of the projects.
void publish_machine_loop(const records::Settings& settings);

}  // namespace dovrel::views
