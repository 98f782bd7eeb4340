// Every refusal of a merge is its one sentence, and leaves the exchange place, the folders and
// the settings byte for byte as they were.
#include <gtest/gtest.h>

#include "lines/lines_fixture.h"

namespace dovrel::testing {
namespace {

// The refusal for a version id that no save has. It is written out in full because the tests
// compare whole sentences, so a reworded refusal has to be changed here too.
const std::string kMissing =
    "That version isn't on this computer yet: it may still be syncing, or Dovrel can't reach "
    "Dovrel Sync right now. Try again in a bit.";

// The history the refusals are tried against: A1 is already merged into main as m1_, B1 sits on
// its own line outside main, and stray_ lies in the same exchange place without a parent.
class MergeChecks : public SongOnLines {
 protected:
  records::Save a1_, b1_, m1_, stray_;

  // The base SetUp has to run first, since the computers, store_ and start_ used below come from
  // it. The merge follows A1 because it needs that save's id, and B1 stays unmerged so that later
  // tests still have something to bring in.
  void SetUp() override {
    SongOnLines::SetUp();
    a1_ = save_set(ana_, {"Ana's bass", "Drums"}, "A1");
    b1_ = save_set(ben_, {"Ben's bass", "Pads"}, "B1");
    m1_ = merged(ana_, a1_.id, "main");
    // A version that shares no history with the others.
    stray_ = start_;
    // The new id keeps this save apart from start_, which it was copied from. With the parent
    // cleared as well, no chain of parents leads from it to the other versions, which is what the
    // "nothing in common" case needs.
    stray_.id = "20250101T000000000-Elsewhere-00000001";
    stray_.parent.reset();
    stray_.branch = "Stray line";
    stray_.message = "Stray";
    backend::FolderBackend place(store_, "Song");
    // The save is put straight into the exchange place, not made through a line. A failure here is
    // fatal, so gtest skips the test body instead of running it on half a history.
    ASSERT_TRUE(store::put_save(place, stray_.id, stray_));
  }
};

TEST_F(MergeChecks, EachRefusalIsItsSentenceAndChangesNothing) {
  struct Case {
    const char* what;
    std::string project, from, into;
    // Left empty when Ana's settings fit the case as they are; the loop tests for that before
    // calling it.
    std::function<void(records::Settings&)> change;  // to Ana's settings, for this case only
    std::string sentence;
  };
  // A row can break more than one rule, and its sentence then shows which check comes first. The
  // row with the id "nope" expects the folder to be called out of date, not the version to be
  // missing.
  const std::vector<Case> cases = {
      {"project not here", "Nope", a1_.id, "main", {}, "'Nope' isn't set up on this computer yet"},
      {"line never started",
       "Song",
       b1_.id,
       "Nobody's line",
       {},
       "There's nothing on that line yet."},
      {"folder behind its line, before the version is looked for", "Song", "nope", "Ana's line",
       [&](records::Settings& s) { s.projects["Song"].base = start_.id; },
       "Get the newest version of Ana's line first: \u201cA1\u201d."},
      {"folder behind the shared version", "Song", b1_.id, "main",
       [&](records::Settings& s) {
         // The branch changes along with the base: the folder now counts as being on main but
         // still at start_, while main has moved on to m1_. The sentence therefore quotes m1_'s
         // message, which itself quotes A1.
         s.projects["Song"].branch = "main";
         s.projects["Song"].base = start_.id;
       },
       "Get the newest version of the shared version first: \u201cMerged Ana's line: "
       "\u201cA1\u201d\u201d."},
      {"version not here", "Song", "20990101T000000000-X-00000000", "main", {}, kMissing},
      {"same line", "Song", start_.id, "main", {}, "That version is on this line already."},
      {"line into line",
       "Song",
       b1_.id,
       "Ana's line",
       {},
       "Lines come together through the shared version (main): merge into main first."},
      {"already merged", "Song", a1_.id, "main", {}, "Everything in that version is already here."},
      {"nothing in common",
       "Song",
       stray_.id,
       "main",
       {},
       "These two versions have nothing in common."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken anew for each case, so a refusal that wrote something is reported under the case that
    // caused it.
    const auto before = everything();
    // A copy in memory, so a case's change neither reaches the next case nor shows up as a
    // difference in the comparison below.
    records::Settings settings = ana_.settings;
    if (c.change) c.change(settings);
    ScopedEnv env{{{"DOVREL_CONFIG_DIR", ana_.config.string()}}};
    auto checked = lines::check_merge(settings, c.project, c.from, c.into);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), c.sentence);
    // Called even though the check has just refused: merge_into must refuse by itself, with the
    // same sentence, for a caller that skipped the check.
    auto tried = lines::merge_into(settings, c.project, c.from, c.into, {});
    ASSERT_FALSE(tried);
    EXPECT_EQ(tried.error(), c.sentence);
    EXPECT_EQ(everything(), before);
  }
}

// These refusals depend on answers, on who holds the set and on unsaved work. The steps build on
// each other: the turn taken in the second is still held in the third.
TEST_F(MergeChecks, RefusalsOfTheMergeItselfChangeNothing) {
  // Both lines renamed the bass: an answer to some other key leaves the question open.
  auto before = everything();
  // The bass goes by key "1", as the next merge shows, so an answer under "7" does not settle it.
  auto open = merge(ben_, b1_.id, "main", {{"Song.als", {{"7", records::Pick::Incoming}}}});
  ASSERT_FALSE(open);
  EXPECT_EQ(open.error(), "'Ben's bass' was changed on both sides and needs an answer.");
  EXPECT_EQ(everything(), before);

  // While Ana holds the set, nothing enters the shared version; unsaved work is refused first
  // only where the merge would write the folder.
  {
    // The turn is written under Ana's configuration. The block ends before Ben merges, so that her
    // environment is not still in force for his call.
    ScopedEnv env{{{"DOVREL_CONFIG_DIR", ana_.config.string()}}};
    backend::FolderBackend place(store_, "Song");
    ASSERT_TRUE(store::write_turn(ana_.settings, place, true));
  }
  // Taking the turn wrote to the exchange place, so the earlier snapshot no longer holds.
  before = everything();
  // The same merge with the bass answered, which leaves Ana's turn as the reason to refuse.
  auto held = merge(ben_, b1_.id, "main", {{"Song.als", {{"1", records::Pick::Incoming}}}});
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error(),
            "Ana has the set right now. Ask them to hand it back first, or save your parts on a "
            "side branch.");
  EXPECT_EQ(everything(), before);
  write_new(ben_.folder / "Song.als", live_set({"Ben's bass", "Pads", "Unsaved"}));
  before = everything();
  // This merge goes from main into Ben's own line, so his folder would be written. Ana still has
  // the set, yet the sentence is about his unsaved track.
  auto unsaved = merge(ben_, m1_.id, "Ben's line");
  ASSERT_FALSE(unsaved);
  EXPECT_EQ(unsaved.error(), "You have unsaved changes. Save or throw them away first.");
  EXPECT_EQ(everything(), before);
}

TEST_F(MergeChecks, SharingAndBringingInSayWhyNothingHappens) {
  auto share = [&](Computer& c) {
    return c.as([](records::Settings& s) { return lines::share_line_work(s, "Song", {}); });
  };
  // Ana's one save, A1, came into main with m1_, so her line has nothing left to share.
  auto shared = share(ana_);
  ASSERT_FALSE(shared);
  EXPECT_EQ(shared.error(), "Everything you saved is in the shared version already.");
  // Moves Ana to main in a copy, which gives the "already on the shared version" refusal without
  // switching her real folder.
  records::Settings on_main = ana_.settings;
  on_main.projects["Song"].branch = "main";
  EXPECT_EQ(lines::share_line_work(on_main, "Song", {}).error(),
            "You're on the shared version already.");
  EXPECT_EQ(lines::share_line_work(on_main, "Nope", {}).error(),
            "'Nope' isn't set up on this computer yet");
  EXPECT_EQ(lines::bring_in_shared(on_main, "Nope").error(),
            "'Nope' isn't set up on this computer yet");
  // Ben's question stays open: his share is the merge's refusal.
  EXPECT_EQ(share(ben_).error(), "'Ben's bass' was changed on both sides and needs an answer.");
}

// Uses the plain fixture, as the saves and the merge that MergeChecks adds play no part here.
TEST_F(SongOnLines, BringingInBeforeTheSharedVersionHasWorkIsRefused) {
  // A fresh project whose shared version is empty: nothing to bring in, nothing to merge into.
  records::Settings fresh = ana_.settings;
  // Borrows Song's setup under a name nothing was saved to. The base is cleared next, because it
  // would name a version of Song that this project does not have.
  fresh.projects["Fresh"] = fresh.projects["Song"];
  fresh.projects["Fresh"].base.reset();
  ScopedEnv env{{{"DOVREL_CONFIG_DIR", ana_.config.string()}}};
  EXPECT_EQ(lines::bring_in_shared(fresh, "Fresh").error(), "There's no shared version yet.");
}

}  // namespace
}  // namespace dovrel::testing
