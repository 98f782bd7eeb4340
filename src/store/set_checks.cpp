// Checks over the sets of saves that the project view and lines decide by: whether a track is the
// same or was overwritten, the detail the sets are read at, and how ready a computer is for them.
#include "records/json.h"
#include "store/store.h"

namespace dovrel::store {
namespace {

// The track with that id in the set of the save with that id; none when any of them is missing.
const records::Track* track_in_save(const std::vector<records::Save>& saves,
                                    std::string_view save_id, std::string_view set_path,
                                    std::string_view track_id) {
  for (const auto& save : saves) {
    if (save.id != save_id) continue;
    auto set = save.sets.find(std::string(set_path));
    if (set == save.sets.end()) return nullptr;
    for (const auto& track : set->second.tracks) {
      if (track.id == track_id) return &track;
    }
    return nullptr;
  }
  return nullptr;
}

int rank(records::Detail detail) {
  switch (detail) {
    case records::Detail::Full:
      return 2;
    case records::Detail::Coarse:
      return 1;
    case records::Detail::Opaque:
      return 0;
  }
  return 0;
}

}  // namespace

bool is_same_track(const records::Track& a, const records::Track& b) {
  auto left = records::to_json_value(a);
  auto right = records::to_json_value(b);
  return left && right && *left == *right;
}

bool is_track_overwritten(std::string_view set_path,
                          const std::pair<std::string, std::string>& track,
                          const daw::SetSummaries& current, const std::vector<records::Save>& saves,
                          const records::CatchUp& catch_up) {
  const std::string& id = track.first;
  auto set = current.find(std::string(set_path));
  if (set == current.end()) return true;
  const records::Track* now = nullptr;
  for (const auto& t : set->second.tracks) {
    if (t.id == id) {
      now = &t;
      break;
    }
  }
  if (!now) return true;
  const records::Track* before = track_in_save(saves, catch_up.before, set_path, id);
  const records::Track* shared = track_in_save(saves, catch_up.save, set_path, id);
  // Back exactly as it was before the catch-up: what came in was undone.
  if (before && is_same_track(*now, *before)) return !shared || !is_same_track(*now, *shared);
  if (!shared || is_same_track(*now, *shared)) return false;
  // Changed since it came in: still the same track while its name, or for a named track its
  // kind, ties it to what came in.
  if (now->name == shared->name) return false;
  if (before && now->name == before->name) return false;
  if (now->named && now->kind == shared->kind) return false;
  return true;
}

std::vector<std::string> find_overwritten_tracks(const records::CatchUp& catch_up,
                                                 const daw::SetSummaries& current,
                                                 const std::vector<records::Save>& saves) {
  std::vector<std::string> names;
  for (const auto& [set_path, tracks] : catch_up.tracks) {
    for (const auto& track : tracks) {
      if (!is_track_overwritten(set_path, track, current, saves, catch_up)) return {};
      names.push_back(track.second);
    }
  }
  return names;
}

records::Detail representative_detail(const std::vector<records::Save>& saves,
                                      const std::optional<std::string>& base, const daw::Daw& daw) {
  const records::Save* reference = nullptr;
  if (base) {
    for (const auto& save : saves) {
      if (save.id == *base) {
        reference = &save;
        break;
      }
    }
  }
  if (!reference) {
    for (const auto& save : saves) {
      if (!save.safety && (!reference || save.id >= reference->id)) reference = &save;
    }
  }
  if (!reference || reference->sets.empty()) return daw.detail();
  records::Detail least = reference->sets.begin()->second.detail;
  for (const auto& [path, summary] : reference->sets) {
    if (rank(summary.detail) < rank(least)) least = summary.detail;
  }
  return least;
}

records::MachineCheck machine_check(const daw::Daw& daw, const records::Machine& machine,
                                    const records::Machine& this_machine,
                                    const daw::SetSummaries& base_sets) {
  records::MachineCheck check;
  check.machine = machine.machine;
  check.me = (!machine.install.empty() && !this_machine.install.empty())
                 ? machine.install == this_machine.install
                 : machine.machine == this_machine.machine;
  check.user = machine.user;
  check.os = machine.os;
  if (!machine.live.empty()) check.live = machine.live.front();
  if (daw.track_copier()) {
    check.daw_version = check.live;
  } else if (auto it = machine.daws.find(daw.name());
             it != machine.daws.end() && !it->second.empty()) {
    check.daw_version = it->second.front();
  }
  check.checks = daw.handover_checks(machine, check.me, base_sets);
  return check;
}

}  // namespace dovrel::store
