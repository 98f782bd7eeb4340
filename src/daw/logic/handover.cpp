// Whether a computer can open a Logic or GarageBand project: it must be a Mac with the
// application, new enough, and have the Audio Unit plug-ins the project uses.
#include <map>
#include <set>

#include "daw/adapters.h"
#include "daw/logic/logic.h"
#include "plugins/plugins.h"

namespace dovrel::daw::logic {
namespace {

using records::Check;
using records::Level;

// The highest version among the sets' creators, since the computer must open all of them: 10.7 and
// 11.0 give 11.0. Creators without a version are passed over, and none is returned when no set
// names one.
std::optional<std::string> project_version(const SetSummaries& sets) {
  std::optional<std::string> best;
  for (const auto& [path, summary] : sets) {
    auto v = version_number(summary.creator);
    if (v && (!best || compare_versions(*v, *best) != std::strong_ordering::less))
      best = std::move(v);
  }
  return best;
}

void installation_checks(std::string_view name, const records::Machine& machine, bool me,
                         const SetSummaries& sets, std::vector<Check>& checks) {
  std::string who = me ? "This computer" : machine.user;
  std::string whom = me ? "this computer" : machine.user;
  std::string daw(name);
  auto entry = machine.daws.find(daw);
  if (entry != machine.daws.end() && !entry->second.empty()) {
    const std::string& installed = entry->second.front();
    auto needed = project_version(sets);
    // Only an older installation is reported; an equal or newer one passes, and so does a project
    // whose version isn't known. With 10.7 installed and 11.0 needed, the check asks for an update
    // to 11.0.
    if (needed && compare_versions(*needed, installed) == std::strong_ordering::greater)
      checks.push_back({Level::Fix,
                        who + " has " + daw + " " + installed + "; the project was saved with " +
                            daw + " " + *needed + ". An older " + daw + " may refuse it.",
                        "Update " + daw + " to " + *needed + " or newer on " + whom + "."});
  } else if (me || !machine.daws.empty()) {
    // Another machine with no DAWs listed at all gets no line, because an empty list doesn't prove
    // the application is missing. For this computer it counts as missing, as does an entry without
    // versions.
    checks.push_back({Level::Block, who + " doesn't have " + daw + " installed.", ""});
  }
}

}  // namespace

std::vector<Check> logic_handover_checks(std::string_view name, const records::Machine& machine,
                                         bool me, const SetSummaries& sets) {
  std::string who = me ? "This computer" : machine.user;
  std::string whom = me ? "this computer" : machine.user;
  std::string daw(name);
  // Returns this one check alone: on another system the version and plugin checks have nothing to
  // add.
  if (machine.os != "macos")
    return {{Level::Block, who + " isn't a Mac, and " + daw + " only runs on a Mac.",
             "Send stems instead of the project."}};
  std::vector<Check> checks;
  installation_checks(name, machine, me, sets, checks);
  if (me) {
    for (const auto& [path, summary] : sets) {
      if (!summary.tracks.empty()) continue;
      checks.push_back(
          {Level::Info,
           "Dovrel couldn't read the plugins in this " + daw + " project, so they aren't checked.",
           "Ask your buddy whether they have the plugins you used."});
      // One line covers the whole project, however many of its sets show no tracks.
      break;
    }
  }
  // Gathers across all sets by track name, so a plugin used by a track in several sets is named
  // once, and each track gets one line.
  std::map<std::string, std::set<std::string>> missing;
  for (const auto& [path, summary] : sets) {
    for (const auto& use : summary.plugins) {
      if (use.format != "AU") continue;
      auto answer = plugins::plugin_availability(machine, use.name, "AU");
      // Any answer other than Available counts as missing.
      if (answer.kind != plugins::Availability::Kind::Available)
        missing[use.track].insert(use.name);
    }
  }
  for (const auto& [track, names] : missing) {
    std::string list;
    for (const auto& n : names) list += (list.empty() ? "" : ", ") + n;
    // The advice opens with kFreezeAdvice because the page's hand-back checklist looks for that
    // phrase; other wording here would break the match.
    checks.push_back({Level::Fix,
                      "'" + track + "' uses " + list + ", which " + whom +
                          " doesn't have: it will be silent there.",
                      std::string(kFreezeAdvice) + " the track in " + daw +
                          ", or bounce it in place, before handing over."});
  }
  return checks;
}

}  // namespace dovrel::daw::logic
