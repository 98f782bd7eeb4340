// Two computers working together through the real command line: agreeing a workflow, claiming
// parts, seeing each other's presence and the story of the project.
#include <gtest/gtest.h>

#include <filesystem>

#include "records/json.h"
#include "support/files.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/two_computers.h"

namespace dovrel::cli {
namespace {

namespace fs = std::filesystem;
using records::JsonArray;
using records::JsonValue;

// Checks what two people learn about each other through the shared project: one test takes a
// workflow from proposal to agreement, the other follows claimed parts, presence and credits. Each
// step is a separate run of the program, so whatever one computer sees of the other has passed
// through the shared folder. The order of the runs is part of the tests, since a view shows only
// what the other side had written by then.
class CliTogether : public dovrel::testing::TwoComputers {
 protected:
  CliTogether() : TwoComputers("cli-together") {}

  std::string refusal(char who, std::vector<std::string> words) {
    auto r = on(who, words);
    EXPECT_EQ(r.exit_code, 1) << words[0];
    EXPECT_EQ(r.out, "");
    return r.err;
  }
  // Returns a copy because the view it is taken from is gone when the call ends. Each call runs
  // "view" afresh, so values kept from earlier calls can be compared with later ones.
  JsonValue workflow_seen_by(char who) { return *ok(who, {"view", "Demo"}).find("workflow"); }
};

TEST_F(CliTogether, AgreeingAWorkflowFromTwoComputers) {
  ok('a', {"add", "Demo", (root_ / "project").string()});
  ok('b', {"import", "Demo", (root_ / "b-projects").string()});
  EXPECT_EQ(refusal('a', {"workflow", "Demo", "accept"}), "error: no workflow proposed yet\n");
  EXPECT_EQ(refusal('a', {"workflow", "Demo"}), "error: missing argument\n");
  EXPECT_EQ(refusal('a', {"workflow", "Demo", "template", "remix", "ana"}),
            "error: missing argument\n");
  EXPECT_EQ(refusal('a', {"workflow", "Demo", "propose"}),
            "error: workflow <project> template <name> <you> <other> | accept\n");
  // None of the four refusals above may leave a trace: a half-given proposal would otherwise show
  // up on Ben's computer.
  EXPECT_FALSE(fs::exists(root_ / "store/Demo/workflow"));

  EXPECT_TRUE(
      ok('a', {"workflow", "Demo", "template", "producer-vocalist", "ana", "ben"}).is_null());
  JsonValue proposed = workflow_seen_by('a');
  // Proposing counts as agreeing, so only Ben is still waited for.
  EXPECT_EQ(proposed.find("agreed_by")->as_array(), JsonArray{"ana"});
  EXPECT_EQ(proposed.find("waiting_for")->as_array(), JsonArray{"ben"});
  EXPECT_TRUE(proposed.find("mine")->as_bool());
  EXPECT_FALSE(proposed.find("agreed")->as_bool());
  EXPECT_EQ(proposed.find("doc")->find("template")->as_string(), "producer-vocalist");
  // Accepting one's own proposal again leaves the workflow as it was.
  EXPECT_TRUE(ok('a', {"workflow", "Demo", "accept"}).is_null());
  JsonValue again = workflow_seen_by('a');
  // Only these fields are compared, so a difference elsewhere in the workflow doesn't fail the
  // test.
  for (const char* key : {"doc", "hash", "agreed_by", "waiting_for", "agreed", "mine"}) {
    EXPECT_EQ(*again.find(key), *proposed.find(key)) << key;
  }

  JsonValue ben_sees = workflow_seen_by('b');
  // "mine" depends on who looks: true for Ana, who proposed, and false for Ben, though the equal
  // hash shows both see the same document.
  EXPECT_FALSE(ben_sees.find("mine")->as_bool());
  EXPECT_EQ(*ben_sees.find("hash"), *proposed.find("hash"));
  EXPECT_TRUE(ok('b', {"workflow", "Demo", "accept"}).is_null());
  JsonValue agreed = workflow_seen_by('a');
  EXPECT_TRUE(agreed.find("agreed")->as_bool());
  EXPECT_EQ(agreed.find("agreed_by")->as_array(), (JsonArray{"ana", "ben"}));
  EXPECT_EQ(agreed.find("waiting_for")->as_array(), JsonArray{});
  // A Live project on the producer-vocalist shape: everyone keeps working on an own line.
  EXPECT_EQ(agreed.find("rhythm")->as_string(), "fernwick");
}

TEST_F(CliTogether, ClaimedPartsPresenceAndTheStory) {
  ok('a', {"add", "Demo", (root_ / "project").string()});
  ok('b', {"import", "Demo", (root_ / "b-projects").string()});

  // The spaces around Drums are trimmed, and the claimed tracks keep the order they were typed in.
  JsonValue claim = ok('a', {"parts", "Demo", " Drums ", "Bass"});
  EXPECT_EQ(claim.find("tracks")->as_array(), (JsonArray{"Drums", "Bass"}));
  EXPECT_EQ(claim.find("user")->as_string(), "ana");
  EXPECT_EQ(claim.find("machine")->as_string(), "Studio A");
  // Ana holds Drums already; a second claim on the same track is accepted, not refused.
  ok('b', {"parts", "Demo", "Drums"});

  // Each view writes this computer's presence and shows the other's.
  ok('a', {"view", "Demo"});
  JsonValue ben_view = ok('b', {"view", "Demo"});
  // This and `ana` below refer into ben_view, which has to stay alive as long as they are used.
  const JsonValue& together = *ben_view.find("together");
  ASSERT_EQ(together.find("others")->as_array().size(), 1u);
  const JsonValue& ana = together.find("others")->as_array()[0];
  EXPECT_EQ(ana.find("user")->as_string(), "ana");
  EXPECT_EQ(ana.find("machine")->as_string(), "Studio A");
  EXPECT_EQ(*ana.find("every"), *records::parse_json("300"));
  EXPECT_TRUE(ana.find("active")->as_bool());
  // Ana claims two tracks and Ben one, yet there are two rows and not three: a row stands for a
  // person's claim, not for a track.
  ASSERT_EQ(together.find("parts")->as_array().size(), 2u);
  // Ana has to look again, because her first view ran before Ben's had written his presence.
  // Neither side is listed among its own "others".
  JsonValue ana_view = ok('a', {"view", "Demo"});
  const auto& others = ana_view.find("together")->find("others")->as_array();
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(others[0].find("user")->as_string(), "ben");

  // Giving up every claim takes Ana out of the parts.
  ok('a', {"parts", "Demo"});
  // Naming no tracks replaced Ana's earlier claim with an empty one; Ben's claim on Drums is
  // untouched.
  JsonValue later = ok('b', {"view", "Demo"});
  const auto& parts = later.find("together")->find("parts")->as_array();
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].find("user")->as_string(), "ben");

  // Only Ana has saved: every track of the set is hers.
  JsonValue story = ok('b', {"story", "Demo"});
  ASSERT_TRUE(story.find("upto")->is_string());
  // Without this check an empty list would pass the loop below unnoticed.
  ASSERT_FALSE(story.find("made")->as_array().empty());
  for (const auto& row : story.find("made")->as_array()) {
    EXPECT_EQ(row.find("by")->as_string(), "ana");
  }
  const auto& credits = story.find("credits")->as_array();
  // Ben imported, viewed and claimed a part, but none of that is a save, so he gets no credit.
  ASSERT_EQ(credits.size(), 1u);
  // Ana never ran "save": her one save is the one that adding the project made.
  EXPECT_EQ(*credits[0].find("saves"), *records::parse_json("1"));
}

}  // namespace
}  // namespace dovrel::cli
