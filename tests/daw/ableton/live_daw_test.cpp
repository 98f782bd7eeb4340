/*
 * Tests the Live implementation of the Daw interface, from plain questions about paths to work on
 * real folders. The first test needs no files; the others build small projects or a pretend home
 * folder below a temporary directory and read them back. Expected sentences are compared
 * literally, so a change of wording in the implementation has to be made here as well.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "daw/ableton/ableton.h"
#include "daw/daw.h"
#include "support/files.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace dovrel::daw {
namespace {

namespace fs = std::filesystem;

using dovrel::testing::ScopedEnv;
using dovrel::testing::TempDir;

class LiveDawTest : public ::testing::Test {
 protected:
  static void file(const fs::path& p, const std::string& content = "") {
    dovrel::testing::write_file(p, content);
  }
  TempDir temp_{"live"};
  // Initialised from temp_, so it must stay declared after it: members are built in the order of
  // their declaration.
  fs::path dir_ = temp_.path();
};

// Several rows pin down matching rules. The project extension is matched in any case, has_project
// goes by the listed names and not by the folder's own path, and only the last extension leaves a
// project name, so "take 2.1" survives.
TEST(LiveDaw, AnswersTheSimpleOperations) {
  const Daw& live = live_daw();
  EXPECT_EQ(live.name(), "Live");
  EXPECT_EQ(live.detail(), records::Detail::Full);
  EXPECT_TRUE(live.is_project_file("Songs/Mix.ALS"));
  EXPECT_FALSE(live.has_project("/x/Song.als", {"notes.txt"}));
  EXPECT_TRUE(live.has_project("/x", {"notes.txt", "Song.als"}));
  EXPECT_EQ(live.no_project_message("/music/x"),
            "No .als file in /music/x. Pick a Live project folder.");
  EXPECT_EQ(live.project_name("Songs/My Song take 2.1.als"),
            std::optional<std::string>("My Song take 2.1"));
  EXPECT_FALSE(live.opens_dawproject());
  // The Backup folder is matched with exact case at any depth and with either kind of slash, while
  // the .asd ending matches in any case.
  const std::pair<const char*, bool> junk[] = {
      {"Backup/Song [2024-01-01 120000].als", true},
      {"Samples/Processed/Backup/x.wav", true},
      {"backup/x.als", false},
      {"Drums.wav.asd", true},
      {"DRUMS.WAV.ASD", true},
      {"Samples\\Backup\\x.wav", true},
      {"Song.als", false},
  };
  for (auto [path, is] : junk) EXPECT_EQ(live.is_junk(path), is) << path;

  // Bars count from 1 and the end bar is not rendered itself: from 1 to 65 gives a start of 1.1.1
  // and a length of 65 - 1 = 64 bars.
  ExportRequest r{"4/4", {"Bass", "Keys"}, 92.5, 44100, 1, 65, 24};
  EXPECT_EQ(
      live.export_steps(r),
      (std::vector<std::string>{
          "Check the set is at 92.5 BPM, 4/4.",
          "Select these tracks: Bass, Keys. A part made of several tracks needs one file: "
          "group them and select the group.",
          "File \u203a Export Audio/Video. Rendered Track: Selected Tracks Only.",
          "Render Start 1.1.1, Render Length 64.0.0.",
          "Sample Rate 44100, File Type WAV, Bit Depth 24. Normalize off, Render as Loop off.",
      }));
}

TEST_F(LiveDawTest, ReadsSummariesAndPassesSentencesOn) {
  file(dir_ / "Song.als", "<Ableton Creator=\"Live 12\"><LiveSet /></Ableton>");
  file(dir_ / "Bad.als", "JUNK");
  auto s = live_daw().read_summary(dir_, "Song.als");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->creator, "Live 12");
  EXPECT_EQ(live_daw().read_summary(dir_, "Bad.als").error(),
            "can't read set: syntax error at line 1, column 1");
  EXPECT_EQ(live_daw().read_summary(dir_, "Missing.als").error(),
            "No such file or directory (os error 2)");
  // The small set states no tempo, which reads as 0. Changing just that field must give one
  // sentence and nothing about the rest.
  records::SetSummary before = *s, after = *s;
  after.tempo = 120;
  EXPECT_EQ(live_daw().change_summary(before, after),
            std::vector<std::string>{"tempo 0 \u2192 120 BPM"});
}

TEST_F(LiveDawTest, WarnsAboutFilesThatWouldNotTravel) {
  // The project is a subfolder, so that files beside it in the temporary directory count as
  // outside.
  fs::path project = dir_ / "Project";
  file(project / "Samples/kick.wav");
  file(dir_ / "elsewhere/snare.wav");
  file(dir_ / "elsewhere/Bass.amxd");
  file(dir_ / "secret.wav");
  fs::create_directories(project / "Linked");
  // The link sits inside the project but leads out of it, so a file reached through it must not
  // count as part of the project.
  fs::create_symlink(dir_ / "elsewhere", project / "Linked/out");
  std::string outside = (dir_ / "elsewhere/snare.wav").string();
  records::SetSummary s;
  // Each entry holds the path inside the project, the full path and the kind. Of the nine, one is
  // fine, two are audio outside, one is a Max device outside and the Core Library one is not
  // reported. The other four are missing but give three names, as 4.wav appears twice.
  s.samples = {
      {"Samples/kick.wav", "", "audio"},                           // fine
      {"Samples/snare.wav", outside, "audio"},                     // outside
      {"../secret.wav", (dir_ / "secret.wav").string(), "audio"},  // climbs out: outside
      {"Samples/../../secret.wav", "", "audio"},                   // never followed: missing
      {"Linked/out/snare.wav", "", "audio"},                       // through a link: missing
      {"Presets/Bass.amxd", (dir_ / "elsewhere/Bass.amxd").string(), "max"},
      {"", "/nowhere/a/4.wav", "audio"},
      {"Core Library/x.wav", "", "audio"},
      // One missing file the sets name from two folders counts once.
      {"Samples/Imported/4.wav", "", "audio"},
  };
  auto checks = live_daw().set_warnings(project, {{"Song.als", s}});
  // The checks come in a fixed order, audio outside, then Max devices, then missing files, and the
  // lines below index them by it.
  ASSERT_EQ(checks.size(), 3u);
  EXPECT_EQ(checks[0].level, records::Level::Fix);
  EXPECT_EQ(checks[0].text,
            "2 sample(s) live outside the project folder, so your buddy won't get them "
            "(snare.wav, secret.wav).");
  EXPECT_EQ(checks[0].fix, "In Live: File \u203a Collect All and Save, then save in Dovrel.");
  EXPECT_EQ(checks[1].text,
            "1 Max for Live device(s) live outside the project folder (Bass.amxd).");
  EXPECT_EQ(
      checks[2].text,
      "3 file(s) the set uses can't be found on this computer (4.wav, snare.wav, secret.wav).");
  EXPECT_EQ(checks[2].fix, "Find them in Live (File \u203a Manage Files) or ask who has them.");
  // Only the first three names are listed, so 4.wav is left out.
  EXPECT_EQ(ableton::first_file_names({"a/1.wav", "a/2.wav", "b/3.wav", "c/4.wav"}),
            "1.wav, 2.wav, 3.wav");
}

// Version 12.1.5 is found both in the preferences and in the application's Info.plist but is
// listed once, without the date that follows it in the plist. "Live Packs" holds no version and is
// skipped. The edition comes from the application's folder name and is shown on 11.3.21 too, which
// has preferences only.
TEST_F(LiveDawTest, FindsInstalledVersionsNewestFirst) {
  file(dir_ / "home/Library/Preferences/Ableton/Live 11.3.21/Preferences.cfg");
  file(dir_ / "home/Library/Preferences/Ableton/Live 12.1.5/Preferences.cfg");
  file(dir_ / "home/Library/Preferences/Ableton/Live Packs/x");
  file(dir_ / "data/Ableton/Ableton Live 12 Suite/Contents/Info.plist",
       "<dict><key>CFBundleShortVersionString</key>\n<string>12.1.5 (2024-05-01)</string></dict>");
  // All three variables are set so that a Live installed on the computer running the test can't
  // show up in the result.
  ScopedEnv env({{"HOME", (dir_ / "home").string()},
                 {"APPDATA", (dir_ / "none").string()},
                 {"ProgramData", (dir_ / "data").string()}});
  EXPECT_EQ(ableton::installed_live_versions(),
            (std::vector<std::string>{"12.1.5 Suite", "11.3.21 Suite"}));
  // APPDATA still points at the missing folder set above, so now none of the three places exists.
  ScopedEnv none({{"HOME", (dir_ / "none").string()}, {"ProgramData", (dir_ / "none").string()}});
  EXPECT_TRUE(ableton::installed_live_versions().empty());
}

}  // namespace
}  // namespace dovrel::daw
