// The project view for a page that holds an earlier answer: only what differs from that one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "records/json.h"
#include "views/views.h"

namespace dovrel::views {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Rows differ only in id and message, so a test that changes one field knows that nothing else
// sets two rows apart.
records::SaveView row(const std::string& id, const std::string& message) {
  records::SaveView r;
  r.id = id;
  r.branch = "main";
  r.message = message;
  r.changes = {"~ track Bass: volume"};
  return r;
}

// Builds an equal view at each call, newest save first. Tests change one copy and compare it with
// the answer given for another, so equality rests on content and not on the object.
records::ProjectView a_view() {
  records::ProjectView v;
  v.name = "Song";
  v.branch = "main";
  v.timeline = {row("0003", "three"), row("0002", "two"), row("0001", "one")};
  return v;
}

std::vector<std::string> ids_of(const std::vector<records::SaveView>& rows) {
  std::vector<std::string> ids;
  for (const auto& r : rows) ids.push_back(r.id);
  return ids;
}

TEST(AnswerSince, TellsOnlyWhatChangedSinceTheAnswerThePageHolds) {
  // An empty tag means the page holds nothing yet. The tag that comes back is all the later calls
  // pass on, so answer_since itself has to know which view it stood for.
  const records::ProjectChanges first = answer_since(a_view(), "");
  ASSERT_TRUE(first.view.has_value());
  EXPECT_EQ(*first.view, a_view());

  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table can't capture anything.
    void (*change)(records::ProjectView&);
    std::vector<std::string> keys;  // of `changed`
    std::vector<std::string> rows;
    std::vector<std::string> gone;
  };
  const Case cases[] = {
      {"nothing", [](records::ProjectView&) {}, {}, {}, {}},
      {"a key", [](records::ProjectView& v) { v.branch = "ideas"; }, {"branch"}, {}, {}},
      {"a new save",
       [](records::ProjectView& v) { v.timeline.insert(v.timeline.begin(), row("0004", "four")); },
       {},
       {"0004"},
       {}},
      {"a row changed in place",
       [](records::ProjectView& v) { v.timeline[1].audio = 2; },
       {},
       {"0002"},
       {}},
      {"a row gone", [](records::ProjectView& v) { v.timeline.pop_back(); }, {}, {}, {"0001"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    records::ProjectView now = a_view();
    c.change(now);
    const records::ProjectChanges answer = answer_since(now, first.tag);
    EXPECT_FALSE(answer.view.has_value());
    EXPECT_EQ(answer.since, first.tag);
    EXPECT_EQ(answer.unchanged, c.keys.empty() && c.rows.empty() && c.gone.empty());
    // The tag follows the content: an untouched view gets the same tag again, and each change in
    // the table gives another one.
    EXPECT_EQ(answer.unchanged, answer.tag == first.tag);
    std::vector<std::string> keys;
    for (const auto& [key, value] : answer.changed) keys.push_back(key);
    // The timeline isn't reported as a changed key. With save 0004 added, keys stay empty and the
    // save comes in rows; with 0001 removed, only its id comes, in gone.
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(ids_of(answer.rows), c.rows);
    EXPECT_EQ(answer.gone, c.gone);
  }
}

TEST(AnswerSince, ChangedKeysCarryTheirValuesAndAnUnknownAnswerGetsTheWholeView) {
  const records::ProjectChanges first = answer_since(a_view(), "");
  records::ProjectView now = a_view();
  now.local = records::LocalChanges{};
  now.local->modified = {"Song.als"};
  now.local->set_changes = {"~ track Bass: volume"};
  const records::ProjectChanges answer = answer_since(now, first.tag);
  // Stops the test here if the key is missing, since at() below would throw.
  ASSERT_EQ(answer.changed.count("local"), 1u);
  EXPECT_EQ(answer.changed.at("local"), *records::to_json_value(*now.local));
  // An unchanged view answers small: no view, no keys, no rows.
  EXPECT_EQ(*records::to_compact_json(answer_since(now, answer.tag)),
            R"({"tag":")" + answer.tag + R"(","since":")" + answer.tag + R"(","unchanged":true})");

  for (const char* have : {"", "not an answer given here"}) {
    const records::ProjectChanges whole = answer_since(now, have);
    ASSERT_TRUE(whole.view.has_value()) << have;
    EXPECT_EQ(*whole.view, now);
    // No since tells the page there is nothing to merge into: the view replaces what it holds.
    EXPECT_FALSE(whole.since.has_value());
    EXPECT_THAT(whole.rows, IsEmpty());
  }
  // Asking for answers leaves the view's own rows and their order alone.
  EXPECT_THAT(ids_of(now.timeline), ElementsAre("0003", "0002", "0001"));
}

}  // namespace
}  // namespace dovrel::views
