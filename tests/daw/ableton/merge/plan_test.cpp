// The merge plan: the action table for tracks, the main track and the values, and the notes.
#include <gtest/gtest.h>

#include "daw/ableton/merge/fixture.h"
#include "daw/ableton/merge/merge.h"

namespace dovrel::daw::ableton::merge {
namespace {

using records::Action;
using records::Change;
using test::live_set;
using test::track;

// One version of the track "A": absent, the base's content, plug-in state only, or another body.
enum V { None, Base, Weak, Other1, Other2 };

std::string version(V v) {
  switch (v) {
    case None: return "";
    case Base: return track("MidiTrack", "1", "A", "<Vol Value=\"1\" /><Buffer>aa</Buffer>");
    case Weak: return track("MidiTrack", "1", "A", "<Vol Value=\"1\" /><Buffer>bb</Buffer>");
    case Other1: return track("MidiTrack", "1", "A", "<Vol Value=\"2\" /><Buffer>aa</Buffer>");
    case Other2: return track("MidiTrack", "1", "A", "<Vol Value=\"3\" /><Buffer>aa</Buffer>");
  }
  return "";
}

struct Case {
  V base, target, incoming;
  Change tc, ic;
  Action action;
  bool ask_removal = false;
};

TEST(PlanMerge, TrackActionTable) {
  const Case cases[] = {
      {Base, Base, Base, Change::Same, Change::Same, Action::Keep},
      {Base, Weak, Base, Change::Weak, Change::Same, Action::Keep},
      {Base, Other1, Base, Change::Changed, Change::Same, Action::Keep},
      {Base, None, Base, Change::Removed, Change::Same, Action::Keep},
      {Base, Base, Weak, Change::Same, Change::Weak, Action::Take},
      {Base, Weak, Weak, Change::Weak, Change::Weak, Action::Keep},
      {Base, Other1, Weak, Change::Changed, Change::Weak, Action::Keep},
      {Base, None, Weak, Change::Removed, Change::Weak, Action::Keep},
      {Base, Base, Other1, Change::Same, Change::Changed, Action::Take},
      {Base, Weak, Other1, Change::Weak, Change::Changed, Action::Take},
      {Base, Other1, Other1, Change::Changed, Change::Changed, Action::Keep},
      {Base, Other2, Other1, Change::Changed, Change::Changed, Action::Ask},
      {Base, None, Other1, Change::Removed, Change::Changed, Action::Ask},
      {None, Other1, Other1, Change::Added, Change::Added, Action::Keep},
      {None, Other2, Other1, Change::Added, Change::Added, Action::Add},
      {None, None, Other1, Change::Absent, Change::Added, Action::Add},
      {Base, Base, None, Change::Same, Change::Removed, Action::Remove},
      {Base, Weak, None, Change::Weak, Change::Removed, Action::Remove},
      {Base, Base, None, Change::Same, Change::Removed, Action::Ask, true},
      {Base, Other1, None, Change::Changed, Change::Removed, Action::Ask},
      {Base, None, None, Change::Removed, Change::Removed, Action::Keep},
      {None, Other1, None, Change::Added, Change::Absent, Action::Keep},
  };
  for (const Case& c : cases) {
    TrackKeys keys;
    if (c.ask_removal) keys.ask_on_removal.insert("1");
    auto plan = plan_merge(live_set({version(c.base)}), live_set({version(c.target)}),
                           live_set({version(c.incoming)}), keys);
    ASSERT_TRUE(plan) << plan.error();
    ASSERT_EQ(plan->items.size(), 4u);
    const auto& row = plan->items[0];
    SCOPED_TRACE(std::to_string(int(c.base)) + "/" + std::to_string(int(c.target)) + "/" +
                 std::to_string(int(c.incoming)));
    EXPECT_EQ(row.key, "1");
    EXPECT_EQ(row.name, "A");
    EXPECT_EQ(row.target, c.tc);
    EXPECT_EQ(row.incoming, c.ic);
    EXPECT_EQ(row.action, c.action);
  }
}

TEST(PlanMerge, ValuesMainAndReturnNotes) {
  auto ret = track("ReturnTrack", "9", "A-Reverb", "<Vol Value=\"1\" />");
  auto base = live_set({ret});
  test::SetParts in{""};
  in.tempo = "128";
  test::SetParts tg{ret};
  tg.tempo = "100";
  auto plan = plan_merge(base, live_set(tg), live_set(in), {});
  ASSERT_TRUE(plan) << plan.error();
  ASSERT_EQ(plan->items.size(), 4u);
  EXPECT_EQ(plan->items[0].action, Action::Keep);
  EXPECT_EQ(plan->items[0].what, records::ItemKind::Return);
  ASSERT_EQ(plan->notes.size(), 1u);
  EXPECT_EQ(plan->notes[0],
            "Return track 'A-Reverb' was removed on the other side; return tracks aren't added or "
            "removed by a merge yet.");
  EXPECT_EQ(plan->items[1].key, "main");
  EXPECT_EQ(plan->items[1].action, Action::Keep);
  EXPECT_EQ(plan->items[2].key, "tempo");
  EXPECT_EQ(plan->items[2].name, "128");
  EXPECT_EQ(plan->items[2].action, Action::Ask);
  EXPECT_EQ(plan->items[3].key, "time signature");
  EXPECT_EQ(plan->items[3].action, Action::Keep);
}

TEST(Fingerprints, IgnoreIdsViewStateAndExtraSlots) {
  auto fp = [](const std::string& inner, const std::string& id = "1") {
    auto text = live_set({track("AudioTrack", id, "A", inner)});
    auto doc = parse_set_xml(text);
    auto tracks = find_tracks(*doc);
    FingerprintContext c;
    c.scenes = 1;
    return fingerprint(*doc, doc->first_element_child(*tracks), c);
  };
  auto base = fp("<AutomationTarget Id=\"5\" /><IsFolded Value=\"false\" /><ClipSlotList>"
                 "<ClipSlot Id=\"0\" /><ClipSlot Id=\"1\" /></ClipSlotList>");
  EXPECT_EQ(base, fp("<AutomationTarget Id=\"6\" /><IsFolded Value=\"true\" /><ClipSlotList>"
                     "<ClipSlot Id=\"0\" /><ClipSlot Id=\"1\"><X /></ClipSlot></ClipSlotList>",
                     "2"));
  auto plugin = fp("<AutomationTarget Id=\"5\" /><Buffer>12</Buffer><ClipSlotList><ClipSlot Id=\"0\" /></ClipSlotList>");
  auto plugin2 = fp("<AutomationTarget Id=\"5\" /><Buffer>13</Buffer><ClipSlotList><ClipSlot Id=\"0\" /></ClipSlotList>");
  EXPECT_EQ(plugin.first, plugin2.first);
  EXPECT_NE(plugin.second, plugin2.second);
}

}  // namespace
}  // namespace dovrel::daw::ableton::merge
