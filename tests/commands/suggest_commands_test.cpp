// The page's suggestion commands, called as the bridge calls them: their arguments are read
// before anything is locked or written, and every call that succeeds answers null.
#include <gtest/gtest.h>

#include "backend/backend.h"
#include "backend/record_access.h"
#include "command_harness.h"
#include "records/json.h"
#include "store/versions_fixtures.h"
#include "support/scoped_env.h"

namespace dovrel::commands {
namespace {

using namespace testing;
using dovrel::testing::live_set;
using dovrel::testing::ScopedEnv;
using dovrel::testing::write_new;

// Registers a one-track project with the add_project command, then sends role and suggestion
// commands and checks both the answers and the records in the store. The app and place() work on
// the same store folder, so a test can see what a command wrote without asking the app. Member
// order matters: dir_ comes first because the paths are derived from it, and the environment is
// set before app_ is built.
class SuggestCommands : public ::testing::Test {
 protected:
  SuggestCommands() {
    write_new(folder_ / "Song.als", live_set({"Bass"}));
    fs::create_directories(dir_ / "config");
  }

  // The install id "ia" matters beyond this function: the roles record is later looked up under
  // it.
  static records::Settings ana(const fs::path& store) {
    records::Settings s;
    s.user = "Ana";
    s.machine = "Ana PC";
    s.install = "ia";
    s.store_root = store;
    return s;
  }
  // The qualified name is needed, since a plain call(...) would find this member instead of the
  // harness function.
  Answer call(std::string_view name, const std::string& payload) {
    return testing::call(dispatcher_, name, json(payload));
  }
  backend::FolderBackend place() { return backend::FolderBackend(dir_ / "store", "Song"); }

  TempDir dir_;
  ScopedEnv env_{{{"DOVREL_CONFIG_DIR", (dir_ / "config").string()}}};
  fs::path folder_ = dir_ / "Song Project";
  app::App app_{ana(dir_ / "store")};
  ScriptedDesktop desktop_;
  Dispatcher dispatcher_{app_, desktop_};
};

TEST_F(SuggestCommands, RolesWithArgumentsThatDontReadAreRefusedAndWriteNothing) {
  // The path goes through the JSON writer so that it arrives quoted and escaped whatever
  // characters the temporary folder has.
  ASSERT_EQ(
      call("add_project", R"({"name":"Song","path":)" + records::to_compact_json(folder_).value() +
                              R"(,"onSync":false})"),
      json_answer("null"));
  const std::string invalid = "invalid args `waitDays` for command `set_roles`: ";
  struct Case {
    std::string payload;
    std::string starts;
  };
  // The waitDays values sit just outside an unsigned 32-bit number: below zero, a fraction, and
  // 4294967296, which is one more than the largest, 4294967295. Just the start of each sentence is
  // compared.
  const std::vector<Case> cases = {
      {R"({"name":"Song","everyone":true,"suggest":[],"waitDays":-1})", invalid},
      {R"({"name":"Song","everyone":true,"suggest":[],"waitDays":2.5})", invalid},
      {R"({"name":"Song","everyone":true,"suggest":[],"waitDays":4294967296})", invalid},
      {R"({"name":"Song","everyone":true,"suggest":[]})",
       invalid + "command set_roles missing required key waitDays"},
      {R"({"name":"Song","everyone":"yes","suggest":[],"waitDays":3})",
       "invalid args `everyone` for command `set_roles`: "},
      {R"({"name":"Song","everyone":false,"suggest":"Ben","waitDays":3})",
       "invalid args `suggest` for command `set_roles`: "},
  };
  for (const Case& c : cases) {
    Answer a = call("set_roles", c.payload);
    EXPECT_EQ(a.kind, Answer::Kind::Rejection) << c.payload;
    EXPECT_TRUE(a.body.starts_with(c.starts)) << a.body;
  }
  EXPECT_TRUE(place().record_names("roles").empty());

  // Zero days is accepted rather than refused, but it is stored as 1, as the check on wait_days
  // below shows.
  EXPECT_EQ(call("set_roles", R"({"name":"Song","everyone":false,"suggest":["Ben"],"waitDays":0})"),
            json_answer("null"));
  auto p = place();
  auto roles = backend::get_record<records::Roles>(p, "roles", "ia");
  ASSERT_TRUE(roles);
  EXPECT_EQ(roles->wait_days, 1u);
  EXPECT_EQ(roles->suggest, std::vector<std::string>{"Ben"});
}

TEST_F(SuggestCommands, SavingDecliningAndTakingInAnswerNullOrTheSentence) {
  ASSERT_EQ(
      call("add_project", R"({"name":"Song","path":)" + records::to_compact_json(folder_).value() +
                              R"(,"onSync":false})"),
      json_answer("null"));
  // The set is still as it was when the project was added, so there is no difference to suggest
  // and no record may appear.
  Answer nothing = call("save_suggestion", R"({"name":"Song","message":"Same"})");
  EXPECT_EQ(nothing.kind, Answer::Kind::Rejection);
  EXPECT_TRUE(nothing.body.starts_with("Nothing changed since the last save.")) << nothing.body;
  EXPECT_TRUE(place().record_names("suggest").empty());

  write_new(folder_ / "Song.als", live_set({"Bass", "Drums"}));
  EXPECT_EQ(call("save_suggestion", R"({"name":"Song","message":"Drums"})"), json_answer("null"));
  Answer project = call("project", R"({"name":"Song"})");
  auto view = records::parse_json(project.body).value();
  // This refers into view, which must outlive it.
  const auto& entries = view.find("suggest")->find("suggestions")->as_array();
  ASSERT_EQ(entries.size(), 1u) << project.body;
  // The head identifies the suggestion in the commands that follow.
  const std::string head = entries[0].find("head")->as_string();
  EXPECT_TRUE(entries[0].find("mine")->as_bool());

  EXPECT_EQ(call("not_this_time", R"({"name":"Song","head":")" + head + R"(","note":""})"),
            rejected("That's your own suggestion."));
  // A head that matches no suggestion gets the sentence for a stale page, while the real head
  // below gets as far as the question of who may take it in.
  EXPECT_EQ(call("take_in", R"({"name":"Song","head":"elsewhere","picks":{}})"),
            rejected("That suggestion changed or was taken in already. Have another look."));
  EXPECT_EQ(call("take_in", R"({"name":"Song","head":")" + head + R"(","picks":{}})"),
            rejected("Someone else takes it in."));
  // The real head would be refused with "Someone else takes it in.", so an answer about picks
  // shows that the arguments are read first.
  Answer bad = call(
      "take_in", R"({"name":"Song","head":")" + head + R"(","picks":{"Song.als":{"2":"maybe"}}})");
  EXPECT_EQ(bad.kind, Answer::Kind::Rejection);
  EXPECT_TRUE(bad.body.starts_with("invalid args `picks` for command `take_in`: ")) << bad.body;
}

}  // namespace
}  // namespace dovrel::commands
