/*
 * Pins down how the store judges whether a caught-up track was overwritten, which level of detail
 * stands for a list of saves, and how another computer is described. The inputs are records built
 * in memory, so no store folder or settings file is involved. The track tests use two builders:
 * one makes a track, the other puts it in a save under a chosen id, and the catch-up record points
 * at those saves by id. Builders and tests must agree on track id "7" and set name Song.als, or a
 * lookup finds nothing and a case passes or fails for the wrong reason.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/store.h"

namespace dovrel::store {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The id is fixed, so tracks built here can differ in name, kind, named or pan and still match by
// id. That is how a rename is expressed: track("Sub") is what became of track("Bass").
records::Track track(std::string name, std::string kind = "audio", bool named = true,
                     double pan = 0) {
  records::Track t;
  t.id = "7";
  t.name = std::move(name);
  t.kind = std::move(kind);
  t.named = named;
  t.pan = pan;
  return t;
}

records::Save save_with(std::string id, std::optional<records::Track> t) {
  records::Save s;
  s.id = std::move(id);
  s.branch = "main";
  // Without a track the save has no Song.als entry at all, not an entry with an empty track list.
  if (t) s.sets["Song.als"].tracks.push_back(*t);
  return s;
}

TEST(OverwrittenTrack, GoneRevertedOrNoLongerTiedToWhatCameIn) {
  records::CatchUp catch_up{"shared", "before", {}};
  struct Case {
    std::string name;
    std::optional<records::Track> now, before, shared;
    bool overwritten;
  };
  records::Track came_in = track("Bass");
  // The order of the checks shows in the fourth case: a track equal to both saves counts as kept,
  // so matching what came in outweighs matching what was there before. Going back counts only when
  // the whole track matches: "Bass old" with pan 0.5 against the earlier pan 0 is a new edit, not
  // a revert.
  std::vector<Case> cases{
      {"gone from the set", std::nullopt, track("Bass old"), came_in, true},
      {"as it came in", came_in, track("Bass old"), came_in, false},
      {"back as it was before", track("Bass old"), track("Bass old"), came_in, true},
      {"same as before and as shared", came_in, came_in, came_in, false},
      {"changed, name kept", track("Bass", "audio", true, 0.5), std::nullopt, came_in, false},
      {"changed and renamed back to the old name", track("Bass old", "audio", true, 0.5),
       track("Bass old"), came_in, false},
      {"renamed, named and the same kind", track("Sub"), std::nullopt, came_in, false},
      {"renamed, not named", track("Sub", "audio", false), std::nullopt, came_in, true},
      {"renamed to another kind", track("Sub", "midi"), std::nullopt, came_in, true},
      {"nothing came in to compare with", track("Sub", "midi"), std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    daw::SetSummaries current;
    if (c.now) current["Song.als"].tracks.push_back(*c.now);
    std::vector<records::Save> saves{save_with("before", c.before), save_with("shared", c.shared)};
    EXPECT_EQ(is_track_overwritten("Song.als", {"7", "Bass"}, current, saves, catch_up),
              c.overwritten)
        << c.name;
  }
  // The set itself is gone.
  EXPECT_TRUE(is_track_overwritten("Song.als", {"7", "Bass"}, {}, {}, catch_up));
}

TEST(OverwrittenTracks, AreNamedOnlyWhenEveryCaughtUpTrackCounts) {
  records::CatchUp catch_up{"shared", "before", {{"Song.als", {{"7", "Bass"}, {"8", "Keys"}}}}};
  std::vector<records::Save> saves{save_with("shared", track("Bass"))};
  daw::SetSummaries none;
  // Creates the set with no tracks in it, so both tracks are missing from a set that still exists.
  // Keys has no copy in the shared save either, and is still reported.
  none["Song.als"];
  EXPECT_THAT(find_overwritten_tracks(catch_up, none, saves), ElementsAre("Bass", "Keys"));
  daw::SetSummaries one_kept;
  one_kept["Song.als"].tracks.push_back(track("Bass"));
  // Keys is gone here too, but Bass is as it came in, and one surviving track is enough to empty
  // the whole answer.
  EXPECT_THAT(find_overwritten_tracks(catch_up, one_kept, saves), IsEmpty());
}

TEST(RepresentativeDetail, IsTheLeastDetailOfTheReferenceVersion) {
  auto with_details = [](std::string id, std::vector<records::Detail> details, bool safety) {
    records::Save s;
    s.id = std::move(id);
    s.safety = safety;
    int n = 0;
    for (auto d : details) s.sets["set" + std::to_string(n++)].detail = d;
    return s;
  };
  using records::Detail;
  // The list runs from oldest to newest. With no base the search skips "c", a safety copy, and
  // stops at "b", giving Full; falling through to "a" would give Coarse.
  std::vector<records::Save> saves{with_details("a", {Detail::Full, Detail::Coarse}, false),
                                   with_details("b", {Detail::Full}, false),
                                   with_details("c", {Detail::Opaque}, true)};
  EXPECT_EQ(representative_detail(saves, std::string("a"), daw::live_daw()), Detail::Coarse);
  // No base, or one not loaded: the newest save that isn't a safety copy.
  EXPECT_EQ(representative_detail(saves, std::nullopt, daw::live_daw()), Detail::Full);
  EXPECT_EQ(representative_detail(saves, std::string("gone"), daw::live_daw()), Detail::Full);
  // A save without sets has no detail to take the least of, so the DAW's own level is the answer.
  EXPECT_EQ(representative_detail({with_details("x", {}, false)}, std::nullopt, daw::live_daw()),
            daw::live_daw().detail());
}

TEST(MachineCheck, DescribesTheOtherComputer) {
  records::Machine other;
  other.machine = "Laptop";
  other.user = "bo";
  other.os = "windows";
  other.live = {"12.1.5 Suite", "11.3"};
  records::Machine me;
  me.machine = "Laptop";
  records::MachineCheck check = machine_check(daw::live_daw(), other, me, {});
  EXPECT_EQ(check.machine, "Laptop");
  EXPECT_TRUE(check.me);  // no install ids: the machine names decide
  EXPECT_EQ(check.user, "bo");
  EXPECT_EQ(check.live, "12.1.5 Suite");
  other.install = "i1";
  me.install = "i2";
  // The machine names are still equal, but two differing install ids outweigh them.
  EXPECT_FALSE(machine_check(daw::live_daw(), other, me, {}).me);
  other.live.clear();
  EXPECT_EQ(machine_check(daw::live_daw(), other, me, {}).live, std::nullopt);
}

TEST(SameTrack, ComparesEveryField) {
  EXPECT_TRUE(is_same_track(track("Bass"), track("Bass")));
  // A different pan alone, 0.25 against 0, makes the tracks differ.
  EXPECT_FALSE(is_same_track(track("Bass"), track("Bass", "audio", true, 0.25)));
}

}  // namespace
}  // namespace dovrel::store
