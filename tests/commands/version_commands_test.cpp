// The rows whose work is one store operation: their keys, their lock, and the operation's own
// sentence passed on unchanged.
#include <gtest/gtest.h>

#include "backend/backend.h"
#include "command_harness.h"
#include "store/versions.h"

namespace dovrel::commands {
namespace {

using namespace testing;

// Checks that commands hand their arguments to the store and return its errors word for word, and
// that bad arguments are refused with the exact key and reason. Each test uses a default-made App
// whose store is moved into a temporary folder. Most of the work is in tables of command, payload
// and expected text, run one after another on the same app, so a refused command must not disturb
// the ones after it.
class VersionCommands : public ::testing::Test {
 protected:
  // The lock is a temporary that is released at the end of this statement, so the commands can
  // take it later.
  VersionCommands() { app_.lock()->store_root = dir_ / "store"; }

  records::Settings settings() { return app_.copy_settings(); }

  TempDir dir_;
  app::App app_;
  ScriptedDesktop desktop_;
  Dispatcher dispatcher_{app_, desktop_};
};

TEST_F(VersionCommands, CopyProgressAnswersAtOnceWhileAppIsHeld) {
  // Held until the test ends, so a handler that needed this lock could not answer.
  auto held = app_.lock();
  // Starts empty and is compared straight after the call, so the test passes only if the callback
  // has run by then; a later answer would leave it empty.
  std::optional<Answer> answer;
  EXPECT_TRUE(
      dispatcher_.invoke_handler("copy_progress", json("{}"), [&](Answer a) { answer = a; }));
  EXPECT_EQ(answer, json_answer("null"));  // no copy is running
}

TEST_F(VersionCommands, StoreSentencesPassUnchanged) {
  // The project is shared, with a record nobody can read, and not on this computer.
  backend::FolderBackend shared(dir_ / "store", "Nope");
  // A lone brace is broken JSON. Writing it makes the project exist in the store while its one
  // save can't be read.
  ASSERT_TRUE(shared.write_record("saves", "damaged", "{").ok());
  // This snapshot serves twice: the expected sentences are made from it, and the final check
  // compares the settings with it.
  records::Settings s = settings();
  struct Case {
    std::string command;
    std::string payload;
    std::string sentence;
  };
  // Each sentence comes from calling the store function directly with the same arguments, so a
  // change of wording there needs no change here. The spaces around " /tmp " are kept on both
  // sides, so the command has to pass the path on as typed.
  const std::vector<Case> cases = {
      {"restore", R"({"name":"Nope","id":"x","discard":true})",
       store::go_to_save(s, "Nope", "x", true).error()},
      {"resolve", R"({"name":"Nope","keep":"x"})", store::resolve_fork(s, "Nope", "x").error()},
      {"keep_removal", R"({"name":"Nope"})", store::clear_catch_up(s, "Nope").error()},
      {"relink", R"({"name":"Nope","path":" /tmp "})",
       store::relink_project(s, "Nope", " /tmp ").error()},
      {"compare", R"({"name":"Nope","a":"local","b":"x"})",
       store::compare_saves(s, "Nope", "local", "x").error()},
      {"save_sets", R"({"project":"Nope","id":"latest"})",
       store::get_save_sets(s, "Nope", "latest").error()},
      {"hand_back", R"({"name":"Nope"})", store::hand_back_set(s, "Nope").error()},
  };
  for (const auto& c : cases) {
    // An empty sentence would make the comparison below say nothing.
    ASSERT_FALSE(c.sentence.empty()) << c.command;
    EXPECT_EQ(call(dispatcher_, c.command, json(c.payload)), rejected(c.sentence)) << c.command;
  }
  EXPECT_EQ(settings(), s);
}

TEST_F(VersionCommands, ArgumentsAreReadByTheirCamelCaseKeysInOrder) {
  struct Case {
    std::string command;
    std::string payload;
    std::string key;
    std::string detail;
  };
  // Where several keys are wrong or missing, the key named shows the reading order. For
  // import_tracks with just name and into_set, fromProject and others are missing too, yet the
  // answer names intoSet.
  const std::vector<Case> cases = {
      {"restore", R"({"name":"N","id":"x"})", "discard", "missing required key discard"},
      {"restore", R"({"name":"N","id":"x","discard":"yes"})", "discard",
       "invalid type: string \"yes\", expected a boolean"},
      {"save_sets", R"({"name":"N","id":"x"})", "project", "missing required key project"},
      {"compare", R"({"name":"N","b":"x"})", "a", "missing required key a"},
      {"relink", R"({"name":"N","path":5})", "path",
       "invalid type: integer `5`, expected a string"},
      {"project", "{}", "name", "missing required key name"},
      {"project", R"({"name":null})", "name", "invalid type: null, expected a string"},
      {"save", R"({"name":"N","message":"m","allowFork":"true"})", "allowFork",
       "invalid type: string \"true\", expected a boolean"},
      // Keys are never matched in snake_case.
      {"save", R"({"name":"N","message":"m","allow_fork":true})", "allowFork",
       "missing required key allowFork"},
      {"save", R"({"name":"N","message":"m","branch":7,"allowFork":true})", "branch",
       "invalid type: integer `7`, expected a string"},
      {"add_project", R"({"name":"N","path":"/x","on_sync":false})", "onSync",
       "missing required key onSync"},
      {"import_project", R"({"name":"N"})", "parent", "missing required key parent"},
      {"set_identity", R"({"user":"U","store_root":"/x"})", "storeRoot",
       "missing required key storeRoot"},
      {"import_tracks",
       R"({"name":"N","intoSet":"a.als","fromProject":"P","fromSave":"s","fromSet":"b.als",)"
       R"("trackIds":"1"})",
       "trackIds", "invalid type: string \"1\", expected a sequence"},
      {"import_tracks", R"({"name":"N","into_set":"a.als"})", "intoSet",
       "missing required key intoSet"},
      {"take", R"({"name":["N"]})", "name", "invalid type: sequence, expected a string"},
      {"make_latest", R"({"name":1.5})", "name",
       "invalid type: floating point `1.5`, expected a string"},
      {"version_files", R"({"name":"N"})", "id", "missing required key id"},
      {"follow_move", R"({"name":false})", "name",
       "invalid type: boolean `false`, expected a string"},
      {"move_project", R"({"name":"N","toSync":null})", "toSync",
       "invalid type: null, expected a boolean"},
      {"open_set", R"({"name":"N"})", "set", "missing required key set"},
      {"reveal_file", R"({"path":null})", "path", "invalid type: null, expected path string"},
  };
  for (const auto& c : cases) {
    std::string detail = c.detail;
    // A missing key's reason also names the command. For restore without discard the full text is
    // "invalid args `discard` for command `restore`: command restore missing required key
    // discard".
    if (detail.starts_with("missing")) detail = "command " + c.command + " " + detail;
    // No project N was ever set up, so an answer about arguments also shows that they are read
    // before the project is looked for.
    EXPECT_EQ(call(dispatcher_, c.command, json(c.payload)),
              rejected("invalid args `" + c.key + "` for command `" + c.command + "`: " + detail));
  }
}

}  // namespace
}  // namespace dovrel::commands
