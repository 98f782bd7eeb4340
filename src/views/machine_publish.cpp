// Every computer keeps one machine record of its own in each project, so the others can see
// whether it has what the project needs before they hand it over.
#include "views/machine_publish.h"

#include <exception>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "auth/auth.h"
#include "backend/backend.h"
#include "daw/daw.h"
#include "plugins/plugins.h"
#include "store/store.h"

namespace dovrel::views {

records::Machine this_machine_record(const records::Settings& settings) {
  records::Machine machine = store::build_machine_record(settings, plugins::cached_plugins(),
                                                         daw::ableton::live_installs());
  // A token from the environment stands for a service account, not a signed-in person.
  if (settings.sync && settings.sync->token.empty()) {
    machine.account = auth::signed_in_email().value_or("");
  }
  machine.daws = daw::installed_daws();
  return machine;
}

Status require_project(const records::Settings& settings, std::string_view name) {
  if (settings.projects.contains(std::string(name))) return {};
  if (backend::hosted_client_project_id(settings, name)) return {};
  // A project in the shared folder has its saves folder from the moment it is made, and a sync
  // client may bring the folders before the first record. A name typed wrong earlier may have
  // left a folder of other records, never one of saves.
  if (auto saves = backend::open_backend(settings, name)->local_records_folder("saves")) {
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(*saves, ec))) return {};
  }
  return fail("There's no shared project called '" + std::string(name) + "'.");
}

void publish_machine(const records::Settings& settings, std::string_view name) {
  // A record written into a name nobody shared would make that project's folder.
  if (!require_project(settings, name)) return;
  auto backend = backend::open_backend(settings, name);
  (void)store::put_machine(*backend, this_machine_record(settings));
}

void publish_machine_loop(const records::Settings& settings) {
  for (const auto& [name, project] : settings.projects) publish_machine(settings, name);
}

void publish_machine_everywhere(const records::Settings& settings) {
  try {
    std::thread([copy = settings] {
      // Publishing is best effort; nothing that goes wrong in it may end the program.
      try {
        publish_machine_loop(copy);
      } catch (...) {
      }
    }).detach();
  } catch (const std::system_error&) {
    throw std::runtime_error("failed to spawn thread");
  }
}

}  // namespace dovrel::views
