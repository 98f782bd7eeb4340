/*
 * Runs the settings code against real files in a temporary configuration folder: first start,
 * defaults, repair of damaged files, and merging when several holders of the settings save. The
 * fixture points the environment at that folder and clears variables that would let the real
 * computer's values in. Tests then write settings.json by hand or through save_settings, load it,
 * and compare the result in memory with what is on disk. Loading is not a pure read: it can create
 * the file, give out an install id, or move a damaged file aside, so the order of loads and writes
 * within a test matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "platform/platform.h"
#include "records/json.h"
#include "store/defaults.h"
#include "store/store.h"
#include "support/files.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace dovrel::store {
namespace {

using dovrel::testing::files_below;
using dovrel::testing::read_file;
using dovrel::testing::ScopedEnv;
using dovrel::testing::TempDir;
using dovrel::testing::write_file;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;
namespace fs = std::filesystem;

// A computer with nothing set: its own configuration folder and profile, no Dropbox.
class SettingsTest : public ::testing::Test {
 protected:
  TempDir dir_;
  // The order of these members matters: both paths are built from dir_, and env_ is built from the
  // paths. Destruction runs the other way, so the environment is restored before the folder is
  // deleted.
  fs::path config_ = dir_ / "config" / "Dovrel";
  fs::path home_ = dir_ / "home";
  ScopedEnv env_{{{"DOVREL_CONFIG_DIR", config_.string()},
                  {"HOME", home_.string()},
                  {"USER", "ana"},
                  {"USERNAME", std::nullopt},
                  {"COMPUTERNAME", "Studio"},
                  {"APPDATA", std::nullopt},
                  {"LOCALAPPDATA", std::nullopt},
                  {"DOVREL_MACHINE", std::nullopt},
                  {"DOVREL_STORE", std::nullopt}}};

  // Reads the file directly instead of through load_settings, which would apply environment
  // overrides and repairs and so hide what is really on disk. The result is dereferenced
  // unchecked, so the file must hold readable settings at that point.
  records::Settings stored() {
    return *records::from_json_text<records::Settings>(read_file(config_ / "settings.json"));
  }
};

TEST_F(SettingsTest, AFirstStartWritesTheDefaultsWithANewInstallId) {
  fs::create_directories(home_);
  records::Settings settings = load_settings();
  EXPECT_EQ(settings.user, "ana");
  EXPECT_EQ(settings.machine, "Studio");
  EXPECT_EQ(settings.store_root, fs::path());
  EXPECT_THAT(settings.install, MatchesRegex("[0-9a-f]{32}"));
  EXPECT_TRUE(settings.projects.empty());
  EXPECT_FALSE(settings.sync.has_value());
  // Loading has already written the defaults to disk; no save_settings call was needed.
  EXPECT_EQ(stored(), settings);
  // The next start keeps the install id.
  EXPECT_EQ(load_settings().install, settings.install);
}

TEST_F(SettingsTest, TheStoreRootComesFromTheDropboxClient) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> files;  // relative to the test folder
    bool appdata = false;
    fs::path expected;  // relative to the test folder; empty for none
  };
  // The first case lists business ahead of personal in the text, so the preference can't come from
  // the order in the file. In the fourth case the number 7 is not accepted as a path, and the
  // search goes on to a Dropbox folder in the home folder, which exists because the empty file x
  // was written into it.
  std::vector<Case> cases{
      {"personal before business",
       {{"home/.dropbox/info.json",
         R"({"business":{"path":"/work/DB"},"personal":{"path":"/p/Dropbox"}})"}},
       false,
       "/p/Dropbox/Dovrel"},
      {"business alone",
       {{"home/.dropbox/info.json", R"({"business":{"path":"/b"}})"}},
       false,
       "/b/Dovrel"},
      {"unreadable profile file falls through to APPDATA",
       {{"home/.dropbox/info.json", "{not json"},
        {"appdata/Dropbox/info.json", R"({"personal":{"path":"/from/appdata"}})"}},
       true,
       "/from/appdata/Dovrel"},
      {"a path that isn't text is no folder",
       {{"home/.dropbox/info.json", R"({"personal":{"path":7}})"}, {"home/Dropbox/x", ""}},
       false,
       "HOME/Dropbox/Dovrel"},
      {"no account file and no folder", {}, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    // Replaces the fixture's HOME and APPDATA for one case, so that nothing written for an earlier
    // case can answer. LOCALAPPDATA stays unset from the fixture.
    ScopedEnv env(
        {{"HOME", (home / "home").string()},
         {"APPDATA", c.appdata ? std::optional((home / "appdata").string()) : std::nullopt}});
    fs::create_directories(home / "home");
    for (const auto& [rel, content] : c.files) write_file(home / rel, content);
    fs::path expected = c.expected;
    // The temporary folder's name isn't known when the table is built, so HOME/ marks where it
    // belongs. Dropping those 5 characters turns HOME/Dropbox/Dovrel into Dropbox/Dovrel below
    // this case's home folder.
    if (expected.string().starts_with("HOME/")) {
      expected = home / "home" / expected.string().substr(5);
    }
    EXPECT_EQ(default_store_root(), expected);
  }
}

TEST_F(SettingsTest, WhoTheUserIsAndWhatTheComputerIsCalled) {
  {
    ScopedEnv env({{"USER", ""}, {"USERNAME", "bo"}});
    // A USER that is set but empty still wins over USERNAME; only an unset one falls through.
    EXPECT_EQ(default_user(), "");
  }
  {
    ScopedEnv env({{"USER", std::nullopt}, {"USERNAME", "bo"}});
    EXPECT_EQ(default_user(), "bo");
  }
  {
    ScopedEnv env({{"USER", std::nullopt}, {"USERNAME", std::nullopt}});
    EXPECT_EQ(default_user(), "me");
  }
  {
    // Unlike USER, an empty COMPUTERNAME doesn't count as an answer, and the host name is asked
    // for. The expected value is worked out from the same host name call, so the test holds on
    // whatever computer runs it.
    ScopedEnv env({{"COMPUTERNAME", ""}});
    auto output = platform::hostname();
    EXPECT_EQ(
        default_machine(),
        machine_from_hostname(output ? std::optional<std::string_view>(*output) : std::nullopt));
  }
  struct Case {
    std::optional<std::string> output;
    std::string machine;
  };
  // The name is trimmed and cut at the first dot: "studio.local" gives "studio". If nothing is
  // left, as with ".local" or a bare newline, the fallback is "computer". The byte 0xFF can't
  // occur in UTF-8 and becomes the three-byte replacement character, so the name can be written to
  // JSON.
  std::vector<Case> cases{{"studio.local\n", "studio"}, {"  box \n", "box"},
                          {".local\n", "computer"},     {"\n", "computer"},
                          {std::nullopt, "computer"},   {"b\xffx.lan", "b\xEF\xBF\xBDx"}};
  for (const auto& c : cases) {
    EXPECT_EQ(
        machine_from_hostname(c.output ? std::optional<std::string_view>(*c.output) : std::nullopt),
        c.machine);
  }
}

TEST_F(SettingsTest, OverridesApplyToEveryLoadButReachTheFileOnlyWithTheNextSave) {
  fs::create_directories(home_);
  records::Settings first = load_settings();
  {
    ScopedEnv env({{"DOVREL_STORE", "/elsewhere/Store"}, {"DOVREL_MACHINE", ""}});
    records::Settings loaded = load_settings();
    EXPECT_EQ(loaded.store_root, fs::path("/elsewhere/Store"));
    // An override set to the empty string is still an override, so the machine name really becomes
    // empty instead of keeping the stored one.
    EXPECT_EQ(loaded.machine, "");
    // Loading with overrides must not write them, or a variable set for one command would stick
    // for later ones.
    EXPECT_EQ(stored(), first);
    ASSERT_TRUE(save_settings(loaded).ok());
    EXPECT_EQ(stored().store_root, fs::path("/elsewhere/Store"));
  }
}

TEST_F(SettingsTest, AnEmptyInstallIdIsReplacedAndSavedAtOnce) {
  write_file(config_ / "settings.json",
             R"({"user":"bo","machine":"M","store_root":"/s","projects":{},"install":""})");
  records::Settings settings = load_settings();
  EXPECT_EQ(settings.user, "bo");
  EXPECT_THAT(settings.install, MatchesRegex("[0-9a-f]{32}"));
  // No save was asked for. If the new id stayed in memory, the next start would make another one
  // and this computer would look like a different installation each time.
  EXPECT_EQ(stored().install, settings.install);
}

TEST_F(SettingsTest, AnUnreadableSettingsFileIsSetAsideBeforeTheDefaultsReplaceIt) {
  // The text stops in the middle of a project entry, so none of it parses, and the user "bo" at
  // its start is lost along with the rest.
  std::string damaged = R"({"user":"bo","projects":{"Song":{"path":"/music/Song",)";
  write_file(config_ / "settings.json", damaged);
  // The name of the copy set aside contains the time, so the clock is fixed: 1706715902 is
  // 2024-01-31 15:45:02 UTC, which gives 20240131T154502Z.
  platform::ScopedClock clock(
      [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1706715902)); });
  records::Settings settings = load_settings();
  EXPECT_EQ(settings.user, "ana");
  EXPECT_THAT(files_below(config_), ElementsAre(".lock", "install-id", "settings.json",
                                                "settings.unreadable-20240131T154502Z.json"));
  EXPECT_EQ(read_file(config_ / "settings.unreadable-20240131T154502Z.json"), damaged);
  EXPECT_EQ(stored(), settings);

  // A second damaged file in the same second gets a name of its own.
  write_file(config_ / "settings.json", "garbage");
  (void)load_settings();
  // The -2 suffix keeps the first damaged copy, which may be the last trace of the user's
  // projects, from being overwritten.
  EXPECT_EQ(read_file(config_ / "settings.unreadable-20240131T154502Z-2.json"), "garbage");
  EXPECT_EQ(read_file(config_ / "settings.unreadable-20240131T154502Z.json"), damaged);
}

TEST_F(SettingsTest, TheInstallIdAndWhatStillReadsOutliveADamagedSettingsFile) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& file)> damage;
    std::vector<std::string> projects;  // the entries the next start still has
    std::string user;
  };
  // The returned function captures by value because the two strings are parameters of a call that
  // has ended by the time it runs. If the text isn't found, find returns npos and replace throws,
  // so a change in the file's layout can't turn a damage step into one that does nothing.
  auto replace_text = [](std::string from, std::string to) {
    return [=](const fs::path& file) {
      std::string text = read_file(file);
      text.replace(text.find(from), from.size(), to);
      write_file(file, text);
    };
  };
  // Text that isn't whole JSON loses the user and the projects. When the JSON parses but one part
  // has the wrong type, just that part is at stake: a numeric branch costs the Demo entry, while
  // Song and the user "bo" survive.
  std::vector<Case> cases{
      {"not JSON at all", [](const fs::path& f) { write_file(f, "garbage"); }, {}, "ana"},
      {"cut off part-way",
       [](const fs::path& f) { write_file(f, read_file(f).substr(0, 60)); },
       {},
       "ana"},
      {"one project entry that doesn't read",
       replace_text(R"("branch": "Demo's line")", R"("branch": 7)"),
       {"Song"},
       "bo"},
      {"a sync account that doesn't read",
       replace_text(R"("url": "https://sync.example")", R"("url": [])"),
       {"Demo", "Song"},
       "bo"},
      {"deleted", [](const fs::path& f) { fs::remove(f); }, {}, "ana"},
      {"a folder in its place",
       [](const fs::path& f) {
         fs::remove(f);
         // The child makes the folder non-empty, so a plain fs::remove can't clear it out of the
         // way.
         fs::create_directories(f / "x");
       },
       {},
       "ana"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ScopedEnv env({{"DOVREL_CONFIG_DIR", dir.path().string()}});
    records::Settings first = load_settings();
    first.user = "bo";
    first.projects["Song"] = {"/music/Song", "s1", "main", false, false, {}};
    first.projects["Demo"] = {"/music/Demo", std::nullopt, "Demo's line", false, true, {}};
    first.sync = records::SyncAccount{"https://sync.example", {{"Song", "h1"}}, {}, ""};
    ASSERT_TRUE(save_settings(first).ok());

    c.damage(dir / "settings.json");
    records::Settings next = load_settings();
    // Holds in all the cases, even those where settings.json is gone, because the id is also kept
    // in a file of its own.
    EXPECT_EQ(next.install, first.install);
    std::vector<std::string> names;
    for (const auto& [name, entry] : next.projects) {
      names.push_back(name);
      EXPECT_EQ(entry, first.projects[name]);
    }
    EXPECT_EQ(names, c.projects);
    EXPECT_EQ(next.user, c.user);
    // What was rescued has already been written back, so the next load finds a whole file and has
    // nothing to repair.
    EXPECT_EQ(*records::from_json_text<records::Settings>(read_file(dir / "settings.json")), next);
  }
}

TEST_F(SettingsTest, TheInstallIdsOwnFileFollowsTheIdThatSettingsJsonCarries) {
  // Ends after a comma on purpose: each use below adds its own install entry and the closing
  // brace.
  const std::string older = R"({"user":"bo","machine":"M","store_root":"/s","projects":{},)";
  // Settings written before the id had a file of its own.
  write_file(config_ / "settings.json", older + R"("install":"0123456789abcdef0123456789abcdef"})");
  EXPECT_EQ(load_settings().install, "0123456789abcdef0123456789abcdef");
  fs::remove(config_ / "settings.json");
  // With settings.json deleted, the id can only come from its own file, which the load above must
  // have filled.
  EXPECT_EQ(load_settings().install, "0123456789abcdef0123456789abcdef");

  // An emptied id makes this a new installation, and the new id is the one that comes back.
  write_file(config_ / "settings.json", older + R"("install":""})");
  // A readable file with an empty id is treated differently from a missing or unreadable one: the
  // id kept in its own file is not brought back but replaced.
  std::string renewed = load_settings().install;
  EXPECT_NE(renewed, "0123456789abcdef0123456789abcdef");
  write_file(config_ / "settings.json", "{");
  EXPECT_EQ(load_settings().install, renewed);
}

// Two commands that loaded the settings at once, as two processes would, each save their own
// changes; neither undoes the other's.
TEST_F(SettingsTest, ASaveWritesBackOnlyItsOwnChangesOntoTheFileAsItIsNow) {
  write_file(config_ / "settings.json", R"({"user":"bo","machine":"M","store_root":"/s",
    "projects":{"Old":{"path":"/o","branch":"main"},"Song":{"path":"/s1","branch":"main"},
                "Demo":{"path":"/d","branch":"main"}},
    "install":"0123456789abcdef0123456789abcdef","sync":{"url":"https://x","projects":{"Song":"h1"}}})");
  // Both copies start from the same file state, with Old, Song and Demo. From here each has to be
  // saved as a set of changes against that state, since writing either one whole would drop what
  // the other did.
  records::Settings a = load_settings();
  records::Settings b = load_settings();

  a.projects["Song"].base = "a1";
  a.projects["New"] = {"/n", std::nullopt, "main", false, false, {}};
  a.sync->projects["New"] = "h2";
  ASSERT_TRUE(save_settings(a).ok());
  b.projects["Demo"].base = "b1";
  b.projects.erase("Old");
  b.tester_token = "code";
  b.sync->left.insert("gone");
  // This save starts from a file that already holds A's changes. B never saw New or base "a1", and
  // both must still be there afterwards, while Old goes because B removed it.
  ASSERT_TRUE(save_settings(b).ok());
  // A's memory still has Old and lacks B's changes; saving again changes only what A changed.
  a.projects["Song"].base = "a2";
  ASSERT_TRUE(save_settings(a).ok());

  records::Settings now = stored();
  std::vector<std::string> names;
  for (const auto& [name, entry] : now.projects) names.push_back(name);
  // Old isn't brought back by A's second save: it is still in A's memory, but A never changed it.
  EXPECT_THAT(names, ElementsAre("Demo", "New", "Song"));
  EXPECT_EQ(now.projects["Song"].base, "a2");
  EXPECT_EQ(now.projects["Demo"].base, "b1");
  EXPECT_EQ(now.tester_token, "code");
  ASSERT_TRUE(now.sync.has_value());
  EXPECT_EQ(now.sync->projects,
            (std::map<std::string, std::string>{{"New", "h2"}, {"Song", "h1"}}));
  EXPECT_THAT(now.sync->left, ElementsAre("gone"));
}

// The window keeps its settings between commands and reads them again before each one.
TEST_F(SettingsTest, RereadingTakesAnotherProcesssSaveAndKeepsWhatLivesOnlyInMemory) {
  write_file(config_ / "settings.json", R"({"user":"bo","machine":"M","store_root":"/s",
    "projects":{"Song":{"path":"/s1","branch":"main"},"Demo":{"path":"/d","branch":"main"}},
    "install":"0123456789abcdef0123456789abcdef","sync":{"url":"https://x","projects":{}}})");
  records::Settings held = load_settings();
  // Set after the load and not saved, like the user name below. The reread therefore has to merge
  // the file into the held settings; copying the file over them would lose both values.
  held.sync->token = "secret";
  records::Settings other = load_settings();
  other.projects["Demo"].base = "b1";
  other.projects.erase("Song");
  ASSERT_TRUE(save_settings(other).ok());
  held.user = "not saved yet";

  reread_settings(held);
  EXPECT_EQ(held.user, "not saved yet");
  EXPECT_EQ(held.sync->token, "secret");
  // Song was removed by the other save and unchanged here, so the removal is taken over.
  ASSERT_EQ(held.projects.size(), 1u);
  EXPECT_EQ(held.projects["Demo"].base, "b1");
  // Saving now writes only what the held settings changed since the reread.
  held.projects["Demo"].branch = "own";
  ASSERT_TRUE(save_settings(held).ok());
  records::Settings now = stored();
  EXPECT_EQ(now.user, "not saved yet");
  EXPECT_EQ(now.projects.size(), 1u);
  EXPECT_EQ(now.projects["Demo"].base, "b1");
  EXPECT_EQ(now.projects["Demo"].branch, "own");

  // A file that doesn't read is neither taken nor set aside; it is written back by the next save.
  const records::Settings before = held;
  write_file(config_ / "settings.json", "{");
  reread_settings(held);
  EXPECT_EQ(held, before);
  EXPECT_EQ(read_file(config_ / "settings.json"), "{");
  // Settings that never came from the file stay as they are.
  records::Settings made;
  made.user = "made";
  // The file is made readable again first, so that if nothing is taken, the reason is that these
  // settings were never loaded and not that the file is damaged.
  write_file(config_ / "settings.json", records::to_pretty_json(before).value());
  reread_settings(made);
  EXPECT_EQ(made.user, "made");
  EXPECT_TRUE(made.projects.empty());
}

TEST_F(SettingsTest, SavingRefusesPathsThatArentTextAndLeavesTheFileAlone) {
  fs::create_directories(home_);
  records::Settings settings = load_settings();
  std::string before = read_file(config_ / "settings.json");
  // The byte 0xFF is valid in a file name on many systems but not in UTF-8, so JSON can't carry
  // the path. The refusal has to come before the file is opened for writing, or the old settings
  // would already be lost.
  settings.store_root = fs::path("/store/\xff");
  Status saved = save_settings(settings);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(read_file(config_ / "settings.json"), before);
}

TEST(LocalProject, IsFoundByItsExactName) {
  records::Settings settings;
  settings.projects["Song"].path = "/music/Song";
  EXPECT_EQ(local_project(settings, "Song")->path, fs::path("/music/Song"));
  // Names differ by case alone here. The error repeats the name as it was asked for.
  auto other = local_project(settings, "song");
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error(), "'song' isn't set up on this computer yet");
}

TEST(ConfigDir, IsTheOverrideOrTheUsersConfigurationFolder) {
  {
    ScopedEnv env({{"DOVREL_CONFIG_DIR", "/x/y"}});
    // The override is used as it stands, with no Dovrel folder added; the general configuration
    // folder below does get one.
    EXPECT_EQ(config_dir(), fs::path("/x/y"));
  }
  // No fixture clears the environment for this test, so the override is unset here; otherwise one
  // from the surrounding shell would win.
  ScopedEnv env({{"DOVREL_CONFIG_DIR", std::nullopt}, {"XDG_CONFIG_HOME", "/xdg"}});
  EXPECT_EQ(config_dir(), fs::path("/xdg/Dovrel"));
}

TEST(TimeText, WritesTheOffsetAndTheFewestFractionDigits) {
  using namespace std::chrono;
  auto at = system_clock::time_point(seconds(1706715902));
  // Fractions come in groups of three digits: none for a whole second, then 3, 6 or 9, so 120 ms
  // is written .120 and not .12. The offset is in seconds and shifts the clock time as well as the
  // suffix: -16200 is 4 h 30 min behind, so 15:45:02 becomes 11:15:02-04:30.
  EXPECT_EQ(time_text(at, 0), "2024-01-31T15:45:02+00:00");
  EXPECT_EQ(time_text(at + milliseconds(120), 0), "2024-01-31T15:45:02.120+00:00");
  EXPECT_EQ(time_text(at + microseconds(1), 3600), "2024-01-31T16:45:02.000001+01:00");
  EXPECT_EQ(time_text(at + nanoseconds(5), -16200), "2024-01-31T11:15:02.000000005-04:30");
}

}  // namespace
}  // namespace dovrel::store
