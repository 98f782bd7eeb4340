// The suggestions view's rules over histories written straight into an exchange place: which
// lines are suggestions, who may take them in and when, what blocks a take-in, and the order.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "backend/record_access.h"
#include "ids/ids.h"
#include "lines/lines.h"
#include "platform/platform.h"
#include "store/store.h"
#include "suggest/suggest.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace dovrel::suggest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Ages in the tests are subtracted from this instant, and the fixture's clock returns it too. That
// makes a limit such as 72 hours exact to the minute, however long the tests take.
const auto kNow = std::chrono::system_clock::time_point(std::chrono::seconds(1767225600));

// One person at one installation.
struct Person {
  // User names and install ids are separate on purpose: the same name can occur at two
  // installations, and the rules about the sharer tell them apart by install id.
  std::string user;
  std::string machine;
  std::string install;
};
const Person kAna{"Ana", "Ana PC", "ia"};  // made the first version
const Person kBen{"Ben", "Ben Laptop", "ib"};
const Person kCleo{"Cleo", "Cleo Mac", "ic"};

// The helpers write saves, roles, marks and turns as records into a folder, without going through
// the calls that normally make them. Tests can so choose times and combinations freely, and then
// read the outcome through `view`.
class SuggestView : public ::testing::Test {
 protected:
  // Must be declared before `env_`, whose initializer uses its path. Members are destroyed in
  // reverse, so the environment override ends before the folder object does.
  dovrel::testing::TempDir dir_{"suggest-view"};
  dovrel::testing::ScopedEnv env_{{{"DOVREL_CONFIG_DIR", (dir_ / "config").string()}}};
  platform::ScopedClock clock_{[] { return kNow; }};
  // Each case works on a project of its own; ids of their own too, so that previews kept from
  // other tests never answer for these saves.
  std::string project_ = "Song";
  std::string tag_ = ids::new_id().substr(0, 8);

  // Opens the place anew on each call with the current `project_`, so assigning `project_` moves
  // the helpers that use it to another project.
  backend::FolderBackend place() { return backend::FolderBackend(dir_ / "store", project_); }

  // Without a branch the project isn't in the settings, which is how a computer looks where it
  // hasn't been set up. With one, the person has a folder and works on that line.
  records::Settings settings_of(const Person& p, std::optional<std::string> branch = {}) {
    records::Settings s;
    s.user = p.user;
    s.machine = p.machine;
    s.install = p.install;
    s.store_root = dir_ / "store";
    if (branch) s.projects[project_] = {dir_ / p.user, std::nullopt, *branch, true, false, {}};
    return s;
  }

  // Writes a save record alone, with no set or sample files behind it. The parent isn't checked,
  // so the caller must pass an id that an earlier call returned, or nothing for a first version.
  std::string put(const Person& p, const std::string& branch, std::optional<std::string> parent,
                  std::chrono::system_clock::time_point at, const std::string& message,
                  bool safety = false, std::optional<records::Merge> merge = std::nullopt) {
    // Static, so the count runs on across tests and no id repeats within one run.
    static int counter = 0;
    records::Save s;
    // Starting at 101 keeps the number three digits wide for the first 899 saves, so ids sort in
    // the order they were made. They don't follow `at`, which sets the save's time alone.
    s.id = "20260101T000000" + std::to_string(100 + ++counter) + "-" + tag_;
    s.parent = std::move(parent);
    s.branch = branch;
    s.user = p.user;
    s.machine = p.machine;
    s.install = p.install;
    s.time = store::utc_time_text(at);
    s.message = message;
    s.safety = safety;
    s.merge = std::move(merge);
    auto backend = place();
    // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
    // function that returns one.
    EXPECT_TRUE(store::put_save(backend, s.id, s));
    return s.id;
  }

  // The record goes under the install id of `by`, so a second call by the same person writes to
  // the same record name. The tests that set roles twice rely on the later one counting.
  void set_roles(bool everyone, std::vector<std::string> suggest, std::uint32_t wait = 3,
                 const Person& by = kAna) {
    records::Roles roles{everyone,
                         std::move(suggest),
                         wait,
                         by.user,
                         by.install,
                         by.machine,
                         store::utc_time_text(kNow - 700h)};
    auto backend = place();
    EXPECT_TRUE(backend::put_record(backend, "roles", by.install, roles));
  }

  // Loads the person's record, adds to it and writes it back whole. Starting from an empty record
  // would drop the marks and answers already there.
  void mark(const Person& p, const std::string& id) {
    records::Settings s = settings_of(p);
    auto backend = place();
    records::Mine mine = lines::load_mine(backend, s);
    mine.suggested.push_back(id);
    EXPECT_TRUE(lines::write_mine(backend, s, mine));
  }

  // Answers are kept by the id of the line's head, so a second answer to the same head replaces
  // the first, and a new save on the line has none. The empty text is the note.
  void answer(const Person& p, const std::string& head, bool taken, const std::string& time) {
    records::Settings s = settings_of(p);
    auto backend = place();
    records::Mine mine = lines::load_mine(backend, s);
    mine.answers[head] = {p.user, taken, "", time};
    EXPECT_TRUE(lines::write_mine(backend, s, mine));
  }

  // Takes the turn in this person's name, which makes them the holder of the set for the current
  // project.
  void hold(const Person& p) {
    auto backend = place();
    EXPECT_TRUE(store::write_turn(settings_of(p), backend, true));
  }

  records::View view(const records::Settings& s) { return suggest_view(s, project_); }
};

// One case of who looks at Ben's waiting work and what the view lets them do.
struct Case {
  // Each row sets up roles, mark, age, viewer, holder and answer, followed by what the view should
  // say. Some combinations differ in a single field so that the deciding rule stands out.
  const char* what;
  bool everyone;
  std::vector<std::string> suggest;
  bool marked;               // Ben saved it as a suggestion
  std::chrono::minutes age;  // of the head
  // Compared by address with `&kBen` below, so a row must point at one of the constants; an equal
  // copy of Ben would be treated as someone else.
  const Person* viewer;      // Ben himself sees his own line
  const Person* holder;      // who holds the set, if anyone
  bool answered;             // someone said "not this time"
  bool listed;               // the line is in the view
  bool can_take;
  // Not simply the reason for a refusal: it is also set when the maker may take in their own work
  // after the wait, and empty when someone else may.
  std::optional<std::string> why;
};

TEST(DaysText, OneDayIsNotDays) {
  // The number 1 takes the singular; the sentences about waiting are worded with the same kind of
  // text.
  EXPECT_EQ(suggest::days_text(1), "1 day");
  EXPECT_EQ(suggest::days_text(3), "3 days");
}

// The rows also fix which reason wins. A holder other than the viewer comes first, whatever else
// applies. Suggesters can't take in others' work. Own work needs everyone to be suggesting, the
// maker not to be listed by name, no answer, and the wait to be over.
TEST_F(SuggestView, WhoMayTakeInWhatAndWhen) {
  const std::string wait3 =
      "Someone else takes it in. If nobody answers in 3 days, you may take it in yourself.";
  const std::string waited3 = "Nobody answered in 3 days, so you may take it in yourself.";
  const std::string others = "Someone else takes it in.";
  const std::string answered = "Someone answered it: change it and save again to ask once more.";
  // The wait is 3 days, so 72 hours from the head's time: at 71 h 59 min the maker still waits, at
  // 72 h exactly they may take it in. An age of -5 h puts the save in the future and counts as not
  // waited at all.
  const std::vector<Case> cases = {
      {"default roles: an ordinary line goes in by itself",
       false,
       {},
       false,
       1h,
       &kAna,
       nullptr,
       false,
       false,
       false,
       std::nullopt},
      {"default roles: a marked line is someone else's to take",
       false,
       {},
       true,
       1h,
       &kAna,
       nullptr,
       false,
       true,
       true,
       std::nullopt},
      {"named suggester: listed without a mark",
       false,
       {"Ben"},
       false,
       1h,
       &kAna,
       nullptr,
       false,
       true,
       true,
       std::nullopt},
      {"a suggester never takes in others' work",
       false,
       {"Ana", "Ben"},
       false,
       1h,
       &kAna,
       nullptr,
       false,
       true,
       false,
       "You suggest in this project: someone who merges takes it in."},
      {"own work without everyone: never",
       false,
       {},
       true,
       900h,
       &kBen,
       nullptr,
       false,
       true,
       false,
       others},
      {"own work, everyone, 71 h 59 min",
       true,
       {},
       false,
       71h + 59min,
       &kBen,
       nullptr,
       false,
       true,
       false,
       wait3},
      {"own work, everyone, 72 h",
       true,
       {},
       false,
       72h,
       &kBen,
       nullptr,
       false,
       true,
       true,
       waited3},
      {"own work, everyone, listed too",
       true,
       {"Ben"},
       false,
       900h,
       &kBen,
       nullptr,
       false,
       true,
       false,
       others},
      {"own work answered", true, {}, false, 900h, &kBen, nullptr, true, true, false, answered},
      {"own work saved in the future",
       true,
       {},
       false,
       -5h,
       &kBen,
       nullptr,
       false,
       true,
       false,
       wait3},
      {"everyone: others take at once",
       true,
       {},
       false,
       1h,
       &kCleo,
       nullptr,
       false,
       true,
       true,
       std::nullopt},
      {"an answer doesn't stop someone else",
       true,
       {},
       false,
       1h,
       &kCleo,
       nullptr,
       true,
       true,
       true,
       std::nullopt},
      {"someone else holds the set",
       false,
       {},
       true,
       1h,
       &kAna,
       &kCleo,
       false,
       true,
       false,
       "Cleo has the set: it can go in once they hand back."},
      {"the viewer's own hold doesn't block",
       false,
       {},
       true,
       1h,
       &kAna,
       &kAna,
       false,
       true,
       true,
       std::nullopt},
      {"the holder's sentence comes before everything",
       true,
       {},
       false,
       900h,
       &kBen,
       &kCleo,
       false,
       true,
       false,
       "Cleo has the set: it can go in once they hand back."},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Adds the row's name to failures below, which otherwise would show the same line for every
    // row.
    SCOPED_TRACE(c.what);
    // A fresh project per row, "Case 1", "Case 2" and so on, so roles, answers and turns written
    // for one row can't reach the next.
    project_ = "Case " + std::to_string(++n);
    // Ben looks from his own line; the others haven't set the project up, and the rules must give
    // the same kind of answer to them.
    const std::optional<std::string> line =
        c.viewer == &kBen ? std::optional<std::string>("Ben's line") : std::nullopt;
    records::Settings viewer = settings_of(*c.viewer, line);
    const std::string start = put(kAna, "main", std::nullopt, kNow - 800h, "Start");
    const std::string head = put(kBen, "Ben's line", start, kNow - c.age, "Drums");
    set_roles(c.everyone, c.suggest);
    // Mark and answer both need the head's id, so they come after the saves.
    if (c.marked) mark(kBen, head);
    if (c.answered) answer(kAna, head, false, store::utc_time_text(kNow - 1min));
    if (c.holder) hold(*c.holder);

    records::View v = view(viewer);
    // Stops before the index below when nothing is listed. A line that isn't listed has no entry
    // to check further.
    ASSERT_EQ(v.suggestions.size(), c.listed ? 1u : 0u);
    if (!c.listed) continue;
    const records::SuggestionEntry& e = v.suggestions[0];
    EXPECT_EQ(e.head, head);
    EXPECT_EQ(e.user, "Ben");
    EXPECT_EQ(e.message, "Drums");
    // "Start" is not among the saves: it is already part of the shared version, and a suggestion
    // holds just what the shared version lacks.
    EXPECT_EQ(e.saves, std::vector<std::string>{head});
    EXPECT_EQ(e.mine, c.viewer == &kBen);
    EXPECT_EQ(e.answer.has_value(), c.answered);
    EXPECT_EQ(e.can_take, c.can_take);
    EXPECT_EQ(e.why, c.why);
  }
}

TEST_F(SuggestView, SaysWhoSharedAndWhoSuggests) {
  put(kAna, "main", std::nullopt, kNow - 800h, "Start");
  // With no roles record stored, the view answers with the default roles.
  EXPECT_EQ(view(settings_of(kAna)).roles, records::Roles{});
  set_roles(false, {"Ben"}, 5);
  const records::View ana = view(settings_of(kAna));
  EXPECT_EQ(ana.sharer, "Ana");
  EXPECT_TRUE(ana.can_set_roles);
  EXPECT_FALSE(ana.me_suggests);
  EXPECT_EQ(ana.roles.suggest, std::vector<std::string>{"Ben"});
  // Differs from the helper's default of 3, so this shows the stored number is read.
  EXPECT_EQ(ana.roles.wait_days, 5u);
  const records::View ben = view(settings_of(kBen));
  EXPECT_EQ(ben.sharer, "Ana");
  EXPECT_FALSE(ben.can_set_roles);
  EXPECT_TRUE(ben.me_suggests);
  // Ana at another installation of hers isn't the sharer: install ids decide when both have one.
  EXPECT_FALSE(view(settings_of({"Ana", "Ana PC", "ia-2"})).can_set_roles);
  // Ben's name is gone from the list now, but with everyone suggesting Cleo counts without being
  // named.
  set_roles(true, {});
  EXPECT_TRUE(view(settings_of(kCleo)).me_suggests);
}

// Expected order by the time of the newest real save: Ana at 2 hours, then Ben, Cleo and Eve, all
// at 9 hours and so sorted by name.
TEST_F(SuggestView, ListsWaitingLinesNewestFirstAndNamesInOrderOnEqualTimes) {
  set_roles(true, {});
  const std::string start = put(kAna, "main", std::nullopt, kNow - 800h, "Start");
  const std::string b1 = put(kBen, "Ben's line", start, kNow - 10h, "Bass");
  const std::string b2 = put(kBen, "Ben's line", b1, kNow - 9h, "More bass");
  // A safety copy doesn't count as work. If it did, Ben's line would have a time of 1 hour and
  // move ahead of Ana's.
  put(kBen, "Ben's line", b2, kNow - 1h, "Safety copy", true);
  // A line with nothing but a safety copy has nothing to suggest, so Fay is absent from the
  // expected list.
  put({"Fay", "Fay PC", "if"}, "Fay's line", start, kNow - 1h, "Only a safety copy", true);
  const std::string c1 = put(kCleo, "Cleo's line", start, kNow - 9h, "Keys");
  const std::string a1 = put(kAna, "Ana's line", start, kNow - 2h, "Pads");
  const std::string shared = put(kAna, "main", start, kNow - 1h, "Shared work");
  // Dan's work is all in the shared version: his line leaves the view.
  const std::string d1 = put({"Dan", "Dan PC", "id"}, "Dan's line", start, kNow - 3h, "Vox");
  // The merge names Dan's head, so his save is reachable from the shared version although it isn't
  // in its chain of parents.
  put(kAna, "main", shared, kNow - 30min, "Took in Vox", false, records::Merge{d1, {}, {}});
  const std::string e1 = put({"Eve", "Eve PC", "ie"}, "Eve's line", start, kNow - 9h, "Choir");
  const records::View v = view(settings_of(kAna, std::string("Ana's line")));
  std::vector<std::string> heads;
  for (const auto& e : v.suggestions) heads.push_back(e.line + ": " + e.message);
  EXPECT_EQ(heads, (std::vector<std::string>{"Ana's line: Pads", "Ben's line: More bass",
                                             "Cleo's line: Keys", "Eve's line: Choir"}));
  // Newest first, from the head down to where the line left the shared version, with the safety
  // copy on top left out.
  EXPECT_EQ(v.suggestions[1].saves, (std::vector<std::string>{b2, b1}));
  EXPECT_TRUE(v.suggestions[0].mine);
  EXPECT_EQ(v.suggestions[2].head, c1);
  EXPECT_EQ(v.suggestions[3].head, e1);
  EXPECT_EQ(v.suggestions[0].head, a1);
}

// A bring-in on top of a suggestion waits with it, and the suggestion keeps its maker's words.
TEST_F(SuggestView, ASuggestionIsNamedByItsMakersNewestWordsNotByABringIn) {
  // Ben is named as a suggester, so his line is listed without a mark.
  set_roles(false, {"Ben"});
  const std::string start = put(kAna, "main", std::nullopt, kNow - 800h, "Start");
  const std::string b1 = put(kBen, "Ben's line", start, kNow - 10h, "Sidechain track named");
  const std::string shared = put(kAna, "main", start, kNow - 5h, "Bass Cold");
  // The bring-in merges the shared head into Ben's line. It becomes the line's newest save, with a
  // message that says nothing about his own work.
  const std::string in =
      put(kBen, "Ben's line", b1, kNow - 1h, "Brought in what's new from the shared version", false,
          records::Merge{shared, {}, {}});
  const records::View v = view(settings_of(kAna, std::string("Ana's line")));
  ASSERT_EQ(v.suggestions.size(), 1u);
  EXPECT_EQ(v.suggestions[0].message, "Sidechain track named");
  EXPECT_EQ(v.suggestions[0].head, in);
  // Both of Ben's saves wait together. "Bass Cold" came in through the merge but belongs to the
  // shared version, so it isn't listed.
  EXPECT_EQ(v.suggestions[0].saves, (std::vector<std::string>{in, b1}));
}

// A preview's outcome, failure included, is kept for the pair of line head and shared version.
// Looking again with the same pair gives the kept answer; a new save on either side makes a new
// pair and a new preview.
TEST_F(SuggestView, APreviewThatFailedKeepsItsProblemUntilEitherSideMoves) {
  set_roles(true, {});
  const std::string start = put(kAna, "main", std::nullopt, kNow - 800h, "Start");
  put(kBen, "Ben's line", start, kNow - 1h, "Drums");
  const std::string not_here = "'Song' isn't set up on this computer yet";
  // This first look makes the preview, and it fails because these settings don't have the project.
  ASSERT_EQ(view(settings_of(kAna)).suggestions.size(), 1u);
  EXPECT_EQ(view(settings_of(kAna)).suggestions[0].problem, not_here);
  // Set up now, but the head and the shared version are the same: the problem stays.
  const records::Settings here = settings_of(kAna, std::string("Ana's line"));
  EXPECT_EQ(view(here).suggestions[0].problem, not_here);
  // Moves the shared side while Ben's head stays, which is enough for a new preview.
  put(kAna, "main", start, kNow - 30min, "Shared work");
  const records::SuggestionEntry moved = view(here).suggestions[0];
  EXPECT_EQ(moved.problem, std::nullopt);
  // No parts are expected, since the saves written by `put` have no set content that could differ.
  EXPECT_TRUE(moved.parts.empty());
}

TEST_F(SuggestView, WithoutASharedVersionThereAreNoPartsAndNoProblem) {
  // Nothing is ever saved on "main" here, so there is no shared version to compare Ben's line
  // with.
  set_roles(true, {}, 3, kBen);
  put(kBen, "Ben's line", std::nullopt, kNow - 1h, "First idea");
  // Ana hasn't set the project up, which in the test above led to a problem. Here there is nothing
  // to preview, so that problem must not appear.
  const records::View v = view(settings_of(kAna));
  EXPECT_EQ(v.sharer, "Ben");
  ASSERT_EQ(v.suggestions.size(), 1u);
  EXPECT_TRUE(v.suggestions[0].parts.empty());
  EXPECT_EQ(v.suggestions[0].problem, std::nullopt);
}

}  // namespace
}  // namespace dovrel::suggest
