// The naming-rules and plug-in commands, called as the bridge calls them.
#include <gtest/gtest.h>

#include "backend/backend.h"
#include "backend/record_access.h"
#include "command_harness.h"
#include "records/json.h"
#include "records/naming.h"
#include "support/files.h"
#include "support/scoped_env.h"

namespace dovrel::commands {
namespace {

using namespace testing;

// Each test gets one computer, Ana's, with its store in a temporary folder. The settings are made
// from dir_, so dir_ must be declared before app_.
class NamingPluginCommands : public ::testing::Test {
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

  TempDir dir_;
  app::App app_{ana(dir_ / "store")};
  ScriptedDesktop desktop_;
  Dispatcher dispatcher_{app_, desktop_};
};

TEST_F(NamingPluginCommands, SetRulesStoresAndAnswersTheCleanedRecord) {
  Answer a =
      call(dispatcher_, "set_rules", json(R"({"name":"Song","prefixes":[" DRM-","drm","BAS"]})"));
  ASSERT_EQ(a.kind, Answer::Kind::Json) << a.body;
  auto rules = records::from_json_text<records::Rules>(a.body).value();
  // " DRM-" loses its space and its dash, and "drm" then counts as the same prefix whatever its
  // case, so three entries become two.
  EXPECT_EQ(rules.prefixes, (std::vector<std::string>{"DRM", "BAS"}));
  // The install id comes from the settings, since the payload has none.
  EXPECT_EQ(rules.install, "ia");
  backend::FolderBackend place(dir_ / "store", "Song");
  // What was stored must equal what was answered, so the page shows the record as others will read
  // it.
  EXPECT_EQ(backend::get_record<records::Rules>(place, "rules", "ia").value(), rules);

  // A single string isn't taken as a list of one.
  EXPECT_EQ(call(dispatcher_, "set_rules", json(R"({"name":"Song","prefixes":"DRM"})")).kind,
            Answer::Kind::Rejection);
  EXPECT_EQ(call(dispatcher_, "set_rules", json(R"({"name":"Song"})")).kind,
            Answer::Kind::Rejection);
}

TEST_F(NamingPluginCommands, RescanAnswersTheNumberFound) {
  dovrel::testing::make_tree(dir_ / "plugins", {{"A.vst3", ""}, {"B.clap", ""}, {"c.txt", ""}});
  // Stays in place to the end of the test, so both scans look in the same folder.
  dovrel::testing::ScopedEnv env(
      {{"DOVREL_PLUGIN_DIRS_ONLY", ""}, {"DOVREL_PLUGIN_DIRS", (dir_ / "plugins").string()}});
  // The text file isn't counted.
  EXPECT_EQ(call(dispatcher_, "rescan_plugins"), json_answer("2"));
  fs::remove_all(dir_ / "plugins");
  // A plug-in folder that is gone counts as empty and isn't an error.
  EXPECT_EQ(call(dispatcher_, "rescan_plugins"), json_answer("0"));
}

}  // namespace
}  // namespace dovrel::commands
