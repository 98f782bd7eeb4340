// The smaller pieces of the project view: plug-in rows, the order of the machine records, the
// rules an agreed workflow brings, the list of branches.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "views/project_view.h"
#include "views/project_view_fixture.h"

namespace dovrel::views {
namespace {

using dovrel::testing::machine_record;
using dovrel::testing::plugin;
using ::testing::ElementsAre;
using ::testing::Field;

TEST(PluginRows, OneRowPerPluginAndFormatWithItsTracks) {
  records::SetSummary a;
  a.plugins = {plugin("Reverb", "VST3", "Pad", /*frozen=*/true), plugin("Delay", "AU", "Keys"),
               plugin("REVERB", "VST3", "Vox"), plugin("Reverb", "VST2", "Pad")};
  records::SetSummary b;
  b.plugins = {plugin("reverb", "VST3", "Vox"), plugin("Reverb", "VST3", "Pad")};
  b.plugins[0].vendor = "someone else";
  std::vector<records::Machine> machines{machine_record("Ana PC", "Ana", "ia"),
                                         machine_record("Ben Laptop", "Ben", "ib")};

  auto rows = plugin_rows({{"a.als", a}, {"b.als", b}}, machines);
  using R = records::PluginNeed;
  ASSERT_THAT(rows, ElementsAre(Field(&R::name, "Delay"), Field(&R::name, "Reverb"),
                                Field(&R::name, "Reverb")));
  EXPECT_EQ(rows[1].format, "VST2");
  const R& reverb = rows[2];
  // Named, and vendored, after the first use; later uses only add their tracks, each once.
  EXPECT_EQ(reverb.format, "VST3");
  EXPECT_EQ(reverb.vendor, "Valhalla");
  EXPECT_THAT(reverb.tracks, ElementsAre("Pad", "Vox"));
  // Frozen on the first Pad, unfrozen on the second.
  EXPECT_THAT(reverb.unfrozen_tracks, ElementsAre("Vox", "Pad"));
  // One answer per computer, in the order of the machine records.
  EXPECT_EQ(reverb.have.size(), 2u);
}

TEST(PluginRows, BuiltInsOfLogicAndGarageBandArePresentWhereTheApplicationIs) {
  records::SetSummary logic;
  logic.plugins = {plugin("Channel EQ", "Logic", "Bass"), plugin("Diva", "AU", "Lead")};
  records::SetSummary band;
  band.plugins = {plugin("Amp Designer", "Logic", "Guitar")};
  records::Machine with_logic = machine_record("Mac", "Ana", "ia");
  with_logic.os = "macos";
  with_logic.daws = {{"Logic", {"11.1"}}};
  records::Machine with_garageband = machine_record("Mini", "Ben", "ib");
  with_garageband.os = "macos";
  with_garageband.daws = {{"GarageBand", {"10.4"}}};
  records::Machine live_only = machine_record("PC", "Cy", "ic");

  auto rows = plugin_rows({{"S.logicx/Alternatives/000/ProjectData", logic},
                           {"T.band/Alternatives/000/ProjectData", band}},
                          {with_logic, with_garageband, live_only});
  using R = records::PluginNeed;
  ASSERT_THAT(rows, ElementsAre(Field(&R::name, "Amp Designer"), Field(&R::name, "Channel EQ"),
                                Field(&R::name, "Diva")));
  EXPECT_THAT(rows[0].have, ElementsAre("no", "yes", "no"));
  EXPECT_THAT(rows[1].have, ElementsAre("yes", "no", "no"));
  // An Audio Unit is still looked up among the plug-in files the computer has.
  EXPECT_THAT(rows[2].have, ElementsAre("no", "no", "no"));
}

TEST(MachinesForView, ThisComputerFirstThenByUser) {
  using M = records::Machine;
  records::Machine me = machine_record("Studio", "Zoe", "iz");
  std::vector<M> stored{machine_record("B2", "Ben", "ib2"), machine_record("Old", "Al", ""),
                        machine_record("B1", "Ben", "ib1")};
  // Not stored yet: added, and first.
  EXPECT_THAT(machines_for_view(stored, me),
              ElementsAre(Field(&M::machine, "Studio"), Field(&M::machine, "Old"),
                          Field(&M::machine, "B2"), Field(&M::machine, "B1")));
  // Stored under an old machine name but the same install id: listed once, first.
  stored.push_back(machine_record("Studio (old name)", "Zoe", "iz"));
  EXPECT_THAT(machines_for_view(stored, me),
              ElementsAre(Field(&M::machine, "Studio (old name)"), Field(&M::machine, "Old"),
                          Field(&M::machine, "B2"), Field(&M::machine, "B1")));
  // A record from before install ids: the machine name decides.
  std::vector<M> old{machine_record("Studio", "Zoe", "")};
  EXPECT_EQ(machines_for_view(old, me).size(), 1u);
}

TEST(EffectiveRules, AnAgreedWorkflowsStartStepNamesTheRules) {
  records::RulesView stored;
  stored.rules = records::Rules{{"DR"}, "Ben", "Ben Laptop", "ib", "2024-01-01T00:00:00+00:00"};
  stored.differ = {"Ana"};
  auto workflow = [](bool agreed, std::vector<std::string> names) {
    records::WorkflowView w;
    w.agreed = agreed;
    w.updated = "2024-02-02T10:00:00+00:00";
    records::Step turn;
    turn.kind = "turn";
    turn.names = {"not these"};
    records::Step start;
    start.kind = "start";
    start.names = std::move(names);
    records::Step later = start;
    later.names = {"nor these"};
    w.doc = records::Doc{"", {turn, start, later}};
    return w;
  };

  records::RulesView agreed = effective_rules(stored, workflow(true, {"BS", "DR"}));
  ASSERT_TRUE(agreed.rules);
  EXPECT_EQ(*agreed.rules,
            (records::Rules{{"BS", "DR"}, "your workflow", "", "", "2024-02-02T10:00:00+00:00"}));
  EXPECT_TRUE(agreed.differ.empty());
  EXPECT_EQ(effective_rules(stored, workflow(false, {"BS"})), stored);
  // The first start step decides, even when it names nothing.
  EXPECT_EQ(effective_rules(stored, workflow(true, {})), stored);
  EXPECT_EQ(effective_rules(stored, records::WorkflowView{}), stored);
}

TEST(BranchList, SavedBranchesInByteOrderThenTheEffectiveOne) {
  auto save = [](std::string branch, bool safety) {
    records::Save s;
    s.branch = std::move(branch);
    s.safety = safety;
    return s;
  };
  std::vector<records::Save> saves{save("main", false), save("ben's line", false),
                                   save("main", false), save("Ana's line", true)};
  EXPECT_THAT(branch_list(saves, "main"), ElementsAre("ben's line", "main"));
  EXPECT_THAT(branch_list(saves, "Ana's line"), ElementsAre("ben's line", "main", "Ana's line"));
  EXPECT_THAT(branch_list({}, "main"), ElementsAre("main"));
}

}  // namespace
}  // namespace dovrel::views
