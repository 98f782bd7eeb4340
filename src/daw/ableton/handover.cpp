// Whether a computer can open and play a Live set: its Live version against the one the set was
// saved with, and the plug-ins of each track that it lacks or has only in another format.
#include <map>
#include <tuple>

#include "daw/ableton/ableton.h"
#include "daw/adapters.h"
#include "plugins/plugins.h"

namespace dovrel::daw::ableton {
namespace {

using records::Check;
using records::Level;

// The text up to its first space, tab or line break, once its ends are trimmed: "12.1.5 Suite"
// gives "12.1.5". Blank text gives an empty string.
std::string first_word(std::string_view text) {
  std::string_view t = trim_white_space(text);
  std::size_t end = 0;
  while (end < t.size() && t[end] != ' ' && t[end] != '\t' && t[end] != '\n' && t[end] != '\r')
    ++end;
  return std::string(t.substr(0, end));
}

// Gives at most one check: Fix when the machine lists no Live, Block when its Live is older than
// the newest set needs, none otherwise. The me flag changes only the wording, not the level.
std::optional<Check> version_check(const records::Machine& machine, bool me,
                                   const SetSummaries& sets, const std::string& who,
                                   const std::string& where) {
  if (machine.live.empty()) {
    if (me)
      return Check{Level::Fix,
                   "Dovrel couldn't find Live on this computer, so the Live version isn't checked.",
                   "If Live is installed, open it once, then open Dovrel again."};
    return Check{Level::Fix,
                 machine.user +
                     "'s Live version is unknown (Dovrel didn't find Live there), so "
                     "it isn't checked.",
                 "Ask " + machine.user + " to open Dovrel on the computer with Live."};
  }
  // Only the first entry is compared, which relies on the newest-first order that
  // installed_live_versions gives its list. The editions that follow the version there are cut
  // off.
  std::string have = first_word(machine.live.front());
  std::optional<std::string> needed;
  for (const auto& [path, summary] : sets) {
    // Keeps the highest version over the sets: 11.3.4 and 12.0.1 leave 12.0.1. A set whose creator
    // yields no version doesn't count.
    auto v = version_number(summary.creator);
    if (v && (!needed || compare_versions(*v, *needed) == std::strong_ordering::greater))
      needed = std::move(v);
  }
  // An equal version passes; only a strictly higher need blocks. When no set gave a version there
  // is nothing to compare, so nothing is reported.
  if (!needed || compare_versions(*needed, have) != std::strong_ordering::greater)
    return std::nullopt;
  return Check{Level::Block,
               who + " has Live " + have + "; the set was saved with Live " + *needed +
                   ", so Live there won't open it.",
               "Update Live to " + *needed + " or newer on " + where + "."};
}

// What one check has to say about a track: its plug-ins as "name (format)", and a note that is set
// only when one of them exists there in another format.
struct Filed {
  std::vector<std::string> labels;
  std::optional<std::string> note;
};

// The order of the cases matters: a frozen track still plays, so it only gets an Info whatever its
// kind, and just the unfrozen audio and MIDI tracks are told to freeze.
Check plugin_check(const std::tuple<std::string, std::string, bool>& key, const Filed& filed,
                   const std::string& where) {
  const auto& [track, kind, frozen] = key;
  std::string names;
  for (const auto& l : filed.labels) names += (names.empty() ? "" : ", ") + l;
  if (frozen)
    return {Level::Info,
            "'" + track + "' is frozen: it plays on " + where + ", but " + names +
                " can't be tweaked there.",
            ""};
  if (kind == "audio" || kind == "midi") {
    if (!filed.note)
      return {
          Level::Fix,
          "'" + track + "' uses " + names + ", which " + where +
              " doesn't have: it will be silent there.",
          std::string(kFreezeAdvice) + " the track (or bounce it to audio) before handing over."};
    return {Level::Fix,
            "'" + track + "' uses " + names + ". " + *filed.note +
                ": Live won't swap formats by itself.",
            "Switch the track to that format (VST3 works on Mac and Windows), or freeze it."};
  }
  // These kinds can't be frozen, so the advice is to resample instead. A kind that is neither
  // "main" nor "return" is worded as a group.
  std::string label = kind == "main"     ? "The main track"
                      : kind == "return" ? "Return tracks"
                                         : "Group tracks";
  return {Level::Fix,
          "'" + track + "' uses " + names + ", which " + where + " doesn't have. " + label +
              " can't be frozen.",
          "Resample it to audio (or swap in a stock device), or ask them to install it."};
}

}  // namespace

std::vector<Check> live_handover_checks(const records::Machine& machine, bool me,
                                        const SetSummaries& sets) {
  std::string who = me ? "This computer" : machine.user;
  std::string where = me ? "this computer" : machine.user;
  std::vector<Check> checks;
  if (auto v = version_check(machine, me, sets, who, where)) checks.push_back(std::move(*v));
  // The map is new for each set, so tracks of the same name in two sets get a check each. Within a
  // set the checks follow the key: track name, then kind, then unfrozen before frozen.
  for (const auto& [path, summary] : sets) {
    std::map<std::tuple<std::string, std::string, bool>, Filed> filed;
    for (const auto& use : summary.plugins) {
      auto answer = plugins::plugin_availability(machine, use.name, use.format);
      if (answer.kind == plugins::Availability::Kind::Available) continue;
      Filed& f = filed[{use.track, use.track_kind, use.frozen}];
      f.labels.push_back(use.name + " (" + use.format + ")");
      // Only the first plug-in found in another format writes the note. Its name is the label up
      // to " (": "Synth (VST3)" gives "Synth", followed by the formats joined with "/".
      if (answer.kind == plugins::Availability::Kind::OtherFormats && !f.note) {
        std::string formats;
        for (const auto& fmt : answer.formats) formats += (formats.empty() ? "" : "/") + fmt;
        std::string_view label = f.labels.back();
        f.note =
            who + " only has " + std::string(label.substr(0, label.find(" ("))) + " as " + formats;
      }
    }
    for (const auto& [key, f] : filed) checks.push_back(plugin_check(key, f, where));
  }
  return checks;
}

}  // namespace dovrel::daw::ableton
