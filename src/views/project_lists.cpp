// The lists the project view shows beside its versions: the computers (this one first), the
// plug-ins the sets need on each computer, the naming rules that count and the branches.
#include <algorithm>
#include <map>

#include "daw/daw.h"
#include "plugins/plugins.h"
#include "views/project_view.h"

namespace dovrel::views {

// Install ids decide when both records have one, so two computers that share a machine name stay
// apart. If either id is empty, the machine names decide alone.
bool is_this_computer(const records::Machine& record, const records::Machine& me) {
  if (!record.install.empty() && !me.install.empty()) return record.install == me.install;
  return record.machine == me.machine;
}

// A stored record of this computer is kept as stored; `me` is added only when none matches, so the
// result is never empty.
std::vector<records::Machine> machines_for_view(std::vector<records::Machine> stored,
                                                const records::Machine& me) {
  bool listed = std::any_of(stored.begin(), stored.end(),
                            [&](const records::Machine& m) { return is_this_computer(m, me); });
  if (!listed) stored.push_back(me);
  // This computer's record moves to the front whatever its user is called, and the rest follow by
  // user. The stable sort keeps records of one user in their stored order.
  std::stable_sort(stored.begin(), stored.end(),
                   [&](const records::Machine& a, const records::Machine& b) {
                     bool a_me = is_this_computer(a, me);
                     bool b_me = is_this_computer(b, me);
                     if (a_me != b_me) return a_me;
                     return a.user < b.user;
                   });
  return stored;
}

namespace {

// Plug-ins built into Logic or GarageBand are no files on disk: a computer has them when it has
// the application the set belongs to.
constexpr std::string_view kBuiltInFormat = "Logic";

// Gives "yes", "no", or the other formats the computer has, joined by slashes: formats AU and VST3
// become "AU/VST3".
std::string have_text(const records::Machine& machine, const records::PluginUse& use,
                      std::string_view daw_name) {
  if (use.format == kBuiltInFormat) return machine.daws.count(std::string(daw_name)) ? "yes" : "no";
  plugins::Availability answer = plugins::plugin_availability(machine, use.name, use.format);
  switch (answer.kind) {
    case plugins::Availability::Kind::Available:
      return "yes";
    case plugins::Availability::Kind::OtherFormats: {
      std::string formats;
      for (const auto& f : answer.formats) formats += (formats.empty() ? "" : "/") + f;
      return formats;
    }
    case plugins::Availability::Kind::Missing:
      return "no";
  }
  return "no";
}

void add_once(std::vector<std::string>& list, const std::string& text) {
  if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(text);
}

}  // namespace

// Each row's `have` runs parallel to `machines`: entry i answers for machine i, so callers must
// show both in the same order.
std::vector<records::PluginNeed> plugin_rows(const daw::SetSummaries& sets,
                                             const std::vector<records::Machine>& machines) {
  // (name lower-cased, format): Reverb and REVERB in one format are one plug-in.
  std::map<std::pair<std::string, std::string>, records::PluginNeed> rows;
  for (const auto& [path, summary] : sets) {
    const daw::Daw* daw = daw::daw_for_file(path);
    std::string daw_name = daw ? daw->name() : std::string();
    for (const auto& use : summary.plugins) {
      // An existing row is left as it is, so the first use met sets the spelling, vendor and
      // `have`; later uses only add tracks.
      auto [it, created] = rows.try_emplace({lower_case(use.name), use.format});
      records::PluginNeed& row = it->second;
      if (created) {
        row.name = use.name;
        row.format = use.format;
        row.vendor = use.vendor;
        for (const auto& machine : machines) row.have.push_back(have_text(machine, use, daw_name));
      }
      add_once(row.tracks, use.track);
      // A track frozen in one set but not in another still lands here, since one unfrozen use is
      // enough.
      if (!use.frozen) add_once(row.unfrozen_tracks, use.track);
    }
  }
  std::vector<records::PluginNeed> out;
  out.reserve(rows.size());
  // The map's order carries over: rows come out by lower-cased name, then by format.
  for (auto& [key, row] : rows) out.push_back(std::move(row));
  return out;
}

// An agreed workflow replaces the stored rules whole rather than merging with them, `differ`
// included. Only the first "start" step counts: if it has no names, the stored rules stand.
records::RulesView effective_rules(records::RulesView stored,
                                   const records::WorkflowView& workflow) {
  if (!workflow.doc || !workflow.agreed) return stored;
  const auto& steps = workflow.doc->steps;
  auto start = std::find_if(steps.begin(), steps.end(),
                            [](const records::Step& s) { return s.kind == "start"; });
  if (start == steps.end() || start->names.empty()) return stored;
  records::RulesView agreed;
  records::Rules rules;
  rules.prefixes = start->names;
  rules.user = "your workflow";
  rules.updated = workflow.updated.value_or("");
  agreed.rules = std::move(rules);
  return agreed;
}

// Saves on mix, main and mix with `effective` solo give main, mix, solo: a branch without a save
// of its own goes last, outside the sorted order.
std::vector<std::string> branch_list(const std::vector<records::Save>& saves,
                                     std::string_view effective) {
  std::vector<std::string> branches;
  for (const auto& save : saves) {
    if (!save.safety) branches.push_back(save.branch);
  }
  // Sorting comes first because `unique` drops only neighbouring duplicates.
  std::sort(branches.begin(), branches.end());
  branches.erase(std::unique(branches.begin(), branches.end()), branches.end());
  if (std::find(branches.begin(), branches.end(), effective) == branches.end()) {
    branches.emplace_back(effective);
  }
  return branches;
}

}  // namespace dovrel::views
