/*
 * Runs the handover checks of the Live implementation over a table of computers and sets. Small
 * builders make the machine, the plugin uses and the set summaries, and each row lists the checks
 * expected in full. Checks are compared as whole lists, so level, wording, fix sentence and order
 * all count.
 */
#include <gtest/gtest.h>

#include "daw/daw.h"

namespace dovrel::daw {
namespace {

using records::Check;
using records::Level;

// The file names carry an extension that tells the plugin format, while the plain names say
// nothing about format. Cases fill one or the other to show what each can prove.
records::Machine robin(std::vector<std::string> live, std::vector<std::string> files,
                       std::vector<std::string> names = {}) {
  records::Machine m;
  m.user = "Robin";
  m.os = "windows";
  m.live = std::move(live);
  m.plugin_files = std::move(files);
  m.plugins = std::move(names);
  return m;
}

// The parameters are ordered for reading in the table, name first, while PluginUse takes the
// format first. Both are strings, so a mix-up would compile without complaint.
records::PluginUse use(std::string name, std::string format, std::string track,
                       std::string kind = "midi", bool frozen = false) {
  return {std::move(format), std::move(name), "", std::move(track), frozen, std::move(kind)};
}

records::SetSummary made_by(std::string creator) {
  records::SetSummary s;
  s.creator = std::move(creator);
  return s;
}

// An empty creator states no Live version, so cases about plugins get no version check mixed into
// their results.
SetSummaries one_set(std::vector<records::PluginUse> plugins, std::string creator = "") {
  records::SetSummary s;
  s.creator = std::move(creator);
  s.plugins = std::move(plugins);
  return {{"Song.als", s}};
}

TEST(LiveHandover, ChecksForEachComputer) {
  struct Case {
    const char* what;
    records::Machine machine;
    // Whether the machine is the one the checks run on. It switches the wording between "This
    // computer" and the user's name.
    bool me;
    SetSummaries sets;
    // An empty list means the handover has nothing to report.
    std::vector<Check> checks;
  };
  // Shared by the cases where a plugin is missing on a track that can be frozen; main, return and
  // group tracks get another remedy.
  const std::string silent = "Freeze the track (or bounce it to audio) before handing over.";
  // Versions compare without their edition, and the highest need over all sets counts: 11.3.21 and
  // 12.0.5 need 12.0.5, which an equal install meets. An older Live blocks, an unknown one only
  // asks for a fix. In plugin names "(x64)" is ignored, but a number is not, so Kontakt 7 doesn't
  // stand in for Kontakt nor Serum2 for Serum. Each track gets one check, sorted by track name, so
  // Drums comes before Space. If one of its plugins is there in another format, the format note is
  // used for the whole track.
  const Case cases[] = {
      {"this computer without Live",
       robin({}, {}),
       true,
       one_set({}, "Ableton Live 12.1.5"),
       {{Level::Fix,
         "Dovrel couldn't find Live on this computer, so the Live version isn't checked.",
         "If Live is installed, open it once, then open Dovrel again."}}},
      {"another computer without Live",
       robin({}, {}),
       false,
       one_set({}),
       {{Level::Fix,
         "Robin's Live version is unknown (Dovrel didn't find Live there), so it isn't checked.",
         "Ask Robin to open Dovrel on the computer with Live."}}},
      {"older Live",
       robin({"11.3.21 Suite"}, {}),
       false,
       one_set({}, "Ableton Live 12.1.5"),
       {{Level::Block,
         "Robin has Live 11.3.21; the set was saved with Live 12.1.5, so Live there won't open it.",
         "Update Live to 12.1.5 or newer on Robin."}}},
      {"highest need equals what is there",
       robin({"12.0.5"}, {}),
       false,
       SetSummaries{{"a.als", made_by("Ableton Live 11.3.21")},
                    {"b.als", made_by("Ableton Live 12.0.5")}},
       {}},
      {"AU on Windows with Serum.vst3",
       robin({"12.1"}, {"Serum.vst3"}),
       false,
       one_set({use("Serum", "AU", "Bass")}),
       {{Level::Fix,
         "'Bass' uses Serum (AU). Robin only has Serum as VST3: Live won't swap formats by itself.",
         "Switch the track to that format (VST3 works on Mac and Windows), or freeze it."}}},
      {"AU on Windows with only Serum.dll",
       robin({"12.1"}, {"Serum.dll"}),
       true,
       one_set({use("Serum", "AU", "Bass", "audio")}),
       {{Level::Fix,
         "'Bass' uses Serum (AU). This computer only has Serum as VST2: Live won't swap formats "
         "by itself.",
         "Switch the track to that format (VST3 works on Mac and Windows), or freeze it."}}},
      {"AU on Windows without plugin_files",
       robin({"12.1"}, {}, {"Serum"}),
       false,
       one_set({use("Serum", "AU", "Bass")}),
       {{Level::Fix, "'Bass' uses Serum (AU), which Robin doesn't have: it will be silent there.",
         silent}}},
      {"Diva against Diva (x64)",
       robin({"12.1"}, {}, {"Diva"}),
       false,
       one_set({use("Diva (x64)", "VST3", "Pad")}),
       {}},
      {"Kontakt against Kontakt 7",
       robin({"12.1"}, {"Kontakt 7.vst3"}),
       false,
       one_set({use("Kontakt", "VST3", "Keys")}),
       {{Level::Fix,
         "'Keys' uses Kontakt (VST3), which Robin doesn't have: it will be silent there.",
         silent}}},
      {"Serum against Serum2",
       robin({"12.1"}, {"Serum2.vst3"}),
       false,
       one_set({use("Serum", "VST3", "Bass")}),
       {{Level::Fix, "'Bass' uses Serum (VST3), which Robin doesn't have: it will be silent there.",
         silent}}},
      {"frozen track on this computer",
       robin({"12.1"}, {}),
       true,
       one_set({use("Serum", "VST3", "Bass", "audio", true)}),
       {{Level::Info,
         "'Bass' is frozen: it plays on this computer, but Serum (VST3) can't be tweaked there.",
         ""}}},
      {"two on the main track",
       robin({"12.1"}, {}),
       false,
       one_set({use("A", "VST3", "Main", "main"), use("B", "VST2", "Main", "main")}),
       {{Level::Fix,
         "'Main' uses A (VST3), B (VST2), which Robin doesn't have. The main track can't be "
         "frozen.",
         "Resample it to audio (or swap in a stock device), or ask them to install it."}}},
      {"return and group tracks, by track then kind",
       robin({"12.1"}, {}),
       false,
       one_set({use("Verb", "VST3", "Space", "return"), use("Glue", "VST3", "Drums", "group")}),
       {{Level::Fix,
         "'Drums' uses Glue (VST3), which Robin doesn't have. Group tracks can't be frozen.",
         "Resample it to audio (or swap in a stock device), or ask them to install it."},
        {Level::Fix,
         "'Space' uses Verb (VST3), which Robin doesn't have. Return tracks can't be frozen.",
         "Resample it to audio (or swap in a stock device), or ask them to install it."}}},
      {"a name holding \" (\" is cut there in the note",
       robin({"12.1"}, {"Pro (Q).vst3"}),
       false,
       one_set({use("Pro (Q)", "AU", "Mix"), use("Gone", "AU", "Mix")}),
       {{Level::Fix,
         "'Mix' uses Pro (Q) (AU), Gone (AU). Robin only has Pro as VST3: Live won't swap formats "
         "by itself.",
         "Switch the track to that format (VST3 works on Mac and Windows), or freeze it."}}},
  };
  for (const auto& c : cases) {
    // The row's description is printed on failure, since the loop runs on after a mismatch and the
    // lists alone don't tell which case broke.
    EXPECT_EQ(live_daw().handover_checks(c.machine, c.me, c.sets), c.checks) << c.what;
  }
}

}  // namespace
}  // namespace dovrel::daw
