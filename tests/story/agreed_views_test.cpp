// What an agreed workflow changes in the views: Ana and Ben agreed that Ben's turns last two
// days, and Ben has held the set of their Reaper project for a little over two.
#include <gtest/gtest.h>

#include <algorithm>

#include "story/story.h"
#include "views/project_view.h"
#include "views/project_view_fixture.h"
#include "views/state_view.h"

namespace dovrel::story {
namespace {

using dovrel::testing::TwoComputerStore;

records::Doc turns_of(std::uint32_t ben_days) {
  records::Doc doc = workflow_from_template("remix", "Ana", "Ben");
  doc.steps[3].days = ben_days;
  return doc;
}

void both_agree(TwoComputerStore& store, const records::Doc& doc) {
  records::Settings ben = store.settings();
  ben.user = "Ben";
  ben.machine = "Ben Laptop";
  ben.install = "ib";
  ASSERT_TRUE(agree_to_workflow(store.settings(), "Song", doc));
  ASSERT_TRUE(agree_to_workflow(ben, "Song", doc));
}

bool has_overdue_notice(TwoComputerStore& store) {
  auto view = views::project_view(store.settings(), "Song", TwoComputerStore::ana());
  EXPECT_TRUE(view) << view.error();
  if (!view) return false;
  return std::any_of(view->general.begin(), view->general.end(), [](const records::Check& c) {
    return c.text == "Ben has had the set for 2 days; you agreed on 2.";
  });
}

TEST(AgreedViews, TheProjectViewWarnsOfAnOverdueTurnAndTheHomeRowCountsTurns) {
  TwoComputerStore store;  // Ben took the set 51 hours before the clock's now
  both_agree(store, turns_of(2));
  EXPECT_TRUE(has_overdue_notice(store));
  records::ProjectSummary row = views::project_summary(store.settings(), "Song");
  EXPECT_EQ(row.turn_days, 2u);
  // Reaper can't copy tracks between sets, so an agreed workflow goes by turns.
  EXPECT_TRUE(row.turns);
}

TEST(AgreedViews, NoNoticeWithinTheAgreedDaysOrBeforeEveryoneAgreed) {
  TwoComputerStore store;
  both_agree(store, turns_of(3));
  EXPECT_FALSE(has_overdue_notice(store));
  // Ana proposes two days again; until Ben agrees, nothing is overdue.
  ASSERT_TRUE(agree_to_workflow(store.settings(), "Song", turns_of(2)));
  EXPECT_FALSE(has_overdue_notice(store));
  EXPECT_FALSE(views::project_summary(store.settings(), "Song").turns);
}

}  // namespace
}  // namespace dovrel::story
