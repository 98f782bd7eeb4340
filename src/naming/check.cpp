// The naming check: what in the track names of a project's sets makes tracks hard to tell apart
// for the other person. The page picks its findings out by their wording, so the texts are fixed.
#include <map>
#include <set>

#include "base/text.h"
#include "naming/naming.h"

namespace dovrel::naming {
namespace {

using records::Check;
using records::Level;

// An empty text counts as digits, so callers make sure of the length first.
bool is_digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The DAW's own wording: only Live's sets can be edited, and its shortcuts are known.
bool is_live(const daw::Daw& d) {
  return d.track_copier() != nullptr;
}

// `where` is either empty or " in " and the set's path, with a leading space so that it fits
// straight after a noun. `daw` must be set before the checks run, as they follow it. `level`
// applies to own_names and same_names; the other two checks have fixed levels.
struct SetContext {
  std::string where;
  const daw::Daw* daw = nullptr;
  Level level = Level::Info;
};

void own_names(const std::vector<const records::Track*>& tracks, const SetContext& c,
               std::vector<Check>& out) {
  std::vector<std::string> names;
  for (const auto* t : tracks) {
    if (!t->named) names.push_back(t->name);
  }
  if (names.empty()) return;
  std::string fix = is_live(*c.daw)
                        ? "Name them in Live (select the track, \u2318R / Ctrl+R), so your buddy "
                          "knows what's what."
                        : "Name them in " + c.daw->name() + ", so your buddy knows what's what.";
  out.push_back({c.level,
                 std::to_string(names.size()) + " track(s)" + c.where + " still have " +
                     c.daw->name() + std::string(kOwnNameWords) + ": " + format_name_list(names) +
                     ".",
                 fix});
}

void same_names(const std::vector<const records::Track*>& tracks, const SetContext& c,
                std::vector<Check>& out) {
  std::map<std::string, std::pair<std::string, std::size_t>> counts;  // lower -> (first, count)
  for (const auto* t : tracks) {
    // Names that differ only in case count as the same, and the first spelling met is shown:
    // "Bass" and then "bass" end up under "bass" as ("Bass", 2). The count starts at 0 because the
    // next line adds one for new and known names alike.
    auto [it, created] = counts.try_emplace(lower_case(t->name), t->name, 0);
    ++it->second.second;
  }
  std::string items;
  for (const auto& [lower, entry] : counts) {
    if (entry.second < 2) continue;
    // The first item lacks its opening quote, which the finding's text puts in front of the list:
    // Bass' ×2, 'Kick' ×3 is what is built here.
    items += (items.empty() ? "" : ", '") + entry.first + "' \u00d7" + std::to_string(entry.second);
  }
  if (items.empty()) return;
  std::string fix = is_live(*c.daw)
                        ? "Give each its own name: Compare and Bring in tracks tell them apart by "
                          "name."
                        : "Give each its own name, so you can tell them apart.";
  out.push_back({c.level,
                 "Tracks with the " + std::string(kSameNameWords) + c.where + ": '" + items + ".",
                 fix});
}

void clip_names(const std::vector<const records::Track*>& tracks, const SetContext& c,
                std::vector<Check>& out) {
  // Being a set, it counts clips that share a name once, within a track or across several, and the
  // example shown is the first in sorted order.
  std::set<std::string> automatic;
  for (const auto* t : tracks) {
    for (const auto& [key, clip] : t->clips) {
      if (is_automatic_clip_name(clip.name)) automatic.insert(clip.name);
    }
  }
  if (automatic.empty()) return;
  out.push_back({Level::Info,
                 std::to_string(automatic.size()) + " recorded clip(s)" + c.where +
                     " still have Live's " + std::string(kAutomaticNameWords) + ", like '" +
                     *automatic.begin() + "'.",
                 "Rename the takes you keep (select the clip, \u2318R / Ctrl+R)."});
}

// `prefixes` must not be empty, since the advice quotes its first entry; naming_check sees to
// that. Tracks without a name of their own are left to own_names, so that they aren't reported by
// both.
void prefix_names(const std::vector<const records::Track*>& tracks, const SetContext& c,
                  const std::vector<std::string>& prefixes, std::vector<Check>& out) {
  std::vector<std::string> names;
  for (const auto* t : tracks) {
    if (t->named && !follows_prefixes(t->name, prefixes)) names.push_back(t->name);
  }
  if (names.empty()) return;
  std::string joined;
  for (const auto& p : prefixes) joined += (joined.empty() ? "" : ", ") + p;
  out.push_back({Level::Fix,
                 std::to_string(names.size()) + " track(s)" + c.where + " " +
                     std::string(kNotFollowingWords) + " your names (" + joined +
                     "): " + format_name_list(names) + ".",
                 "Start each name with one of them, like '" + prefixes.front() + " Kick'."});
}

}  // namespace

bool follows_prefixes(std::string_view name, const std::vector<std::string>& prefixes) {
  std::string lower = lower_case(name);
  for (const auto& prefix : prefixes) {
    std::string p = lower_case(prefix);
    if (lower == p) return true;
    // The length test makes sure there is a character after the prefix, and that character must
    // end the word: with the prefix "Drum", "drum kick" and "DRUM_1" follow it and "Drums"
    // doesn't.
    if (lower.size() > p.size() && lower.starts_with(p)) {
      char next = lower[p.size()];
      if (next == ' ' || next == '-' || next == '_') return true;
    }
  }
  return false;
}

bool is_automatic_clip_name(std::string_view name) {
  // The last " [" is taken, so brackets earlier in the name don't matter: "4-Audio 0003
  // [2024-05-01 101502]" splits into "4-Audio 0003" and "2024-05-01 101502]".
  auto at = name.rfind(" [");
  if (at == std::string_view::npos) return false;
  std::string_view before = name.substr(0, at), after = name.substr(at + 2);
  // The first part must end in a space and four digits, like " 0003". The size is tested first
  // because size() - 5 would wrap around on a shorter text.
  if (before.size() < 5 || before[before.size() - 5] != ' ' ||
      !is_digits(before.substr(before.size() - 4)))
    return false;
  // "2024-05-01 101502]"
  return after.size() == 18 && is_digits(after.substr(0, 4)) && after[4] == '-' &&
         is_digits(after.substr(5, 2)) && after[7] == '-' && is_digits(after.substr(8, 2)) &&
         after[10] == ' ' && is_digits(after.substr(11, 6)) && after[17] == ']';
}

std::string format_name_list(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size() && i < 4; ++i) out += (i ? ", '" : "'") + names[i] + "'";
  // Five names or more show the first four and an ellipsis.
  if (names.size() >= 5) out += ", \u2026";
  return out;
}

std::vector<Check> naming_check(const daw::SetSummaries& sets,
                                const std::optional<records::Rules>& rules) {
  bool has_rules = rules && !rules->prefixes.empty();
  std::vector<Check> out;
  for (const auto& [path, summary] : sets) {
    SetContext c;
    c.where = sets.size() >= 2 ? " in " + path : "";
    c.daw = daw::daw_for_file(path);
    // Live stands in for a file that no DAW claims, so c.daw isn't null when the checks follow it.
    if (!c.daw) c.daw = &daw::live_daw();
    c.level = has_rules ? Level::Fix : Level::Info;
    // Pointers into `sets`, which outlives them. Return and main tracks are left out of the checks
    // below.
    std::vector<const records::Track*> tracks;
    for (const auto& t : summary.tracks) {
      if (t.kind != "return" && t.kind != "main") tracks.push_back(&t);
    }
    // Each set is checked by itself, so a track name that occurs once in each of two sets isn't a
    // duplicate.
    own_names(tracks, c, out);
    same_names(tracks, c, out);
    clip_names(tracks, c, out);
    if (has_rules) prefix_names(tracks, c, rules->prefixes, out);
  }
  if (sets.size() >= 2) {
    std::vector<std::string> paths;
    for (const auto& [path, summary] : sets) paths.push_back(path);
    out.push_back({Level::Info,
                   std::to_string(sets.size()) + " " + std::string(kSeveralSetsWords) + ": " +
                       format_name_list(paths) + ".",
                   "Dovrel keeps every version, so one set is enough. Delete the old ones from the "
                   "folder and save; they stay in the timeline."});
  }
  return out;
}

}  // namespace dovrel::naming
