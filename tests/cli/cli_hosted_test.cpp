// Two computers working on one project through the fake Dovrel Sync with the real program: the
// project moves from the shared folder onto the service, a save goes up, and the other computer
// joins with an invite link and takes that save.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "support/fake_services.h"
#include "support/two_computers.h"

namespace dovrel::testing {
namespace {

namespace fs = std::filesystem;
using records::JsonValue;
using ::testing::HasSubstr;

class CliHosted : public TwoComputers {
 protected:
  CliHosted() : TwoComputers("cli-hosted") {
    services_.add_user_token("tok-a", "ana@example.com");
    services_.add_user_token("tok-b", "ben@example.com");
  }

  RunResult hosted(char who, std::vector<std::string> words) {
    words.insert(words.begin(), "cli");
    const std::string w(1, who);
    return run_dovrel(words, {{"DOVREL_CONFIG_DIR", (root_ / (w + "-config")).string()},
                              {"DOVREL_STORE", (root_ / "store").string()},
                              {"DOVREL_MACHINE", w == "a" ? "Studio A" : "Laptop B"},
                              {"DOVREL_USER", w == "a" ? "ana" : "ben"},
                              {"DOVREL_SYNC_URL", services_.sync_url()},
                              {"DOVREL_SYNC_TOKEN", "tok-" + w}});
  }
  JsonValue hosted_ok(char who, std::vector<std::string> words) {
    auto r = hosted(who, words);
    EXPECT_EQ(r.exit_code, 0) << words[0] << ": " << r.err;
    auto v = records::parse_json(r.out);
    EXPECT_TRUE(v.ok()) << r.out;
    return v.ok() ? *v : JsonValue();
  }
  std::string save_id(char who, const std::string& message) {
    JsonValue view = hosted_ok(who, {"view", "Song"});
    for (const auto& row : view.find("timeline")->as_array()) {
      if (row.find("message")->as_string() == message) return row.find("id")->as_string();
    }
    ADD_FAILURE() << "no save " << message;
    return "";
  }

  FakeServices services_;
};

TEST_F(CliHosted, MoveSaveInviteJoinAndTakeTheSave) {
  ok('a', {"add", "Song", (root_ / "project").string()});
  ok('b', {"import", "Song", (root_ / "b-projects").string()});

  EXPECT_TRUE(hosted_ok('a', {"move", "Song", "sync"}).is_null());
  auto id = services_.project_id("Song");
  ASSERT_TRUE(id);
  EXPECT_EQ(services_.records(*id, "saves").size(), 1u);
  auto follow = hosted('b', {"follow", "Song"});
  EXPECT_EQ(follow.exit_code, 1);
  EXPECT_THAT(follow.err, HasSubstr("Ask ana for an invite link to \"Song\" on Dovrel Sync"));

  std::ofstream(root_ / "project/notes.txt") << "bridge in bar 17\n";
  hosted_ok('a', {"save", "Song", "Hosted one"});
  EXPECT_EQ(services_.records(*id, "saves").size(), 2u);
  // The command line sends what it queued before it ends.
  int queued = 0;
  for (const auto& e : fs::recursive_directory_iterator(root_ / "a-config/Sync outbox"))
    queued += e.path().extension() == ".json";
  EXPECT_EQ(queued, 0);

  JsonValue link = hosted_ok('a', {"sync-invite", "Song"});
  ASSERT_TRUE(link.is_string());
  // Ben's copy from the shared folder moved to the service, so joining carries on from it.
  EXPECT_EQ(hosted_ok('b', {"sync-join", link.as_string()}), JsonValue("Song"));
  const std::string saved = save_id('b', "Hosted one");
  EXPECT_EQ(hosted_ok('b', {"restore", "Song", saved}), JsonValue(saved));
  fs::path ben_folder;
  for (const auto& e : fs::directory_iterator(root_ / "b-projects")) ben_folder = e.path();
  std::ifstream notes(ben_folder / "notes.txt");
  std::string line;
  std::getline(notes, line);
  EXPECT_EQ(line, "bridge in bar 17");

  JsonValue listed = hosted_ok('b', {"sync-list"});
  ASSERT_TRUE(listed.find("projects"));
  EXPECT_EQ(listed.find("projects")->as_array(), records::JsonArray{JsonValue("Song")});
}

TEST_F(CliHosted, SavesWaitWhileTheServiceIsDownAndGoUpWhenItIsBack) {
  ok('a', {"add", "Song", (root_ / "project").string()});
  hosted_ok('a', {"move", "Song", "sync"});
  auto id = services_.project_id("Song");
  ASSERT_TRUE(id);
  services_.server().set_fault("/v1/", Fault::answer(503));
  std::ofstream(root_ / "project/notes.txt") << "offline idea\n";
  auto saved = hosted('a', {"save", "Song", "Offline one"});
  EXPECT_EQ(saved.exit_code, 0) << saved.err;
  EXPECT_THAT(saved.err, HasSubstr("Saved here; uploading to Dovrel Sync waits:"));
  JsonValue state = hosted_ok('a', {"state"});
  const JsonValue* upload = nullptr;
  for (const auto& row : state.find("projects")->as_array()) {
    if (row.find("name")->as_string() == "Song") upload = row.find("upload");
  }
  ASSERT_TRUE(upload && upload->is_object()) << records::print_json_value(state);
  EXPECT_EQ(upload->find("saves")->as_array().size(), 1u);
  EXPECT_EQ(services_.records(*id, "saves").size(), 1u);

  services_.server().clear_faults();
  std::ofstream(root_ / "project/more.txt") << "back online\n";
  hosted_ok('a', {"save", "Song", "Online again"});
  EXPECT_EQ(services_.records(*id, "saves").size(), 3u);
}

}  // namespace
}  // namespace dovrel::testing
