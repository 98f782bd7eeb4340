// The findings above the project page: their texts, and the order people see them in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "views/project_view.h"
#include "views/project_view_fixture.h"

namespace dovrel::views {
namespace {

using dovrel::testing::TwoComputerStore;
using records::Check;
using records::Level;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::StartsWith;
namespace fs = std::filesystem;

// These three go into the facts ready-made and must come out unchanged. The other findings are
// worded by general_findings from raw facts, so the test spells out their full text.
const Check kWarning{Level::Fix, "A sample lies outside the project.", "Collect it."};
const Check kNaming{Level::Info, "Bass doesn't start with a prefix.", "Rename it."};
const Check kOverdue{Level::Info, "Ben has had the set for 5 days.", "Ask for it."};

TEST(GeneralFindings, ComeInTheirFixedOrderWithTheirTexts) {
  const Check damaged_a{Level::Block,
                        "a.als can't be read (bad gzip): it's damaged, or Live didn't finish "
                        "saving it.",
                        "Save it again in Live. Or Discard to go back to your last save; the "
                        "damaged file is kept as a safety copy."};
  // Level and advice are shared by the damaged sets; only the file name and the reason in brackets
  // change.
  Check damaged_b = damaged_a;
  damaged_b.text =
      "b.als can't be read (cut short): it's damaged, or Live didn't finish saving it.";
  const Check unsaved{Level::Fix, "You have changes that aren't saved in Dovrel yet.",
                      "Save them in Dovrel."};
  const Check offline{Level::Info,
                      "You're offline, and this computer doesn't have the version you're on, so "
                      "Dovrel can't show what you changed.",
                      "You can still save a version. It goes up, with what changed, when you're "
                      "back online."};
  // The part after the colon is changes_error word for word.
  const Check cannot_see{Level::Block, "Dovrel can't see what you changed: the scan failed",
                         "If it stays like this, report a problem."};
  const Check differ{Level::Info, "Ben and Cleo still has other naming rules than the newest ones.",
                     "Agree on one list in Names, so the check means the same for both of you."};
  const Check arriving{Level::Info, "Dovrel can't read one saved version in the shared folder yet",
                       "Wait for the shared folder to finish syncing; the project then shows "
                       "every version."};
  // The number and the names both come from the dropped list: a, b and c give "3" and "a, b, c".
  const Check dropped{Level::Fix, "3 damaged record(s) in the shared folder were ignored: a, b, c.",
                      "Dovrel didn't write them like this, and they haven't changed for over 10 "
                      "minutes, so Dovrel no longer waits for them. Ask whoever saved them to save "
                      "their version again, and report a problem."};

  // Holds the facts that can occur together. Changes that couldn't be worked out get their own
  // facts below, because they take the place of the finding about unsaved changes.
  FindingFacts all;
  all.daw = "Live";
  // Given as a, then b, but expected as b, then a: damaged sets are put in front one after
  // another, so the last one ends up on top.
  all.damaged = {{"a.als", "bad gzip"}, {"b.als", "cut short"}};
  all.unsaved = true;
  all.set_warnings = {kWarning};
  all.naming = {kNaming};
  all.rules_differ = {"Ben", "Cleo"};
  // Only the text is handed over. The level and the advice to wait are added by general_findings,
  // and the comparison covers them too.
  all.arriving = arriving.text;
  all.dropped = {"a", "b", "c"};
  all.overdue = {kOverdue};

  const Check left_out{Level::Fix,
                       "1 file(s) stay out of your saves because of their names, so nobody else "
                       "gets them: a:b.wav (a \":\" in its name).",
                       "Rename them without \":\", \"\\\" or control characters, then save "
                       "again."};
  // A copy with one more fact, so the case shows where this finding slots in and that the others
  // keep their places.
  FindingFacts named = all;
  named.left_out = {{"a:b.wav", "a \":\" in its name"}};

  // This text reaches the facts complete, path included. general_findings adds the Block level and
  // the advice, and puts it before the damaged sets.
  const std::string stuck_text =
      "/music/Song/.dovrel-outgoing holds files put aside by an earlier write of a version that "
      "didn't finish. Move back anything you still need and delete that folder, then try again; "
      "nothing in your project was changed.";
  const Check leftover{Level::Block, stuck_text,
                       "Until then Dovrel can't save, take the set or go to a version."};
  FindingFacts stuck = all;
  stuck.blocked = stuck_text;

  FindingFacts unseen_online;
  unseen_online.daw = "Live";
  unseen_online.changes_error = "the scan failed";
  unseen_online.set_warnings = {kWarning};
  unseen_online.overdue = {kOverdue};
  // Differs from the online facts in one flag. That flag turns the Block finding into an Info one,
  // and the text "the scan failed" is no longer shown.
  FindingFacts unseen_offline = unseen_online;
  unseen_offline.offline = true;

  struct Case {
    std::string name;
    FindingFacts facts;
    std::vector<Check> expected;
  };
  // The expected lists are compared in order and in full, with level, text and advice, so a new
  // kind of finding has to be given a place here.
  std::vector<Case> cases{
      {"nothing to say", {}, {}},
      {"every kind that can meet, the last damaged set first",
       all,
       {damaged_b, damaged_a, unsaved, kWarning, kNaming, differ, arriving, dropped, kOverdue}},
      {"files left out for their names, after what isn't saved",
       named,
       {damaged_b, damaged_a, unsaved, left_out, kWarning, kNaming, differ, arriving, dropped,
        kOverdue}},
      {"files an unfinished write put aside, before everything",
       stuck,
       {leftover, damaged_b, damaged_a, unsaved, kWarning, kNaming, differ, arriving, dropped,
        kOverdue}},
      {"changes that can't be worked out, online", unseen_online, {cannot_see, kWarning, kOverdue}},
      {"and offline", unseen_offline, {offline, kWarning, kOverdue}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(general_findings(c.facts), c.expected) << c.name;
  }
}

// The same findings made from a real project: damaged set files in the folder, a save record
// that doesn't read, a base version that hasn't arrived.
TEST(ProjectViewFindings, ComeFromTheFolderAndTheSharedFolder) {
  {
    // Each block has its own store, so the damaged files and the moved clock of the first don't
    // reach the second.
    TwoComputerStore store;
    testing::write_file(store.folder() / "A.als", "not a set");
    testing::write_file(store.folder() / "B.als", "not one either");
    // Cut off after its opening brace, so it can't be parsed as JSON.
    const fs::path broken = store.settings().store_root / "Song" / "saves" / "broken.json";
    testing::write_file(broken, "{");
    auto view = project_view(store.settings(), "Song", TwoComputerStore::ana());
    // Damaged sets and an unreadable record don't fail the view; they show up as findings in it.
    ASSERT_TRUE(view.ok()) << view.error();
    // Just written, the record may still be arriving: the view says what a take would.
    EXPECT_THAT(
        view->general,
        ElementsAre(Field(&Check::text, StartsWith("B.als can't be read (")),
                    Field(&Check::text, StartsWith("A.als can't be read (")),
                    Field(&Check::text, "You have changes that aren't saved in Dovrel yet."),
                    Field(&Check::text,
                          "Dovrel can't read one saved version in the shared folder yet, so it "
                          "won't take the set: it may still be syncing, so try again in a bit, "
                          "and report a problem if this stays.")));
    // Unchanged for longer than a sync takes, it is damaged and named.
    const auto changed = std::chrono::nanoseconds(platform::file_stamp(broken)->changed_ns);
    // Time is counted from the file's own change stamp, not from when the test runs: stamp plus 11
    // minutes is past the 10 minutes named in the finding. The cast is needed because the system
    // clock may tick more coarsely than nanoseconds. The lambda refers to changed, which must
    // outlive this clock.
    platform::ScopedClock later([&] {
      return std::chrono::system_clock::time_point(
                 std::chrono::duration_cast<std::chrono::system_clock::duration>(changed)) +
             std::chrono::minutes(11);
    });
    view = project_view(store.settings(), "Song", TwoComputerStore::ana());
    ASSERT_TRUE(view.ok()) << view.error();
    // Only an overdue finding comes after the dropped records, and there is none here, so this one
    // is last.
    EXPECT_THAT(view->general.back().text,
                "1 damaged record(s) in the shared folder were ignored: broken.");
    // The list keeps A before B; the reversed order belongs to the findings alone.
    EXPECT_THAT(view->local->damaged,
                ElementsAre(Field(&std::pair<std::string, std::string>::first, "A.als"),
                            Field(&std::pair<std::string, std::string>::first, "B.als")));
  }
  {
    TwoComputerStore store;
    // An id for which the store has no record, as when a version was named before it arrived.
    store.settings().projects["Song"].base = "20240305T100000000-Ana-PC-0000000f";
    auto view = project_view(store.settings(), "Song", TwoComputerStore::ana());
    ASSERT_TRUE(view.ok()) << view.error();
    // The only finding: with the changes unknown, the view doesn't also claim that something is
    // unsaved.
    EXPECT_THAT(view->general,
                ElementsAre(Check{Level::Block,
                                  "Dovrel can't see what you changed: That version isn't on this "
                                  "computer yet: it may still be syncing, or Dovrel can't reach "
                                  "Dovrel Sync right now. Try again in a bit.",
                                  "If it stays like this, report a problem."}));
    // The local changes are there but empty. An unset value would not compare equal to this.
    EXPECT_EQ(view->local, records::LocalChanges{});
    // The sets shown are those of the newest version instead.
    EXPECT_EQ(view->base, "20240305T100000000-Ana-PC-0000000f");
    EXPECT_EQ(view->ready.size(), 2u);
    EXPECT_EQ(view->set_names.size(), 1u);
  }
}

// The base is read beside the history; the folder is still compared with the base when the
// history holds it, and the sets are those of the newest version when its record doesn't pass.
TEST(ProjectViewFindings, DescribeTheBaseWhenTheHistoryHoldsIt) {
  // The record written under this id is well-formed JSON, so it is turned down for what it says
  // and not for how it parses.
  const std::string damaged = "20240303T100000000-Ana-PC-0000000c";
  struct Case {
    std::string base;
    bool compared;   // the folder's changes are known
    bool bass_gone;  // the folder lacks a file of the base: the newest version is the base
  };
  // Compared with kStart, the folder lacks no bass.wav. Compared with kBass, which holds
  // Samples/bass.wav, that file counts as removed. With the damaged base nothing is compared, so
  // nothing is added or removed.
  const std::vector<Case> cases{{TwoComputerStore::kStart, true, false},
                                {TwoComputerStore::kBass, true, true},
                                {damaged, false, false}};
  // The damaged record is written in all three runs and only the base changes. The first two runs
  // thus also show that a bad record elsewhere in the history doesn't stop the comparison.
  for (const Case& c : cases) {
    TwoComputerStore store;
    records::Save bad;
    bad.id = damaged;
    bad.branch = "main";
    bad.files = {{"a.wav", std::string(64, 'A'), 1}};
    testing::write_file(store.settings().store_root / "Song" / "saves" / (damaged + ".json"),
                        *records::to_pretty_json(bad));
    store.settings().projects["Song"].base = c.base;
    auto view = project_view(store.settings(), "Song", TwoComputerStore::ana());
    ASSERT_TRUE(view.ok()) << view.error();
    EXPECT_EQ(view->set_names.size(), 1u) << c.base;
    EXPECT_EQ(view->ready.size(), 2u) << c.base;
    // Reading removed and added below needs a value here, even for the base that can't be used.
    ASSERT_TRUE(view->local.has_value()) << c.base;
    const auto& removed = view->local->removed;
    EXPECT_EQ(std::find(removed.begin(), removed.end(), "Samples/bass.wav") != removed.end(),
              c.bass_gone)
        << c.base;
    // Added files serve as the sign that a comparison took place: the folder holds something that
    // neither good base has.
    EXPECT_EQ(!view->local->added.empty(), c.compared) << c.base;
  }
}

// Saving refuses while an unfinished write's put-aside files lie in the folder; the view says so
// before the musician presses Save. An empty staging folder blocks nothing and goes unmentioned.
TEST(ProjectViewFindings, SayThatFilesPutAsideByAnUnfinishedWriteBlockSaving) {
  for (bool holds_files : {true, false}) {
    SCOPED_TRACE(holds_files);
    TwoComputerStore store;
    const fs::path outgoing = store.folder() / ".dovrel-outgoing";
    // Made in both runs, so what decides is whether the folder holds a file, not whether it
    // exists.
    fs::create_directories(outgoing);
    if (holds_files) testing::write_file(outgoing / "0", "the only copy of a take");
    auto view = project_view(store.settings(), "Song", TwoComputerStore::ana());
    ASSERT_TRUE(view.ok()) << view.error();
    const Check blocked{Level::Block,
                        outgoing.string() +
                            " holds files put aside by an earlier write of a version that didn't "
                            "finish. Move back anything you still need and delete that folder, "
                            "then try again; nothing in your project was changed.",
                        "Until then Dovrel can't save, take the set or go to a version."};
    // Checks both directions: with a file inside, the finding must come first; with the folder
    // empty, it must not be in front. The empty() test comes first because front() on an empty
    // list is undefined.
    EXPECT_EQ(!view->general.empty() && view->general.front() == blocked, holds_files);
    // Looking at the project must not touch what was put aside, since it may be the only copy. In
    // the run without a file, the read is expected to give an empty string.
    EXPECT_EQ(testing::read_file(outgoing / "0"), holds_files ? "the only copy of a take" : "");
  }
}

TEST(ProjectViewFindings, NameTheFilesTheScanLeavesOut) {
  TwoComputerStore store;
  testing::write_file(store.folder() / "Samples" / "kick:2.wav", "kick");
  auto view = project_view(store.settings(), "Song", TwoComputerStore::ana());
  ASSERT_TRUE(view.ok()) << view.error();
  // The path is relative to the project folder, and the reason beside it is the one repeated in
  // brackets in the finding below.
  EXPECT_EQ(view->local->left_out, (std::vector<std::pair<std::string, std::string>>{
                                       {"Samples/kick:2.wav", "a \":\" in its name"}}));
  EXPECT_THAT(view->general,
              ElementsAre(Field(&Check::text, "You have changes that aren't saved in Dovrel yet."),
                          Field(&Check::text,
                                "1 file(s) stay out of your saves because of their names, so "
                                "nobody else gets them: Samples/kick:2.wav (a \":\" in its "
                                "name).")));
}

TEST(ProjectViewFindings, AFailedPublishEndsTheViewBeforeAnythingIsRead) {
  TwoComputerStore store;
  // The machines folder can't be made: a file stands where it would go.
  fs::remove_all(store.settings().store_root / "Song" / "machines");
  // The folder has to be removed first, as a file can't be written where a directory stands.
  testing::write_file(store.settings().store_root / "Song" / "machines", "");
  records::Machine me = TwoComputerStore::ana();
  me.live = {"12.2"};  // a changed record, so it has to be written
  auto view = project_view(store.settings(), "Song", me);
  // Here a failed write of the machine record fails the whole view, while publish_machine lets its
  // caller carry on.
  EXPECT_FALSE(view.ok());
  // The missing journal shows how early the view stopped: it gave up before the step that would
  // have created this folder.
  EXPECT_FALSE(fs::exists(store.temp() / "Config" / "journal"));
}

}  // namespace
}  // namespace dovrel::views
