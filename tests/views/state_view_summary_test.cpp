// One project's row of the home list and its recent activity.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ids/ids.h"
#include "records/json.h"
#include "views/project_view_fixture.h"
#include "views/state_view.h"

namespace dovrel::views {
namespace {

using dovrel::testing::fake_hash;
using dovrel::testing::TwoComputerStore;
using ::testing::ElementsAre;
using ::testing::Field;
namespace fs = std::filesystem;

// The machine's name is built from s.user, since the parameter was moved from just above: "Ana"
// saves on "Ana's computer".
records::Save save(std::string id, std::string user, std::string time, std::string message) {
  records::Save s;
  s.id = std::move(id);
  s.branch = "main";
  s.user = std::move(user);
  s.machine = s.user + "'s computer";
  s.time = std::move(time);
  s.message = std::move(message);
  return s;
}

// A safety copy is the one save left. It adds nothing to the versions, the size or the people, so
// Cleo isn't among them, yet it still stands as the last save.
TEST(ProjectSummary, SafetyCopiesCountForTheLastSaveOnly) {
  TwoComputerStore store;
  store.settings().projects.clear();  // Song isn't on this computer
  fs::remove_all(store.settings().store_root / "Song" / "saves");
  records::Save safety = save("20240310T100000000-C-00000001", "Cleo", "2024-03-10T10:00:00Z",
                              "Safety copy of discarded changes");
  safety.safety = true;
  safety.files = {{"Song.rpp", fake_hash('1'), 10}};
  store.put(safety);

  records::ProjectSummary row = project_summary(store.settings(), "Song");
  EXPECT_EQ(row.versions, 0u);
  EXPECT_EQ(row.size, 0u);
  EXPECT_THAT(row.people, ElementsAre("Ana", "Ben"));  // from the machine records only
  EXPECT_EQ(row.last_save, "Cleo \u00b7 2024-03-10T10:00:00Z");
  EXPECT_EQ(row.daw, "Reaper");  // found from that save's files
  EXPECT_FALSE(row.on_this_computer);
  EXPECT_EQ(row.path, std::nullopt);
  EXPECT_TRUE(row.recent.size() == 1 && row.recent[0].kind == records::ActivityKind::Take);
}

// The size adds up the distinct contents of the newest version that isn't a safety copy. a.wav and
// b.wav share one hash, so the first reading is 100 + 50 = 150.
TEST(ProjectSummary, SizeCountsEachContentOfTheNewestVersionOnce) {
  TwoComputerStore store;
  records::Save copy = save("20240310T100000000-A-00000001", "Ana", "2024-03-10T10:00:00Z",
                            "Two takes that are one");
  copy.files = {{"a.wav", fake_hash('a'), 100},
                {"b.wav", fake_hash('a'), 100},
                {"Song.rpp", fake_hash('c'), 50}};
  store.put(copy);
  records::Save later = copy;
  later.id = "20240311T100000000-A-00000002";
  // Being a safety copy keeps this record's 1000 bytes out of the size and the record itself out
  // of the three versions, although its id is later than the copy's.
  later.safety = true;
  later.files.push_back({"big.wav", fake_hash('e'), 1000});
  store.put(later);
  records::ProjectSummary row = project_summary(store.settings(), "Song");
  EXPECT_EQ(row.size, 150u);
  EXPECT_EQ(row.versions, 3u);
  EXPECT_EQ(row.daw, "Reaper");  // from the project folder

  // The save of the newest record is counted while the history is read.
  records::Save newest = copy;
  // The time is still the one taken over from the first save, so the id is what makes this record
  // newer. c.wav repeats a hash already counted and d.wav adds 7: 100 + 50 + 7 = 157.
  newest.id = "20240312T100000000-A-00000003";
  newest.files.push_back({"c.wav", fake_hash('a'), 100});
  newest.files.push_back({"d.wav", fake_hash('d'), 7});
  store.put(newest);
  EXPECT_EQ(project_summary(store.settings(), "Song").size, 157u);
}

records::NoteView note(std::string user, std::string time,
                       std::vector<records::NoteView> replies = {}) {
  records::NoteView n;
  n.user = std::move(user);
  n.text = "note by " + n.user;
  n.time = std::move(time);
  n.replies = std::move(replies);
  return n;
}

// Entries of different kinds compete for eight places by time: the turn of 16 March, six notes
// from the 15th back to the 10th, then save 4 of the 5th. The merge of the 20th and the safety
// copy of the 21st are later still, but get no place.
TEST(ActivityList, NewestEightOfSavesTakenSuggestionsNotesAndTurns) {
  records::Settings settings;
  settings.machine = "Ana's computer";
  std::vector<records::Save> saves;
  for (int i = 0; i < 5; ++i) {
    saves.push_back(save("s" + std::to_string(i), i % 2 ? "Ben" : "Ana",
                         "2024-03-0" + std::to_string(i + 1) + "T12:00:00+00:00",
                         "save " + std::to_string(i)));
  }
  // This save and the next both carry a merge record, yet just the second one is listed, so being
  // a merge doesn't settle the matter by itself.
  records::Save brought = save("s5", "Ana", "2024-03-20T12:00:00+00:00",
                               "Brought in what's new from the shared version");
  brought.merge = records::Merge{"s4", {}, {}};
  records::Save took =
      save("s6", "Ana", "2024-03-01T13:00:00+00:00", "Took in Ben's suggestion: \u201cdrums\u201d");
  took.merge = records::Merge{"s3", {}, {}};
  records::Save safety = save("s7", "Ana", "2024-03-21T12:00:00+00:00", "Safety copy");
  safety.safety = true;
  // The taken suggestion stands near the end here but belongs right after save 0 in time, so the
  // list can't simply keep the order it is given.
  saves.insert(saves.end(), {brought, took, safety});

  // Eleven notes in four threads, the replies nested.
  std::vector<records::NoteView> notes{
      note("Ben", "2024-03-10T00:00:00Z", {note("Ana", "2024-03-11T00:00:00Z")}),
      note("Ben", "2024-03-12T00:00:00Z"),
      note("Ana", "2024-03-13T00:00:00Z",
           {note("Ben", "2024-03-14T00:00:00Z"), note("Ana", "2024-03-15T00:00:00Z")}),
      note("Ben", "2024-02-01T00:00:00Z",
           {note("Ben", "2024-02-02T00:00:00Z"), note("Ben", "2024-02-03T00:00:00Z"),
            note("Ana", "garbled"), note("Ana", "2024-02-04T00:00:00Z")}),
  };
  records::Turn take{"Ben's computer", "Ben", true, "2024-03-16T00:00:00+00:00", ""};

  auto recent = activity_list(settings, saves, notes, take, std::nullopt);
  using A = records::ActivityMessage;
  EXPECT_THAT(
      recent,
      ElementsAre(Field(&A::time, "2024-03-16T00:00:00+00:00"),
                  Field(&A::time, "2024-03-15T00:00:00Z"), Field(&A::time, "2024-03-14T00:00:00Z"),
                  Field(&A::time, "2024-03-13T00:00:00Z"), Field(&A::time, "2024-03-12T00:00:00Z"),
                  Field(&A::time, "2024-03-11T00:00:00Z"), Field(&A::time, "2024-03-10T00:00:00Z"),
                  Field(&A::time, "2024-03-05T12:00:00+00:00")));
  EXPECT_EQ(recent[0].kind, records::ActivityKind::Take);
  EXPECT_FALSE(recent[0].mine);
  EXPECT_EQ(recent[1].kind, records::ActivityKind::Note);

  // Fewer of them: the merge that only brought the shared version in isn't news, a suggestion
  // taken in is, and only six saves are looked at.
  auto few = activity_list(settings, saves, {}, std::nullopt, take);
  // The suggestion taken at 13:00 on 1 March comes before save 0, made at 12:00 that day.
  EXPECT_THAT(
      few,
      ElementsAre(Field(&A::kind, records::ActivityKind::Handback), Field(&A::text, "save 4"),
                  Field(&A::text, "save 3"), Field(&A::text, "save 2"), Field(&A::text, "save 1"),
                  Field(&A::kind, records::ActivityKind::Taken), Field(&A::text, "save 0")));
  // Entry 2 is save 3 from Ben's computer and entry 3 is save 2 from Ana's. The settings above
  // name a machine and no user, so the machine decides what is mine.
  EXPECT_TRUE(few[2].mine == false && few[3].mine == true);
}

// The holder is matched to a turn step by user name, which gives Ben his own 5 days. Cleo has no
// turn, so the first turn's 3 apply; the start step ahead of it is passed over.
TEST(AgreedTurnDays, TheHoldersOwnTurnElseTheFirst) {
  records::WorkflowView workflow;
  workflow.agreed = true;
  records::Step start;
  start.kind = "start";
  records::Step ana = start, ben = start;
  ana.kind = ben.kind = "turn";
  ana.who = "Ana";
  ana.days = 3;
  ben.who = "Ben";
  ben.days = 5;
  workflow.doc = records::Doc{"", {start, ana, ben}};
  auto held_by = [](std::string user) {
    return std::optional(records::Turn{"m", std::move(user), true, "2024-01-01T00:00:00Z", ""});
  };
  EXPECT_EQ(agreed_turn_days(workflow, held_by("Ben")), 5u);
  EXPECT_EQ(agreed_turn_days(workflow, held_by("Cleo")), 3u);
  // Without a holder there are no days to give, and the same goes for a workflow that isn't
  // agreed, even while Ben holds the turn.
  EXPECT_EQ(agreed_turn_days(workflow, std::nullopt), std::nullopt);
  workflow.agreed = false;
  EXPECT_EQ(agreed_turn_days(workflow, held_by("Ben")), std::nullopt);
}

}  // namespace
}  // namespace dovrel::views
