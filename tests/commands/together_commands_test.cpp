// The page's commands of working together, called as the bridge calls them.
#include <gtest/gtest.h>

#include "backend/backend.h"
#include "backend/record_access.h"
#include "command_harness.h"
#include "records/json.h"
#include "records/machine.h"
#include "records/presence.h"
#include "records/workflow.h"
#include "story/story.h"

namespace dovrel::commands {
namespace {

using namespace testing;

// Checks the workflow, parts and story commands against a store that starts out empty. Tests put
// machine records there through place() to say who else takes part, call a command, and then
// compare its answer or read the stored record back under Ana's install id "ia". Expected
// workflows come from the story functions themselves, so these tests cover the choice of names and
// the storing, not the contents of a template.
class TogetherCommands : public ::testing::Test {
 protected:
  static records::Settings ana(const fs::path& store) {
    records::Settings s;
    s.user = "Ana";
    s.machine = "Ana PC";
    s.install = "ia";
    s.store_root = store;
    // The project these commands name is on this computer.
    s.projects["Song"].path = store.parent_path() / "Song";
    return s;
  }
  backend::FolderBackend place() { return backend::FolderBackend(dir_ / "store", "Song"); }
  // The machine name is built before user is moved from; swapping those lines could lose the name.
  // The install id serves as both the record's key and its field. A failed ASSERT_ here ends this
  // helper, not the test that called it.
  void machine(std::string user, std::string install) {
    records::Machine m;
    m.machine = user + " PC";
    m.user = std::move(user);
    m.install = install;
    m.updated = "2025-03-01T09:00:00+00:00";
    auto p = place();
    ASSERT_TRUE(backend::put_record(p, "machines", install, m));
  }
  records::Doc answered_doc(const Answer& a) {
    EXPECT_EQ(a.kind, Answer::Kind::Json) << a.body;
    return records::from_json_text<records::Doc>(a.body).value();
  }

  TempDir dir_;
  app::App app_{ana(dir_ / "store")};
  ScriptedDesktop desktop_;
  Dispatcher dispatcher_{app_, desktop_};
};

TEST_F(TogetherCommands, TheTemplateNamesTheFirstOtherPersonOrYourBuddy) {
  // No exchange place yet, then one that names only the user.
  Answer alone =
      call(dispatcher_, "workflow_template", json(R"({"name":"Song","template":"ping-pong"})"));
  // With no other person known, the placeholder name fills the second role.
  EXPECT_EQ(answered_doc(alone), story::workflow_from_template("ping-pong", "Ana", "Your buddy"));
  machine("Ana", "ia");
  EXPECT_EQ(answered_doc(call(dispatcher_, "workflow_template",
                              json(R"({"name":"Song","template":"remix"})"))),
            story::workflow_from_template("remix", "Ana", "Your buddy"));
  // The user's own second computer is not the other person.
  machine("Ana", "ia2");
  // People are told apart by user name, not by install: "ia2" differs from "ia" but is still Ana,
  // so Ben is the first other person.
  machine("Ben", "ib");
  EXPECT_EQ(answered_doc(call(dispatcher_, "workflow_template",
                              json(R"({"name":"Song","template":"remix"})"))),
            story::workflow_from_template("remix", "Ana", "Ben"));
}

TEST_F(TogetherCommands, AgreeingRefusesADocumentWithoutATurnOrThatDoesNotRead) {
  struct Case {
    std::string payload;
    std::string sentence;
  };
  // The first document reads without error, but "Turn" with a capital doesn't count as a turn, so
  // it fails the workflow rule. The other three fail while being read, and their sentences name
  // the argument and the reason.
  const std::vector<Case> cases = {
      {R"({"name":"Song","doc":{"steps":[{"kind":"Turn","who":"Ana"}]}})",
       "A workflow needs at least one turn."},
      {R"({"name":"Song","doc":{"template":"remix"}})",
       "invalid args `doc` for command `agree_workflow`: missing field `steps`"},
      {R"({"name":"Song","doc":{"steps":[{"kind":"turn","days":-1}]}})",
       "invalid args `doc` for command `agree_workflow`: invalid value: integer `-1`, expected "
       "u32"},
      {R"({"name":"Song","doc":"remix"})",
       "invalid args `doc` for command `agree_workflow`: invalid type: string \"remix\", expected "
       "struct Doc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(dispatcher_, "agree_workflow", json(c.payload)), rejected(c.sentence));
  }
  // Looks for the folder itself, so even an empty one left behind by a refusal would fail.
  EXPECT_FALSE(fs::exists(dir_ / "store/Song/workflow"));

  EXPECT_EQ(call(dispatcher_, "agree_workflow",
                 json(R"({"name":"Song","doc":{"steps":[{"kind":"turn","who":"Ana","days":3}]}})")),
            json_answer("null"));
  auto p = place();
  auto stored = backend::get_record<records::workflow::Record>(p, "workflow", "ia");
  ASSERT_TRUE(stored);
  // The hash is worked out again from the stored document, so the two must have been written to
  // match.
  EXPECT_EQ(stored->hash, story::workflow_doc_hash(stored->doc));
}

TEST_F(TogetherCommands, ClaimingAndTheStoryAnswer) {
  // An empty list is a valid claim and is stored as a record, which differs from having no record
  // at all.
  EXPECT_EQ(call(dispatcher_, "claim_parts", json(R"({"name":"Song","tracks":[]})")),
            json_answer("null"));
  auto p = place();
  auto claim = backend::get_record<records::Parts>(p, "parts", "ia");
  ASSERT_TRUE(claim);
  EXPECT_TRUE(claim->tracks.empty());
  EXPECT_EQ(call(dispatcher_, "claim_parts", json(R"({"name":"Song","tracks":"Drums"})")).kind,
            Answer::Kind::Rejection);
  // A claim alone adds nothing to the story: without saves both lists are empty and upto is null.
  EXPECT_EQ(call(dispatcher_, "story", json(R"({"name":"Song"})")),
            json_answer(R"({"made":[],"credits":[],"upto":null})"));
}

}  // namespace
}  // namespace dovrel::commands
