/*
 * Checks which warnings Logic and GarageBand give before a project is handed to another computer.
 * Each case pairs a machine with project summaries and compares the whole list of checks, so
 * wording, level and order all count. The helpers build just the fields these rules look at.
 */
#include <gtest/gtest.h>

#include "daw/logic/logic.h"

namespace dovrel::daw::logic {
namespace {

using records::Check;
using records::Level;

// daws maps a DAW's name to its installed versions, and files are plug-in bundles by file name.
records::Machine sam(std::string os, std::map<std::string, std::vector<std::string>> daws,
                     std::vector<std::string> files = {}) {
  records::Machine m;
  m.user = "Sam";
  m.os = std::move(os);
  m.daws = std::move(daws);
  m.plugin_files = std::move(files);
  return m;
}

// One default track makes the summary count as read. With tracks set to false it has neither
// tracks nor plugins when the list is empty, which is how an unread project looks.
records::SetSummary set(std::string creator, std::vector<records::PluginUse> plugins,
                        bool tracks = true) {
  records::SetSummary s;
  s.creator = std::move(creator);
  s.plugins = std::move(plugins);
  if (tracks) s.tracks.push_back({});
  return s;
}

// The vendor stays empty and the track isn't frozen, so these cases match plug-ins by name alone.
records::PluginUse au(std::string name, std::string track, std::string format = "AU") {
  return {std::move(format), std::move(name), "", std::move(track), false, "instrument"};
}

TEST(LogicHandover, ChecksForEachComputer) {
  struct Case {
    const char* what;
    records::Machine machine;
    // True when the machine is this computer, which changes both the wording and what an empty DAW
    // list means.
    bool me;
    SetSummaries sets;
    std::vector<Check> checks;
  };
  // The version to compare with is taken from the creator text, here 11.1.
  const SetSummaries saved_11_1{
      {"S.logicx/Alternatives/000/ProjectData", set("Logic Pro 11.1", {})}};
  const std::string silent =
      "Freeze the track in Logic, or bounce it in place, before handing over.";
  // A system other than macOS gives one blocking check and ends there, even with Logic reported
  // and plug-ins missing. An empty DAW list on another computer means nothing is known, so no
  // check is made; on this computer it means Logic isn't installed. Two unread sets still give one
  // notice. In the last case Plug B, Plug A, Plug B comes out as Plug A, Plug B; Have is matched
  // by Have.component, and Alchemy is skipped because its format is Logic's own.
  const Case cases[] = {
      {"Windows",
       sam("windows", {{"Logic", {"11.1"}}}),
       false,
       {{"a", set("", {au("Plug A", "Keys")})}},
       {{Level::Block, "Sam isn't a Mac, and Logic only runs on a Mac.",
         "Send stems instead of the project."}}},
      {"this Linux computer",
       sam("linux", {}),
       true,
       {},
       {{Level::Block, "This computer isn't a Mac, and Logic only runs on a Mac.",
         "Send stems instead of the project."}}},
      {"older Logic",
       sam("macos", {{"Logic", {"10.8.1", "10.7"}}}),
       false,
       saved_11_1,
       {{Level::Fix,
         "Sam has Logic 10.8.1; the project was saved with Logic 11.1. An older Logic may refuse "
         "it.",
         "Update Logic to 11.1 or newer on Sam."}}},
      {"same Logic", sam("macos", {{"Logic", {"11.1"}}}), false, saved_11_1, {}},
      {"newer Logic", sam("macos", {{"Logic", {"11.1.1"}}}), false, saved_11_1, {}},
      {"no Logic but Live",
       sam("macos", {{"Live", {"12"}}}),
       false,
       saved_11_1,
       {{Level::Block, "Sam doesn't have Logic installed.", ""}}},
      {"no DAWs reported", sam("macos", {}), false, saved_11_1, {}},
      {"this computer without Logic",
       sam("macos", {}),
       true,
       saved_11_1,
       {{Level::Block, "This computer doesn't have Logic installed.", ""}}},
      {"unread plug-ins come once, before the missing ones",
       sam("macos", {{"Logic", {"11.1"}}}),
       true,
       {{"a", set("", {}, false)}, {"b", set("", {}, false)}, {"c", set("", {au("X", "Keys")})}},
       {{Level::Info,
         "Dovrel couldn't read the plugins in this Logic project, so they aren't checked.",
         "Ask your buddy whether they have the plugins you used."},
        {Level::Fix, "'Keys' uses X, which this computer doesn't have: it will be silent there.",
         silent}}},
      {"missing plug-ins per track, in byte order",
       sam("macos", {{"Logic", {"11.1"}}}, {"Have.component"}),
       false,
       {{"a", set("", {au("Plug B", "Keys"), au("Plug A", "Keys"), au("Plug B", "Keys"),
                       au("Have", "Keys"), au("Z", "a mixer channel"),
                       au("Alchemy", "Keys", "Logic")})}},
       {{Level::Fix, "'Keys' uses Plug A, Plug B, which Sam doesn't have: it will be silent there.",
         silent},
        {Level::Fix, "'a mixer channel' uses Z, which Sam doesn't have: it will be silent there.",
         silent}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(logic_row().handover_checks(c.machine, c.me, c.sets), c.checks) << c.what;
  }
  // Having Logic doesn't count for GarageBand: each row looks for its own name in the machine's
  // list.
  EXPECT_EQ(garageband_row().handover_checks(sam("macos", {{"Logic", {"11"}}}), false, {}),
            (std::vector<Check>{{Level::Block, "Sam doesn't have GarageBand installed.", ""}}));
}

}  // namespace
}  // namespace dovrel::daw::logic
