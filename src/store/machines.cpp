// Each computer's record of itself in a project: who uses it, its system, DAWs and plug-ins.
#include <algorithm>

#include "backend/record_access.h"
#include "ids/ids.h"
#include "platform/platform.h"
#include "records/json.h"
#include "store/store.h"

namespace dovrel::store {
namespace {

// "Serum.vst3" -> "Serum": the text before the last "."; a name without one stays whole.
std::string plugin_name(const std::string& file) {
  auto dot = file.rfind('.');
  return dot == std::string::npos ? file : file.substr(0, dot);
}

// The keys another computer acts on; a new time or install id alone is not worth a write.
bool says_the_same(const records::Machine& a, const records::Machine& b) {
  return a.plugin_files == b.plugin_files && a.user == b.user && a.live == b.live &&
         a.daws == b.daws && a.account == b.account;
}

}  // namespace

records::Machine build_machine_record(const records::Settings& settings,
                                      const std::vector<std::string>& plugin_files,
                                      const std::vector<std::string>& live) {
  records::Machine machine;
  machine.machine = settings.machine;
  machine.user = settings.user;
  machine.os = std::string(platform::os_name());
  for (const auto& file : plugin_files) {
    std::string name = plugin_name(file);
    if (machine.plugins.empty() || machine.plugins.back() != name) {
      machine.plugins.push_back(std::move(name));
    }
  }
  machine.plugin_files = plugin_files;
  machine.live = live;
  machine.updated = local_now_text();
  machine.install = settings.install;
  return machine;
}

Status put_machine(backend::Backend& backend, const records::Machine& machine) {
  std::string name = !machine.install.empty() ? machine.install : ids::slug(machine.machine);
  auto stored = backend::get_record<records::Machine>(backend, "machines", name);
  if (stored && says_the_same(*stored, machine)) return {};
  return backend::put_record(backend, "machines", name, machine);
}

std::vector<records::Machine> load_machines(backend::Backend& backend) {
  auto machines = backend::list_records<records::Machine>(backend, "machines");
  std::vector<records::Machine> out;
  for (const auto& machine : machines) {
    // A record from before this computer had an install id, once it has published one with it.
    bool superseded =
        machine.install.empty() &&
        std::any_of(machines.begin(), machines.end(), [&](const records::Machine& other) {
          return !other.install.empty() && other.machine == machine.machine;
        });
    if (!superseded) out.push_back(machine);
  }
  return out;
}

}  // namespace dovrel::store
