// Where the state view suggests putting new project copies: the desktop's own music folder,
// which is named in the user's language and may be moved anywhere.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/files.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "views/project_view_fixture.h"
#include "views/state_view.h"

namespace dovrel::views {
namespace {

namespace fs = std::filesystem;
using dovrel::testing::TwoComputerStore;

TEST(StateViewFolders, ProjectCopiesGoToTheDesktopsMusicFolder) {
  TwoComputerStore store;
  const fs::path home = store.temp() / "Home";
  testing::ScopedEnv config({{"XDG_CONFIG_HOME", (store.temp() / "Desktop Config").string()}});
  testing::write_file(store.temp() / "Desktop Config/user-dirs.dirs",
                      "XDG_MUSIC_DIR=\"$HOME/Musik\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
  fs::create_directories(home / "Dokumente/Ableton");
  // $HOME/Music exists too, but it isn't the desktop's music folder.
  EXPECT_EQ(build_app_state(store.settings()).projects_dir, home / "Dokumente/Ableton");
  fs::create_directories(home / "Musik/Ableton");
  EXPECT_EQ(build_app_state(store.settings()).projects_dir, home / "Musik/Ableton");
}

// The file is written for a shell; only its plain forms are taken, and anything else falls back
// to the folders under $HOME.
TEST(StateViewFolders, UserDirsAreTakenOnlyInTheirPlainForms) {
  testing::TempDir temp("user-dirs");
  testing::ScopedEnv env({{"HOME", "/home/ana"}, {"XDG_CONFIG_HOME", temp.path().string()}});
  EXPECT_EQ(platform::user_folder(platform::UserFolder::Music),
            fs::path("/home/ana/Music"));  // no file
  struct Case {
    const char* line;
    const char* music;
  };
  const Case cases[] = {
      {"XDG_MUSIC_DIR=\"$HOME/Musik\"", "/home/ana/Musik"},
      {"XDG_MUSIC_DIR=\"/data/Musique\"", "/data/Musique"},
      {"# XDG_MUSIC_DIR=\"/nope\"\nXDG_MUSIC_DIR=\"$HOME/Ljud\"", "/home/ana/Ljud"},
      {"XDG_MUSIC_DIR=\"/first\"\nXDG_MUSIC_DIR=\"/second\"", "/second"},
      {"XDG_MUSIC_DIR=\"$HOME\"", "/home/ana/Music"},
      {"XDG_MUSIC_DIR=\"relative/Music\"", "/home/ana/Music"},
      {"XDG_MUSIC_DIR=$HOME/Unquoted", "/home/ana/Music"},
      {"XDG_MUSIC_DIR=\"$(rm -rf ~)\"", "/home/ana/Music"},
      {"XDG_MUSIC_DIR=\"$HOME/$USER\"", "/home/ana/Music"},
      {"XDG_MUSIC_DIR=\"/a\\\"b\"", "/home/ana/Music"},
      {"XDG_MUSIC_DIRS=\"/other\"", "/home/ana/Music"},
  };
  for (const auto& c : cases) {
    testing::write_file(temp.path() / "user-dirs.dirs",
                        std::string(c.line) + "\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(platform::user_folder(platform::UserFolder::Music), fs::path(c.music)) << c.line;
    EXPECT_EQ(platform::user_folder(platform::UserFolder::Documents),
              fs::path("/home/ana/Dokumente"))
        << c.line;
  }
}

}  // namespace
}  // namespace dovrel::views
