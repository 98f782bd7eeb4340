// The records behind suggestions in an exchange place: which roles are in force, how every
// installation's answers combine, and when this computer's line counts as a suggestion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/backend.h"
#include "backend/record_access.h"
#include "lines/lines.h"
#include "store/store.h"
#include "support/files.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace dovrel::lines {
namespace {

namespace fs = std::filesystem;
using dovrel::testing::write_file;

// Fills only the fields a test sets apart. The user is derived from the machine ("Ana PC" gives
// "Ana PC user"), so it never equals a name used in a roles list, and leaving out the parent makes
// the save a candidate for the first version.
records::Save made(const std::string& id, const std::string& branch, const std::string& install,
                   const std::string& machine, std::optional<std::string> parent = std::nullopt) {
  records::Save s;
  s.id = id;
  s.branch = branch;
  s.user = machine + " user";
  s.install = install;
  s.machine = machine;
  s.parent = std::move(parent);
  return s;
}

// The tests use `wait` as a tag: it comes back as `wait_days`, so a 4 or a 5 tells which of
// several stored records was put in force.
records::Roles roles_by(const std::string& install, const std::string& machine,
                        const std::string& time, std::uint32_t wait) {
  return records::Roles{true, {}, wait, "someone", install, machine, time};
}

class RolesAndAnswers : public ::testing::Test {
 protected:
  // Members are built in this order, and both the config folder in `env_` and the store in
  // `place_` take their paths from `dir_`, so it has to stay first. It is then also destroyed
  // last, after everything that points into it.
  dovrel::testing::TempDir dir_{"suggestion-records"};
  dovrel::testing::ScopedEnv env_{{{"DOVREL_CONFIG_DIR", (dir_ / "config").string()}}};
  backend::FolderBackend place_{dir_ / "store", "Song"};

  // `name` is the name the record is stored under and is independent of the install inside
  // `roles`; tests let the two differ on purpose. A failed ASSERT here ends only this helper, so
  // the calling test goes on.
  void put_roles(const std::string& name, const records::Roles& roles) {
    ASSERT_TRUE(backend::put_record(place_, "roles", name, roles));
  }
  // Takes the JSON as text, so a test can store a record with a missing field or a value out of
  // range, which a filled-in struct could not express.
  void put_raw(const std::string& kind, const std::string& name, const std::string& json) {
    ASSERT_TRUE(place_.write_record(kind, name, json));
  }
};

// "01" is the oldest id but has a parent, and "03" becomes a merge below, which leaves the two
// saves with id "02".
TEST_F(RolesAndAnswers, TheFirstVersionIsTheOldestSaveWithoutParentOrMerge) {
  std::vector<records::Save> saves = {made("03", "main", "ib", "B"),
                                      made("01", "L", "ia", "A", "03"),
                                      made("02", "main", "ic", "C"), made("02", "main", "id", "D")};
  // Needed for the nullptr check below: without the merge, "03" has no parent and would itself be
  // the first version of that pair.
  saves[0].merge = records::Merge{"02", {}, {}};
  EXPECT_EQ(first_version(saves)->install, "ic");  // the first of two equal ids
  EXPECT_EQ(first_version({saves[0], saves[1]}), nullptr);
  EXPECT_EQ(first_version({}), nullptr);
}

// The sharer is the installation that made the first version, here "ia". Records from others,
// unreadable records and a missing first version all end in the default roles.
TEST_F(RolesAndAnswers, OnlyTheSharersNewestRolesRecordIsInForce) {
  const std::vector<records::Save> saves = {made("01", "main", "ia", "Ana PC")};
  EXPECT_EQ(load_roles(place_, saves), records::Roles{});
  put_roles("ib", roles_by("ib", "Ana PC", "2026-01-03T00:00:00+00:00", 9));  // other install
  // Readable at first and dated newest of all, so it would win with a wait of 9. The raw write
  // under the same name replaces it with a negative wait, and the record then counts as absent.
  put_roles("junk", roles_by("ia", "Ana PC", "2026-01-09T00:00:00+00:00", 9));
  put_raw("roles", "junk", "{\"wait_days\": -1}");
  EXPECT_EQ(load_roles(place_, saves), records::Roles{});
  // Without saves there is no first version, hence no sharer whose roles could apply.
  EXPECT_EQ(load_roles(place_, {}), records::Roles{});

  // Both records come from install "ia", so the differing machine name "Old name" does not matter
  // and the later time decides: 2 January with 4 days beats 1 January with 5.
  put_roles("ia", roles_by("ia", "Ana PC", "2026-01-02T00:00:00+00:00", 4));
  put_roles("ia-old", roles_by("ia", "Old name", "2026-01-01T00:00:00+00:00", 5));
  EXPECT_EQ(load_roles(place_, saves).wait_days, 4u);
  // Equal times: the record read later is in force.
  put_roles("ia-old", roles_by("ia", "Old name", "2026-01-02T00:00:00+00:00", 5));
  // The tie depends on the order in which the place lists its records, which the test does not
  // assume; it looks the order up and derives the expected wait from it.
  const std::vector<std::string> order = place_.record_names("roles");
  const bool old_later =
      std::find(order.begin(), order.end(), "ia-old") > std::find(order.begin(), order.end(), "ia");
  EXPECT_EQ(load_roles(place_, saves).wait_days, old_later ? 5u : 4u);
}

TEST_F(RolesAndAnswers, TheSharerIsRecognisedByInstallIdElseByMachineName) {
  struct Case {
    std::string settings_install, settings_machine, save_install, save_machine;
    bool sharer;
  };
  // An install id missing on either side is enough to fall back to machine names. In the second
  // row both ids are present and differ, so the equal machine names don't help.
  const std::vector<Case> cases = {
      {"ia", "Ana PC", "ia", "Other name", true},  // install ids decide when both have one
      {"ia", "Ana PC", "ib", "Ana PC", false},
      {"", "Ana PC", "ib", "Ana PC", true},  // else machine names
      {"ia", "Ana PC", "", "Ana PC", true},
      {"", "Ana PC", "", "Ben PC", false},
  };
  for (const Case& c : cases) {
    records::Settings s;
    s.install = c.settings_install;
    s.machine = c.settings_machine;
    EXPECT_EQ(is_sharer(s, made("01", "main", c.save_install, c.save_machine)), c.sharer)
        << c.settings_install << "/" << c.save_install << "/" << c.save_machine;
  }
}

// Suggested ids from all readable records are united, so "s1" from two records appears once.
// Answers are picked for each key on its own: for "h1" Ben's of 3 January replaces Ana's of 2
// January.
TEST_F(RolesAndAnswers, AnswersCombineByTimeAndBadRecordsCountAsAbsent) {
  put_raw("suggest", "ia",
          R"({"user":"Ana","suggested":["s1"],"answers":{)"
          R"("h1":{"user":"Ana","taken":false,"time":"2026-01-02T00:00:00+00:00"},)"
          R"("h2":{"user":"Ana","taken":false,"note":"a","time":"2026-01-05T00:00:00+00:00"}}})");
  // The record has no "user" and its "h2" answer no "note", yet it is still read; the missing note
  // comes back as an empty string.
  put_raw("suggest", "ib",
          R"({"suggested":["s1","s2"],"answers":{)"
          R"("h1":{"user":"Ben","taken":true,"note":"b","time":"2026-01-03T00:00:00+00:00"},)"
          R"("h2":{"user":"Ben","taken":true,"time":"2026-01-05T00:00:00+00:00"}}})");
  // One answer without a time makes the whole record unreadable.
  put_raw("suggest", "ic", R"({"suggested":["s3"],"answers":{"h1":{"user":"Cleo","taken":true}}})");
  const AllMine all = load_all_mine(place_);
  EXPECT_EQ(all.suggested, (std::set<std::string>{"s1", "s2"}));
  EXPECT_EQ(all.answers.at("h1").user, "Ben");
  EXPECT_EQ(all.answers.at("h1").note, "b");
  // Equal times: the first record read stays.
  const std::vector<std::string> order = place_.record_names("suggest");
  // As both "h2" answers carry the same time, the expected one follows from the listing order of
  // the place.
  const bool ana_first =
      std::find(order.begin(), order.end(), "ia") < std::find(order.begin(), order.end(), "ib");
  EXPECT_EQ(all.answers.at("h2").user, ana_first ? "Ana" : "Ben");
  EXPECT_EQ(all.answers.at("h2").note, ana_first ? "a" : "");

  // Cleo's own record is the unreadable one, so she gets an empty `Mine` instead of an error, just
  // as "s3" is absent from the united set.
  records::Settings cleo;
  cleo.install = "ic";
  EXPECT_EQ(load_mine(place_, cleo), records::Mine{});
}

// No install id is set, so the record name has to come from the machine name, which is not used as
// it stands.
TEST_F(RolesAndAnswers, MineIsWrittenUnderTheInstallIdOrTheMachinesSlug) {
  records::Settings s;
  s.user = "Ana";
  s.machine = "Ana's PC";
  records::Mine mine;
  // Writing puts the user from the settings in place of this one, so a record can't be stored
  // under another person's name.
  mine.user = "someone else";
  // The duplicate survives writing and reading; only the union in `load_all_mine` removes repeats.
  mine.suggested = {"s1", "s1"};
  ASSERT_TRUE(write_mine(place_, s, mine));
  const std::vector<std::string> names = place_.record_names("suggest");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], store::installation_record_name(s));
  EXPECT_NE(names[0], "Ana's PC");
  records::Mine back = load_mine(place_, s);
  EXPECT_EQ(back.user, "Ana");
  EXPECT_EQ(back.suggested, (std::vector<std::string>{"s1", "s1"}));
  // Pins the exact text: field order, two-space indent, an empty object for no answers and no
  // newline at the end.
  EXPECT_EQ(*place_.read_record("suggest", names[0]),
            "{\n  \"user\": \"Ana\",\n  \"suggested\": [\n    \"s1\",\n    \"s1\"\n  ],\n"
            "  \"answers\": {}\n}");
}

// When this computer's work on its line waits as a suggestion.
TEST_F(RolesAndAnswers, IsSuggestingFollowsTheRolesAndTheMarkedSaves) {
  records::Settings ben;
  ben.user = "Ben";
  ben.machine = "Ben PC";
  ben.install = "ib";
  ben.store_root = dir_ / "store";
  ben.projects["Song"] = {dir_ / "Ben", std::nullopt, "Ben's line", true, false, {}};
  // Without parent or merge this is the first version, which makes "ia" the sharer whose roles
  // record counts in every step below.
  records::Save first = made("20260101T000000001-a-00000001", "main", "ia", "Ana PC");
  // On Ben's line and in no merge yet, so this is the work that can wait as a suggestion.
  records::Save mine =
      made("20260101T000000002-b-00000002", "Ben's line", "ib", "Ben PC", first.id);
  for (const auto* s : {&first, &mine}) ASSERT_TRUE(store::put_save(place_, s->id, *s));
  auto suggesting = [&](const records::Settings& s) { return is_suggesting(s, "Song"); };

  EXPECT_FALSE(suggesting(ben));  // default roles, nothing marked
  // Each `put_roles` below reuses the name "ia" and so replaces the record before it. Here the
  // flag is off and Ben is suggesting because the list names him.
  put_roles("ia", {false, {"Cleo", "Ben"}, 3, "Ana", "ia", "Ana PC", "2026-01-01T00:00:00+00:00"});
  EXPECT_TRUE(suggesting(ben));
  put_roles("ia", {false, {"ben"}, 3, "Ana", "ia", "Ana PC", "2026-01-02T00:00:00+00:00"});
  EXPECT_FALSE(suggesting(ben));  // names match exactly
  // With the flag on, an empty list still makes Ben's work a suggestion.
  put_roles("ia", {true, {}, 3, "Ana", "ia", "Ana PC", "2026-01-03T00:00:00+00:00"});
  EXPECT_TRUE(suggesting(ben));
  records::Settings on_main = ben;
  on_main.projects["Song"].branch = "main";
  // The same roles are in force, but work directly on main is never a suggestion.
  EXPECT_FALSE(suggesting(on_main));
  records::Settings elsewhere = ben;
  elsewhere.projects.clear();
  EXPECT_FALSE(suggesting(elsewhere));

  // Nobody by role: a waiting save marked as a suggestion, from any installation, decides.
  put_roles("ia", {false, {}, 3, "Ana", "ia", "Ana PC", "2026-01-04T00:00:00+00:00"});
  // Only the install differs from Ben's, so the mark is stored in a record of its own, apart from
  // any of his.
  records::Settings cleo = ben;
  cleo.install = "ic";
  ASSERT_TRUE(write_mine(place_, cleo, records::Mine{"", {mine.id}, {}}));
  EXPECT_TRUE(suggesting(ben));
  records::Save taken = made("20260101T000000003-a-00000003", "main", "ia", "Ana PC", first.id);
  // A merge on main that names Ben's save means it no longer waits, so Cleo's mark, though still
  // stored, stops counting.
  taken.merge = records::Merge{mine.id, {}, {}};
  ASSERT_TRUE(store::put_save(place_, taken.id, taken));
  EXPECT_FALSE(suggesting(ben));
}

}  // namespace
}  // namespace dovrel::lines
