// The store's commands end to end, called as the page calls them: two computers, Ana's and Ben's,
// each with its own App, dispatcher and configuration folder, share one store in a temporary
// folder.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "command_harness.h"
#include "platform/platform.h"
#include "records/json.h"
#include "store/store.h"
#include "store/versions.h"
#include "store/versions_fixtures.h"
#include "views/views.h"

namespace dovrel::commands {
namespace {

using namespace testing;
using dovrel::testing::live_set;
using dovrel::testing::read_file;
using dovrel::testing::ScopedEnv;
using dovrel::testing::write_new;

std::string quoted(const fs::path& p) {
  return records::to_compact_json(p).value();
}

// One computer: its App, dispatcher, configuration folder and project folder.
struct Desk {
  Desk(records::Settings settings, fs::path config_folder, fs::path project_folder)
      : app(std::move(settings)),
        config(std::move(config_folder)),
        folder(std::move(project_folder)) {
    fs::create_directories(config);
  }

  // Calls wait for their answer, so the configuration folder is this computer's meanwhile.
  Answer call(std::string_view name, const std::string& payload = "{}") {
    ScopedEnv env{{{"DOVREL_CONFIG_DIR", config.string()}}};
    return testing::call(dispatcher, name, json(payload));
  }
  // Runs f with this computer's configuration folder in place.
  template <class F>
  auto as(F&& f) {
    ScopedEnv env{{{"DOVREL_CONFIG_DIR", config.string()}}};
    return f();
  }
  std::string state_now() {
    return as([&] { return records::to_compact_json(views::build_app_state(settings())).value(); });
  }
  records::Settings settings() { return app.copy_settings(); }
  records::Settings stored() {
    return records::from_json_bytes<records::Settings>(read_file(config / "settings.json")).value();
  }

  app::App app;
  ScriptedDesktop desktop;
  Dispatcher dispatcher{app, desktop};
  fs::path config;
  fs::path folder;
};

class ProjectCommands : public ::testing::Test {
 protected:
  ProjectCommands() {
    write_new(ana_.folder / "Song.als", live_set({"Bass"}));
    write_new(ana_.folder / "Samples/kick.wav", "kick");
  }

  std::unique_ptr<Desk> make(const std::string& user, const std::string& install) {
    records::Settings s;
    s.user = user;
    s.machine = user + "-PC";
    s.install = install;
    s.store_root = store_;
    return std::make_unique<Desk>(s, dir_ / ("config-" + user), dir_ / user / "Song Project");
  }

  // Ana shares her folder as "Song"; Ben gets a copy of it under his own folder.
  void share_and_copy() {
    ASSERT_EQ(ana_.call("add_project", add_payload("Song", ana_.folder)), json_answer("null"));
    ASSERT_EQ(ben_.call("import_project",
                        R"({"name":"Song","parent":)" + quoted(ben_.folder.parent_path()) + "}"),
              json_answer("null"));
  }

  // A Live project moves onto its user's own line when it is added or copied down; the tests of
  // the shared version's saves and turns put it back there.
  static void stay_on_main(Desk& desk) {
    auto live = desk.app.lock();
    records::LocalProject& entry = live->projects.at("Song");
    entry.branch = "main";
    entry.own_line = false;
  }

  static std::string add_payload(const std::string& name, const fs::path& folder,
                                 bool on_sync = false) {
    return R"({"name":)" + records::to_compact_json(name).value() + R"(,"path":)" + quoted(folder) +
           R"(,"onSync":)" + (on_sync ? "true" : "false") + "}";
  }

  std::vector<records::Save> saves(const std::string& project = "Song") {
    backend::FolderBackend place(store_, project);
    return store::load_saves(place).saves;
  }
  std::optional<records::Turn> holder() {
    backend::FolderBackend place(store_, "Song");
    return store::current_holder(place);
  }
  bool has_machine(const std::string& install, const std::string& project = "Song") {
    backend::FolderBackend place(store_, project);
    return place.read_record("machines", install).has_value();
  }

  TempDir dir_;
  fs::path store_ = dir_ / "store";
  // Every reading of the clock is a second later, so save ids sort in the order of the saves.
  std::shared_ptr<std::atomic<long long>> seconds_ = std::make_shared<std::atomic<long long>>(0);
  platform::ScopedClock clock_{[seconds = seconds_] {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1767225600 + ++*seconds));
  }};
  std::unique_ptr<Desk> ana_ptr_ = make("Ana", "install-a");
  std::unique_ptr<Desk> ben_ptr_ = make("Ben", "install-b");
  Desk& ana_ = *ana_ptr_;
  Desk& ben_ = *ben_ptr_;
};

TEST_F(ProjectCommands, AddProjectRegistersTheTrimmedNameOnce) {
  EXPECT_EQ(ana_.call("add_project", add_payload(" \tSong\u00a0", ana_.folder)),
            json_answer("null"));
  const records::Settings live = ana_.settings();
  ASSERT_EQ(live.projects.size(), 1u);
  EXPECT_EQ(live.projects.at("Song").path, ana_.folder);
  EXPECT_EQ(live.projects.at("Song").branch, "Ana's line");
  EXPECT_TRUE(live.projects.at("Song").own_line);
  EXPECT_EQ(ana_.stored().projects, live.projects);
  ASSERT_EQ(saves().size(), 1u);
  EXPECT_EQ(saves()[0].message, "Start");
  EXPECT_TRUE(has_machine("install-a"));

  // Taken names are refused before anything else, under the name as registered.
  EXPECT_EQ(ana_.call("add_project", add_payload(" Song ", dir_ / "nowhere", true)),
            rejected("You already have a project called 'Song'. Pick another name."));

  // Without a sign-in, a project on the hosted service is refused before anything is made.
  write_new(dir_ / "Tune Project" / "Tune.als", live_set({"Keys"}));
  auto hosted = ana_.call("add_project", add_payload("Tune", dir_ / "Tune Project", true));
  EXPECT_EQ(hosted.kind, Answer::Kind::Rejection);
  EXPECT_EQ(hosted.body, "Sign in to Dovrel Sync first.");
  EXPECT_FALSE(fs::exists(store_ / "Tune"));

  // The store's own refusals pass unchanged.
  fs::create_directories(dir_ / "Empty");
  EXPECT_EQ(
      ana_.call("add_project", add_payload("Empty", dir_ / "Empty")),
      rejected("No .als file in " + (dir_ / "Empty").string() + ". Pick a Live project folder."));
  EXPECT_EQ(ana_.settings().projects.size(), 1u);
}

TEST_F(ProjectCommands, SaveProjectAndStateAnswerTheStoresWork) {
  ASSERT_EQ(ana_.call("add_project", add_payload("Song", ana_.folder)), json_answer("null"));
  stay_on_main(ana_);

  write_new(ana_.folder / "Song.als", live_set({"Bass", "Drums"}));
  EXPECT_EQ(ana_.call("save", R"({"name":"Song","message":"drums","allowFork":false})"),
            json_answer("null"));
  write_new(ana_.folder / "Song.als", live_set({"Bass", "Drums", "Keys"}));
  EXPECT_EQ(
      ana_.call("save", R"({"name":"Song","message":"keys","branch":null,"allowFork":false})"),
      json_answer("null"));
  const std::vector<records::Save> all = saves();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2].message, "keys");
  EXPECT_EQ(all[2].branch, "main");
  EXPECT_EQ(ana_.settings().projects.at("Song").base, all[2].id);

  auto unchanged = ana_.call("save", R"({"name":"Song","message":"again","allowFork":false})");
  EXPECT_EQ(unchanged.kind, Answer::Kind::Rejection);
  EXPECT_TRUE(unchanged.body.starts_with("Nothing changed since the last save.")) << unchanged.body;

  auto view = ana_.call("project", R"({"name":"Song"})");
  EXPECT_EQ(view.kind, Answer::Kind::Json);
  EXPECT_TRUE(view.body.starts_with(R"({"name":"Song","moved":)")) << view.body;

  EXPECT_EQ(ana_.call("state"), json_answer(ana_.state_now()));
}

TEST_F(ProjectCommands, ImportKeepsWhatChangedMeanwhileAndAForkRefusalPassesUnchanged) {
  ASSERT_EQ(ana_.call("add_project", add_payload("Song", ana_.folder)), json_answer("null"));
  ben_.app.lock()->projects["Other"] = {dir_ / "Other", std::nullopt, "main", false, false, {}};

  // The first file replaced while the copy runs, without App, is the moment another command
  // changes the live settings.
  bool changed = false;
  platform::ScopedRename rename{[&](const fs::path& from, const fs::path& to) {
    if (!changed && !app::App::held_by_this_thread()) {
      changed = true;
      ben_.app.lock()->projects["Other"].branch = "changed meanwhile";
    }
    std::error_code ec;
    fs::rename(from, to, ec);
    return ec;
  }};
  EXPECT_EQ(ben_.call("import_project",
                      R"({"name":"Song","parent":)" + quoted(ben_.folder.parent_path()) + "}"),
            json_answer("null"));
  ASSERT_TRUE(changed);
  const records::Settings live = ben_.settings();
  EXPECT_EQ(live.projects.at("Other").branch, "changed meanwhile");
  EXPECT_EQ(live.projects.at("Song").base, saves()[0].id);
  EXPECT_EQ(ben_.stored().projects, live.projects);
  EXPECT_TRUE(fs::exists(ben_.folder / "Song.als"));
  EXPECT_TRUE(has_machine("install-b"));

  // A failed copy leaves the live settings as they were.
  auto missing = ben_.call("import_project",
                           R"({"name":"Nope","parent":)" + quoted(ben_.folder.parent_path()) + "}");
  EXPECT_EQ(missing, rejected("There's no shared project called 'Nope'."));
  EXPECT_EQ(ben_.settings(), live);

  // Ana saves on the version Ben has too; his save on top of it is refused, word for word.
  stay_on_main(ana_);
  stay_on_main(ben_);
  write_new(ana_.folder / "Song.als", live_set({"Bass", "Drums"}));
  ASSERT_EQ(ana_.call("save", R"({"name":"Song","message":"drums","allowFork":false})"),
            json_answer("null"));
  write_new(ben_.folder / "Song.als", live_set({"Bass", "Pads"}));
  records::Settings ben_settings = ben_.settings();
  std::string refusal = ben_.as([&] {
    return store::save_version(ben_settings, "Song", "pads", std::nullopt, false).error();
  });
  ASSERT_TRUE(refusal.starts_with("FORK: ")) << refusal;
  EXPECT_EQ(ben_.call("save", R"({"name":"Song","message":"pads","allowFork":false})"),
            rejected(refusal));
  EXPECT_EQ(saves().size(), 2u);
}

TEST_F(ProjectCommands, TakeHandBackAndMakeLatestFollowTheTurn) {
  share_and_copy();
  stay_on_main(ana_);
  stay_on_main(ben_);
  EXPECT_EQ(ana_.call("take", R"({"name":"Nope"})"),
            rejected("There's no shared project called 'Nope'."));
  EXPECT_FALSE(holder());

  EXPECT_EQ(ana_.call("take", R"({"name":"Song"})"), json_answer("null"));
  ASSERT_TRUE(holder());
  EXPECT_EQ(holder()->user, "Ana");
  const std::string held_by_ana =
      "Ana has the set right now. Ask them to hand it back first, or save your parts on a side "
      "branch.";
  EXPECT_EQ(ben_.call("take", R"({"name":"Song"})"), rejected(held_by_ana));
  EXPECT_EQ(ben_.call("make_latest", R"({"name":"Song"})"), rejected(held_by_ana));

  // Ana saves twice, goes back to the first and makes it the latest again.
  write_new(ana_.folder / "Song.als", live_set({"Bass", "Drums"}));
  ASSERT_EQ(ana_.call("save", R"({"name":"Song","message":"drums","allowFork":false})"),
            json_answer("null"));
  EXPECT_EQ(ana_.call("make_latest", R"({"name":"Song"})"),
            rejected("This is already the latest version."));
  const std::string start = saves()[0].id;
  ASSERT_EQ(ana_.call("restore", R"({"name":"Song","id":")" + start + R"(","discard":false})"),
            json_answer("null"));
  EXPECT_TRUE(ana_.settings().projects.at("Song").went_back);
  EXPECT_EQ(ana_.call("make_latest", R"({"name":"Song"})"), json_answer("null"));
  const std::vector<records::Save> all = saves();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(ana_.settings().projects.at("Song").base, all[2].id);
  EXPECT_FALSE(ana_.settings().projects.at("Song").went_back);
  EXPECT_EQ(ana_.call("hand_back", R"({"name":"Song"})"), json_answer("null"));
  EXPECT_FALSE(holder());

  // Ben is behind: with unsaved changes the take is refused and no turn is written.
  write_new(ben_.folder / "Song.als", live_set({"Bass", "Mine"}));
  EXPECT_EQ(ben_.call("take", R"({"name":"Song"})"),
            rejected("You have unsaved changes. Save them, or press Discard next to Save to "
                     "throw them away."));
  EXPECT_FALSE(holder());
  write_new(ben_.folder / "Song.als", live_set({"Bass"}));  // as it was copied
  EXPECT_EQ(ben_.call("take", R"({"name":"Song"})"), json_answer("null"));
  EXPECT_EQ(holder()->user, "Ben");
  EXPECT_EQ(ben_.settings().projects.at("Song").base, all[2].id);
  EXPECT_EQ(ben_.stored().projects.at("Song").base, all[2].id);
}

TEST_F(ProjectCommands, VersionFilesTracksAndMovesAnswerTheStoresSentences) {
  share_and_copy();
  const std::string start = saves()[0].id;
  EXPECT_EQ(ana_.call("version_files", R"({"name":"Song","id":"nope"})"),
            rejected("That version isn't there."));
  auto files = ana_.call("version_files", R"({"name":"Song","id":")" + start + R"("})");
  EXPECT_EQ(files.kind, Answer::Kind::Json);
  EXPECT_TRUE(files.body.starts_with(R"([{"path":"Samples/kick.wav","size":4,)")) << files.body;

  const std::string tracks = R"({"name":"Song","intoSet":"Song.als","fromProject":"Song",)"
                             R"("fromSet":"Song.als","trackIds":["1"],"fromSave":)";
  EXPECT_EQ(ben_.call("import_tracks", tracks + R"("nope"})"),
            rejected("That version isn't on this computer yet: it may still be syncing, or "
                     "Dovrel can't reach Dovrel Sync right now. Try again in a bit."));
  EXPECT_EQ(ben_.call("import_tracks", R"({"name":"Song","intoSet":"../Song.als",)"
                                       R"("fromProject":"Song","fromSet":"Song.als",)"
                                       R"("trackIds":[],"fromSave":")" +
                                           start + R"("})"),
            rejected("../Song.als isn't in your project folder."));
  EXPECT_EQ(ben_.call("import_tracks", tracks + "\"" + start + "\"}"),
            json_answer(R"x({"added":["Bass (Ana)"],"notes":["'Bass' is called 'Bass (Ana)' )x"
                        R"x(here: this set already has a 'Bass'."]})x"));

  EXPECT_EQ(ana_.call("follow_move", R"({"name":"Song"})"), rejected("\"Song\" hasn't moved."));

  // No hosted client yet: the store refuses the move, and the progress it showed is gone.
  const records::Settings before = ana_.settings();
  auto move = ana_.call("move_project", R"({"name":"Song","toSync":true})");
  EXPECT_EQ(move, rejected("Sign in to Dovrel Sync first."));
  EXPECT_EQ(views::move_progress(), std::nullopt);
  EXPECT_EQ(ana_.settings(), before);
  EXPECT_EQ(ana_.call("move_project", R"({"name":"Song","toSync":false})"),
            rejected("\"Song\" is there already."));
}

TEST_F(ProjectCommands, SetIdentityTrimsAndKeepsTheValuesWhenTheWriteFails) {
  EXPECT_EQ(
      ana_.call("set_identity", R"({"user":" \tAna B\t ","storeRoot":"  /srv/Dovrel "})").kind,
      Answer::Kind::Json);
  EXPECT_EQ(ana_.settings().user, "Ana B");
  EXPECT_EQ(ana_.settings().store_root, fs::path("/srv/Dovrel"));
  EXPECT_EQ(ana_.stored().user, "Ana B");
  EXPECT_EQ(ana_.call("state"), json_answer(ana_.state_now()));

  // The configuration folder can't be made under a file: the system's text, and the values stay
  // in memory.
  dovrel::testing::write_file(dir_ / "a file", "x");
  ana_.config = dir_ / "a file" / "config";
  auto refused = ana_.call("set_identity", R"({"user":"","storeRoot":""})");
  EXPECT_EQ(refused.kind, Answer::Kind::Rejection);
  EXPECT_NE(refused.body.find(" (os error "), std::string::npos) << refused.body;
  EXPECT_EQ(ana_.settings().user, "");
  EXPECT_EQ(ana_.settings().store_root, fs::path());
}

TEST_F(ProjectCommands, LockFreeCommandsAnswerWhileAppIsHeld) {
  std::future<Answer> waiting;
  {
    auto held = ana_.app.lock();
    std::optional<Answer> progress;
    ana_.dispatcher.invoke_handler("copy_progress", json("{}"), [&](Answer a) { progress = a; });
    EXPECT_EQ(progress, json_answer("null"));
    EXPECT_EQ(testing::call(ana_.dispatcher, "pick_folder"), json_answer("null"));
    // A command that needs App waits for it, then answers.
    waiting = start(ana_.dispatcher, "take", json(R"({"name":"Nope"})"));
  }
  EXPECT_EQ(waiting.get(), rejected("There's no shared project called 'Nope'."));
}

}  // namespace
}  // namespace dovrel::commands
