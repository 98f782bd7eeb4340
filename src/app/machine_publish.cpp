// Every computer keeps one machine record of its own in each project, so the others can see
// whether it has what the project needs before they hand it over.
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "app/state_view.h"
#include "auth/auth.h"
#include "daw/daw.h"
#include "plugins/plugins.h"
#include "store/store.h"

namespace dovrel::app {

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

void publish_machine(const records::Settings& settings, std::string_view name) {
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

void startup_publish_thread(App& app) {
  try {
    // App is the program's one application state and outlives every thread.
    std::thread([&app] {
      try {
        publish_machine_everywhere(app.copy_settings());
      } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
      }
    }).detach();
  } catch (const std::system_error&) {
    throw std::runtime_error("failed to spawn thread");
  }
}

}  // namespace dovrel::app
