// The merge plan: every cell of the action tables for tracks, return tracks, the main track and
// the tempo in one table of cases, the notes, and the fingerprints the tables compare.
#include <gtest/gtest.h>

#include "daw/ableton/merge/fixture.h"
#include "daw/ableton/merge/merge.h"

namespace dovrel::daw::ableton {
namespace {

using records::Action;
using records::Change;
using test::live_set;
using test::SetParts;
using test::track;

// The item under test: a track (of some kind) with Id 1, the main track, or the tempo.
enum Item { Midi, Group, Return, Main, Tempo };
// One version of the item: absent, the base's content, plug-in state only, or another body.
enum V { None, Base, Weak, Other1, Other2 };

// Base and Weak differ only inside Buffer, while Other1 and Other2 keep the base's Buffer and
// change only the Vol value. The expected Weak and Changed in the case table rest on this split,
// so a version that altered both parts would no longer test the two kinds of change separately.
std::string body(V v) {
  switch (v) {
    case None:
      return "";
    case Base:
      return "<Vol Value=\"1\" /><Buffer>aa</Buffer>";
    case Weak:
      return "<Vol Value=\"1\" /><Buffer>bb</Buffer>";
    case Other1:
      return "<Vol Value=\"2\" /><Buffer>aa</Buffer>";
    case Other2:
      return "<Vol Value=\"3\" /><Buffer>aa</Buffer>";
  }
  // The switch covers all five values, so only a value outside the enum gets here. Without this
  // return, such a value would run off the end of a non-void function, which is undefined
  // behaviour.
  return "";
}

// Builds a whole set in which only the item under test varies; the other parts keep the defaults
// of SetParts, so they match in base, target and incoming.
std::string version(Item item, V v) {
  SetParts p;
  switch (item) {
    case Midi:
    case Group:
    case Return:
      // An absent track leaves p.tracks at its default, so body() isn't called for None. Id 1 and
      // the name A stay fixed across versions, which lets the test look up the row by key and
      // expect 'A' in the notes.
      if (v != None) {
        const char* kind = item == Midi    ? "MidiTrack"
                           : item == Group ? "GroupTrack"
                                           : "ReturnTrack";
        p.tracks = track(kind, "1", "A", body(v));
      }
      break;
    case Main:
      // Absence is nullopt rather than an empty string, so a missing main track stays distinct
      // from one with an empty body.
      p.main = v == None ? std::nullopt : std::optional<std::string>(body(v));
      break;
    case Tempo: {
      // Indexed by V, so the entries must follow the order of that enum: Base gives 120, Other1
      // gives 128 and Other2 gives 100. The Weak slot is an empty placeholder; a tempo has no
      // plug-in state, and no tempo case uses Weak.
      const char* tempos[] = {"", "120", "", "128", "100"};
      p.tempo = v == None ? std::nullopt : std::optional<std::string>(tempos[v]);
      break;
    }
  }
  return live_set(p);
}

// One cell of a table: the three versions that go into the plan, then the change expected on the
// target side (tc) and the incoming side (ic), and the resulting action. Field order matters
// because the cases are brace-initialised by position.
struct Case {
  Item item;
  V base, target, incoming;
  Change tc, ic;
  Action action;
  // Puts the item's key into TrackKeys::ask_on_removal. For a track this turns an expected Remove
  // into Ask; for the main track the expected action stays Remove.
  bool ask_on_removal = false;
  // The one note the plan must hold; null means the plan must hold no notes at all.
  const char* note = nullptr;
};

TEST(PlanMerge, ActionTables) {
  const char* added =
      "Return track 'A' was added on the other side; return tracks aren't added "
      "or removed by a merge yet.";
  const char* removed =
      "Return track 'A' was removed on the other side; return tracks aren't "
      "added or removed by a merge yet.";
  // To read a row, take Midi, Base, Weak, Other1: the target differs from the base only in its
  // Buffer (Weak), the incoming set has Vol 2 instead of 1 (Changed), and the expected action is
  // Take, so a plug-in-only change in the target doesn't stop the incoming one.
  const Case cases[] = {
      // Tracks: incoming change by row, target change by column.
      {Midi, Base, Base, Base, Change::Same, Change::Same, Action::Keep},
      {Midi, Base, Weak, Base, Change::Weak, Change::Same, Action::Keep},
      {Midi, Base, Other1, Base, Change::Changed, Change::Same, Action::Keep},
      {Midi, Base, None, Base, Change::Removed, Change::Same, Action::Keep},
      {Midi, Base, Base, Weak, Change::Same, Change::Weak, Action::Take},
      {Midi, Base, Weak, Weak, Change::Weak, Change::Weak, Action::Keep},
      {Midi, Base, Other1, Weak, Change::Changed, Change::Weak, Action::Keep},
      {Midi, Base, None, Weak, Change::Removed, Change::Weak, Action::Keep},
      {Midi, Base, Base, Other1, Change::Same, Change::Changed, Action::Take},
      {Midi, Base, Weak, Other1, Change::Weak, Change::Changed, Action::Take},
      {Midi, Base, Other1, Other1, Change::Changed, Change::Changed, Action::Keep},
      {Midi, Base, Other2, Other1, Change::Changed, Change::Changed, Action::Ask},
      {Midi, Base, None, Other1, Change::Removed, Change::Changed, Action::Ask},
      {Midi, None, Other1, Other1, Change::Added, Change::Added, Action::Keep},
      {Midi, None, Other2, Other1, Change::Added, Change::Added, Action::Add},
      {Midi, None, None, Other1, Change::Absent, Change::Added, Action::Add},
      {Midi, Base, Base, None, Change::Same, Change::Removed, Action::Remove},
      {Midi, Base, Weak, None, Change::Weak, Change::Removed, Action::Remove},
      {Midi, Base, Base, None, Change::Same, Change::Removed, Action::Ask, true},
      {Midi, Base, Weak, None, Change::Weak, Change::Removed, Action::Ask, true},
      {Midi, Base, Other1, None, Change::Changed, Change::Removed, Action::Ask},
      {Midi, Base, None, None, Change::Removed, Change::Removed, Action::Keep},
      {Midi, None, Other1, None, Change::Added, Change::Absent, Action::Keep},
      {Group, Base, Other2, Other1, Change::Changed, Change::Changed, Action::Ask},
      // Return tracks are never added or removed; the note takes precedence over asking.
      {Return, None, None, Other1, Change::Absent, Change::Added, Action::Keep, false, added},
      {Return, None, Other2, Other1, Change::Added, Change::Added, Action::Keep, false, added},
      {Return, Base, Base, None, Change::Same, Change::Removed, Action::Keep, true, removed},
      {Return, Base, Base, Other1, Change::Same, Change::Changed, Action::Take},
      {Return, Base, None, Other1, Change::Removed, Change::Changed, Action::Ask},
      // The main track: both changed is always asked, both added always added, and a removal
      // is never asked about.
      {Main, Base, Base, Base, Change::Same, Change::Same, Action::Keep},
      {Main, Base, Other1, Base, Change::Changed, Change::Same, Action::Keep},
      {Main, Base, Base, Weak, Change::Same, Change::Weak, Action::Take},
      {Main, Base, Weak, Weak, Change::Weak, Change::Weak, Action::Keep},
      {Main, Base, Weak, Other1, Change::Weak, Change::Changed, Action::Take},
      {Main, Base, Other1, Other1, Change::Changed, Change::Changed, Action::Ask},
      {Main, Base, Other2, Other1, Change::Changed, Change::Changed, Action::Ask},
      {Main, Base, None, Other1, Change::Removed, Change::Changed, Action::Ask},
      {Main, None, Other1, Other1, Change::Added, Change::Added, Action::Add},
      {Main, None, None, Other1, Change::Absent, Change::Added, Action::Add},
      {Main, Base, Base, None, Change::Same, Change::Removed, Action::Remove, true},
      {Main, Base, Other1, None, Change::Changed, Change::Removed, Action::Ask},
      {Main, Base, None, None, Change::Removed, Change::Removed, Action::Keep},
      {Main, None, Other1, None, Change::Added, Change::Absent, Action::Keep},
      // The tempo: texts compared byte for byte, a missing value differing from every text.
      {Tempo, Base, Base, Base, Change::Same, Change::Same, Action::Keep},
      {Tempo, Base, Other1, Base, Change::Changed, Change::Same, Action::Keep},
      {Tempo, Base, Base, Other1, Change::Same, Change::Changed, Action::Take},
      {Tempo, Base, Other1, Other1, Change::Changed, Change::Changed, Action::Keep},
      {Tempo, Base, Other2, Other1, Change::Changed, Change::Changed, Action::Ask},
      {Tempo, None, None, Other1, Change::Same, Change::Changed, Action::Take},
      {Tempo, Base, None, None, Change::Changed, Change::Changed, Action::Keep},
  };
  for (const Case& c : cases) {
    // Names the failing case, since all of them share the same assertion lines. The enums print as
    // numbers: "item 0, versions 1/4/3" is Midi with Base, Other2 and Other1.
    SCOPED_TRACE(::testing::Message() << "item " << c.item << ", versions " << c.base << "/"
                                      << c.target << "/" << c.incoming);
    TrackKeys keys;
    // Both keys are listed so that the same setting serves track cases and main track cases.
    if (c.ask_on_removal) keys.ask_on_removal = {"1", "main"};
    auto plan = plan_merge(version(c.item, c.base), version(c.item, c.target),
                           version(c.item, c.incoming), keys);
    ASSERT_TRUE(plan) << plan.error();
    std::size_t n = plan->items.size();
    // The indexing below counts back from the end with an unsigned n, so fewer than three rows
    // would wrap around to a huge index.
    ASSERT_GE(n, 3u);
    // The plan ends with the main track, the tempo and the time signature, in that order, and
    // track rows come before them. RowOrderAndNames pins this layout down.
    const auto& row = c.item == Main    ? plan->items[n - 3]
                      : c.item == Tempo ? plan->items[n - 2]
                                        : plan->items[0];
    // Relies on Midi, Group and Return standing before Main in Item. Four rows means one track row
    // plus the three fixed ones, so a track with Id 1 on several sides must share a single row,
    // even when both sides added different bodies.
    if (c.item < Main) {
      ASSERT_EQ(n, 4u);
      EXPECT_EQ(row.key, "1");
      EXPECT_EQ(row.name, "A");
      EXPECT_EQ(row.what, c.item == Midi    ? records::ItemKind::Track
                          : c.item == Group ? records::ItemKind::Group
                                            : records::ItemKind::Return);
    }
    EXPECT_EQ(row.target, c.tc);
    EXPECT_EQ(row.incoming, c.ic);
    EXPECT_EQ(row.action, c.action);
    // Compares the whole list, so an unexpected note fails the case just as a missing one does.
    EXPECT_EQ(plan->notes, c.note ? std::vector<std::string>{c.note} : std::vector<std::string>{});
  }
}

// Track 1 is in all three sets, 3 only in the target, 4 only in the incoming set and 2 only in the
// base, which gives the key order 3, 1, 4, 2.
TEST(PlanMerge, RowOrderAndNames) {
  // Target order first, then tracks only the incoming set has, then tracks only the base has.
  auto base = live_set({track("AudioTrack", "1", "One") + track("AudioTrack", "2", "Two")});
  auto target = live_set({track("AudioTrack", "3", "Three") + track("AudioTrack", "1", "One")});
  SetParts in{track("AudioTrack", "4", "Four") + track("AudioTrack", "1", "One")};
  in.tempo = "128";
  auto plan = plan_merge(base, target, live_set(in), {});
  ASSERT_TRUE(plan) << plan.error();
  std::vector<std::string> keys, names;
  for (const auto& row : plan->items) {
    keys.push_back(row.key);
    names.push_back(row.name);
  }
  EXPECT_EQ(keys,
            (std::vector<std::string>{"3", "1", "4", "2", "main", "tempo", "time signature"}));
  // Track 2 survives only in the base, so its name has to come from there. The tempo row is named
  // by its value, here the 128 given to the incoming set alone.
  EXPECT_EQ(names, (std::vector<std::string>{"Three", "One", "Four", "Two", "Main", "128", "201"}));
}

TEST(Fingerprints, IgnoreIdsViewStateAndExtraSlots) {
  // Returns a pair of fingerprints for the first track in the set. With scenes set to 1, only the
  // first clip slot counts.
  auto fp = [](const std::string& inner, const std::string& id = "1") {
    auto text = live_set({track("AudioTrack", id, "A", inner)});
    auto doc = parse_set_xml(text);
    auto tracks = find_tracks(*doc);
    FingerprintContext c;
    c.scenes = 1;
    return fingerprint(*doc, doc->first_element_child(*tracks), c);
  };
  auto base =
      fp("<AutomationTarget Id=\"5\" /><IsFolded Value=\"false\" /><ClipSlotList>"
         "<ClipSlot Id=\"0\" /><ClipSlot Id=\"1\" /></ClipSlotList>");
  // Changes four things at once: the track's Id, the automation target's Id, the folded state and
  // the content of the second slot, which lies beyond the single scene. Both halves of the pair
  // must still match.
  EXPECT_EQ(base, fp("<AutomationTarget Id=\"6\" /><IsFolded Value=\"true\" /><ClipSlotList>"
                     "<ClipSlot Id=\"0\" /><ClipSlot Id=\"1\"><X /></ClipSlot></ClipSlotList>",
                     "2"));
  auto plugin =
      fp("<AutomationTarget Id=\"5\" /><Buffer>12</Buffer><ClipSlotList><ClipSlot Id=\"0\" "
         "/></ClipSlotList>");
  auto plugin2 =
      fp("<AutomationTarget Id=\"5\" /><Buffer>13</Buffer><ClipSlotList><ClipSlot Id=\"0\" "
         "/></ClipSlotList>");
  // The first half leaves out the Buffer and the second includes it. Comparing both is what tells
  // a plug-in-only difference from any other.
  EXPECT_EQ(plugin.first, plugin2.first);
  EXPECT_NE(plugin.second, plugin2.second);
}

TEST(Fingerprints, AFileReferenceCountsByItsPlaceInTheProjectNotOnTheDisk) {
  // Only the text after Name varies between calls; the relative path and file name stay the same.
  // The second half is compared because it is the one that also sees plug-in state.
  auto fp = [](const std::string& where) {
    auto text =
        live_set({track("AudioTrack", "1", "A",
                        "<SampleRef><FileRef><RelativePath><RelativePathElement Dir=\"Samples\" "
                        "/></RelativePath><Name Value=\"kick.wav\" />" +
                            where + "</FileRef></SampleRef>")});
    auto doc = parse_set_xml(text);
    FingerprintContext c;
    return fingerprint(*doc, doc->first_element_child(*find_tracks(*doc)), c).second;
  };
  const auto ana =
      fp("<Data>00AF12</Data><SearchHint><PathHint><RelativePathElement "
         "Dir=\"Users\" /><RelativePathElement Dir=\"ana\" /></PathHint></SearchHint>");
  EXPECT_EQ(ana, fp("<Data>00BB34</Data><SearchHint><PathHint><RelativePathElement "
                    "Dir=\"home\" /></PathHint></SearchHint>"));
  // Data and SearchHint are gone here and an absolute Path stands in their place, yet the
  // fingerprint must not move.
  EXPECT_EQ(ana, fp("<Path Value=\"/Users/ana/Song Project/Samples/kick.wav\" />"));
}

// Live 10 and older count their scenes in SceneNames; a session clip changed there is a change,
// not something cut off beyond a scene count of nothing.
TEST(Fingerprints, SessionClipsOfSetsWithSceneNames) {
  // The clip sits in slot 0, within the two scenes listed in SceneNames. If the count came out as
  // zero, the slot would be ignored and both sets would look the same.
  auto set = [](const std::string& clip) {
    SetParts p{track("AudioTrack", "1", "A",
                     "<ClipSlotList><ClipSlot Id=\"0\"><ClipSlot><Value>" + clip +
                         "</Value></ClipSlot></ClipSlot></ClipSlotList>")};
    p.scenes = "<SceneNames><Scene Value=\"\" /><Scene Value=\"\" /></SceneNames>";
    return live_set(p);
  };
  auto base = set("<AudioClip Time=\"0\" />");
  // The base doubles as the target, so the target side is unchanged and the clip's move from time
  // 0 to 4 is the only difference, which leads to Take.
  auto plan = plan_merge(base, base, set("<AudioClip Time=\"4\" />"), {});
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(plan->items[0].incoming, Change::Changed);
  EXPECT_EQ(plan->items[0].action, Action::Take);
}

}  // namespace
}  // namespace dovrel::daw::ableton
