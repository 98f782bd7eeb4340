// Links that reach the program: which start a sign-in, which wait for the page as the join link,
// and what a second launch's arguments do.
#include <string>
#include <vector>

#include "app/app.h"
#include "gtest/gtest.h"

namespace dovrel::app {
namespace {

// The callbacks from actions() point back at this object, so it must stay alive and in place while
// they can be called.
struct Recorded {
  std::vector<std::string> events;
  std::vector<std::string> sign_ins;
  int focused = 0;

  LinkActions actions() {
    // The callbacks go by position: an event for the page, the window brought forward, a sign-in
    // started.
    return {[this](std::string_view e, std::string_view p) {
              events.push_back(std::string(e) + " " + std::string(p));
            },
            [this] { ++focused; }, [this](std::string link) { sign_ins.push_back(link); }};
  }
};

class DeepLinks : public ::testing::Test {
 protected:
  // Every test starts with nothing pending.
  void SetUp() override { (void)take_join_link(); }
};

TEST_F(DeepLinks, TheFirstAuthLinkSignsInAndTheFirstJoinLinkWaitsForThePage) {
  struct Case {
    std::vector<std::string> urls;
    std::vector<std::string> sign_ins;
    std::optional<std::string> pending;
  };
  const Case cases[] = {
      {{"dovrel://auth?code=1", "dovrel://join/abc"},
       {"dovrel://auth?code=1"},
       "dovrel://join/abc"},
      {{"dovrel://join/first", "dovrel://join/second"}, {}, "dovrel://join/first"},
      {{"dovrel://authorize", "dovrel://auth2"}, {"dovrel://authorize"}, std::nullopt},
      {{"dovrel://join/"}, {}, "dovrel://join/"},
      {{"dovrel://join", "dovrel:join/x", "https://join/x"}, {}, std::nullopt},
      {{"DOVREL://join/Mixed"}, {}, "dovrel://join/Mixed"},
  };
  for (const Case& c : cases) {
    Recorded seen;
    opened_with(c.urls, seen.actions());
    SCOPED_TRACE(c.urls.front());
    EXPECT_EQ(seen.sign_ins, c.sign_ins);
    // Taking the link also empties the slot, so the next case starts with nothing pending.
    EXPECT_EQ(take_join_link(), c.pending);
    // The payload is a bare null: the event says that a link waits, and take_join_link() hands it
    // over.
    EXPECT_EQ(seen.events,
              c.pending ? std::vector<std::string>{"join-link null"} : std::vector<std::string>{});
    EXPECT_EQ(seen.focused, c.pending ? 1 : 0) << "only a join link brings the window forward";
  }
}

TEST_F(DeepLinks, ANewerJoinLinkReplacesOneNotTakenAndATakeEmptiesIt) {
  Recorded seen;
  opened_with({"dovrel://join/old"}, seen.actions());
  opened_with({"dovrel://join/new"}, seen.actions());
  EXPECT_EQ(take_join_link(), "dovrel://join/new");
  EXPECT_EQ(take_join_link(), std::nullopt);
  // Both calls send their event, though the first link was replaced before anyone took it.
  EXPECT_EQ(seen.events.size(), 2u);
}

TEST_F(DeepLinks, ASecondLaunchPassesOnExactlyOneLinkAndAlwaysBringsTheWindowForward) {
  struct Case {
    std::vector<std::string> args;
    bool announced;
  };
  // Only the row with exactly two arguments, program and link, is announced; a third argument
  // stops it.
  const Case cases[] = {
      {{"/usr/bin/dovrel", "dovrel://join/x"}, true},
      {{"/usr/bin/dovrel"}, false},
      {{"/usr/bin/dovrel", "dovrel://join/x", "more"}, false},
      {{"/usr/bin/dovrel", "/home/me/song.als"}, false},
  };
  for (const Case& c : cases) {
    Recorded seen;
    on_second_instance(c.args, seen.actions());
    EXPECT_EQ(seen.events.size(), c.announced ? 1u : 0u) << c.args.size();
    EXPECT_GE(seen.focused, 1);
    (void)take_join_link();
  }
}

TEST_F(DeepLinks, TheLinksAmongALaunchsArgumentsSkipTheProgramAndEverythingElse) {
  EXPECT_EQ(links_in_arguments({"dovrel://join/prog", "--automation", "Dovrel://join/a", "x.als",
                                "dovrel:", "dovrelx://y"}),
            (std::vector<std::string>{"dovrel://join/a", "dovrel:"}));
}

}  // namespace
}  // namespace dovrel::app
