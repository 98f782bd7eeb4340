// The rows that show things of this computer's disk, called as the page calls them.
#include <gtest/gtest.h>

#include "command_harness.h"
#include "support/files.h"

namespace dovrel::commands {
namespace {

using namespace testing;
using dovrel::testing::write_file;

// The fixture builds a real folder tree in a temporary directory and registers it as the project
// "Song", so the commands meet actual files and links. Each test sends JSON through the dispatcher
// and then reads what the desktop recorded. Members are made in the order they are declared: dir_
// has to come before project_, and app_ and desktop_ before dispatcher_.
class FolderCommands : public ::testing::Test {
 protected:
  FolderCommands() {
    fs::create_directories(project_ / "Samples");
    write_file(project_ / "Song.als", "set");
    write_file(dir_ / "outside.als", "not ours");
    // Through this link "elsewhere/outside.als" names a file that does exist, so a refusal of it
    // comes from where the path leads and not from a missing file.
    fs::create_directory_symlink(dir_.path(), project_ / "elsewhere");  // leads out
    auto live = app_.lock();
    // Neither level of this folder is made here; the reveal_store tests depend on that.
    live->store_root = dir_ / "store" / "nested";
    live->projects["Song"].path = project_;
    live->projects["Song"].branch = "main";
  }

  // The result carries its own quotes and escapes, so it is spliced into a payload as a whole
  // value.
  std::string path_json(const fs::path& p) { return records::to_compact_json(p).value(); }

  TempDir dir_;
  fs::path project_ = dir_ / "Song Project";
  app::App app_;
  ScriptedDesktop desktop_;
  Dispatcher dispatcher_{app_, desktop_};
};

TEST_F(FolderCommands, PickFolderStartsAtTheNearestExistingFolder) {
  struct Case {
    std::string payload;
    std::optional<fs::path> start;
  };
  // A missing, null or empty "near" gives no start at all. A file gives its folder, "gone/deeper"
  // climbs two missing levels back to the project, and a link to a folder is kept as it was named,
  // not resolved.
  const std::vector<Case> cases = {
      {"{}", std::nullopt},
      {R"({"near":null})", std::nullopt},
      {R"({"near":""})", std::nullopt},
      {R"({"near":)" + path_json(project_ / "Song.als") + "}", project_},
      {R"({"near":)" + path_json(project_ / "gone" / "deeper") + "}", project_},
      {R"({"near":)" + path_json(project_ / "elsewhere") + "}", project_ / "elsewhere"},
  };
  desktop_.chosen_folder = project_ / "Samples";
  for (const auto& c : cases) {
    EXPECT_EQ(call(dispatcher_, "pick_folder", json(c.payload)),
              json_answer(path_json(project_ / "Samples")));
    // Each call adds one start, so the last one belongs to this case.
    EXPECT_EQ(desktop_.folder_starts.back(), c.start) << c.payload;
  }
  // With no folder chosen the answer is null, not a rejection.
  desktop_.chosen_folder.reset();
  EXPECT_EQ(call(dispatcher_, "pick_folder"), json_answer("null"));
  EXPECT_EQ(call(dispatcher_, "pick_folder", json(R"({"near":5})")),
            rejected("invalid args `near` for command `pick_folder`: invalid type: integer `5`, "
                     "expected a string"));
}

TEST_F(FolderCommands, RevealAndRevealStoreOpenTheirFolders) {
  EXPECT_EQ(call(dispatcher_, "reveal", json(R"({"name":"Song"})")), json_answer("null"));
  EXPECT_EQ(call(dispatcher_, "reveal_store"), json_answer("null"));
  // The command itself has to make the store folder before it opens it.
  EXPECT_TRUE(fs::is_directory(dir_ / "store" / "nested"));
  EXPECT_EQ(desktop_.opened,
            (std::vector<std::string>{project_.string(), (dir_ / "store" / "nested").string()}));

  // Project names are matched with their case.
  EXPECT_EQ(call(dispatcher_, "reveal", json(R"({"name":"song"})")),
            rejected("'song' isn't set up on this computer yet"));
  // The desktop's own failure text must reach the page unchanged.
  desktop_.open_failure = "Launcher xdg-open failed with 4";
  EXPECT_EQ(call(dispatcher_, "reveal", json(R"({"name":"Song"})")),
            rejected("Launcher xdg-open failed with 4"));
}

TEST_F(FolderCommands, RevealStoreReportsAFolderItCannotMake) {
  // A file named "store" blocks the parent of "store/nested", so the folder can't be created.
  write_file(dir_ / "store", "a file where the folder should go");
  Answer answer = call(dispatcher_, "reveal_store");
  EXPECT_EQ(answer.kind, Answer::Kind::Rejection);
  // The system's wording differs between platforms, so only the fixed part is compared.
  EXPECT_NE(answer.body.find("(os error"), std::string::npos) << answer.body;
  EXPECT_TRUE(desktop_.opened.empty());
}

TEST_F(FolderCommands, OpenSetOpensOnlySetsInsideTheProject) {
  EXPECT_EQ(call(dispatcher_, "open_set", json(R"({"name":"Song","set":"Song.als"})")),
            json_answer("null"));
  // The set need not exist: only its form and the links on its way are checked.
  EXPECT_EQ(call(dispatcher_, "open_set", json(R"({"name":"Song","set":"Takes/Later.als"})")),
            json_answer("null"));
  EXPECT_EQ(desktop_.opened, (std::vector<std::string>{(project_ / "Song.als").string(),
                                                       (project_ / "Takes/Later.als").string()}));

  // Emptied here so that the check at the end covers every refusal that follows.
  desktop_.opened.clear();
  // "Samples/../../outside.als" steps back to the project and then out of it. "./Song.als" would
  // land on a real set of the project and is refused all the same: the form of the path counts,
  // not only its target.
  for (std::string set : {"../outside.als", "/etc/passwd", "Samples/../../outside.als", "",
                          "elsewhere/outside.als", "a\\b.als", "./Song.als"}) {
    EXPECT_EQ(
        call(dispatcher_, "open_set", json(R"({"name":"Song","set":)" + path_json(set) + "}")),
        rejected("Dovrel only opens sets that are inside the project's folder."))
        << set;
  }
  EXPECT_EQ(call(dispatcher_, "open_set", json(R"({"name":"Other","set":"Song.als"})")),
            rejected("'Other' isn't set up on this computer yet"));
  // A file a collaborator's record calls a set is opened only when the project's DAW calls it so:
  // the desktop would run a launcher or a script as readily as it opens a set.
  write_file(project_ / "Night.desktop", "[Desktop Entry]\nExec=sh\n");
  // These all lie inside the project, so they get past the check on place and meet the one on
  // kind. "Song.als.exe" shows that the last extension decides.
  for (std::string set : {"Night.desktop", "Samples/run.sh", "Song.als.exe", "Samples"}) {
    EXPECT_EQ(
        call(dispatcher_, "open_set", json(R"({"name":"Song","set":)" + path_json(set) + "}")),
        rejected("That isn't a Live set."))
        << set;
  }
  EXPECT_TRUE(desktop_.opened.empty());
}

TEST_F(FolderCommands, RevealFileShowsTheFolderOfAFileInAProject) {
  auto reveal_file = [&](const fs::path& p) {
    return call(dispatcher_, "reveal_file", json(R"({"path":)" + path_json(p) + "}"));
  };
  // For a file and for a subfolder alike, the folder that holds it is opened, here the project
  // folder both times.
  EXPECT_EQ(reveal_file(project_ / "Song.als"), json_answer("null"));
  EXPECT_EQ(reveal_file(project_ / "Samples"), json_answer("null"));
  // The project folder itself, as the files page names a project gone from the shared folder.
  EXPECT_EQ(reveal_file(project_), json_answer("null"));
  // A trailing separator leaves an empty last part, whose plain parent would be the project
  // itself; the answer must still be the folder above.
  EXPECT_EQ(reveal_file(project_ / ""), json_answer("null"));
  EXPECT_EQ(desktop_.opened,
            (std::vector<std::string>{project_.string(), project_.string(), dir_.path().string(),
                                      dir_.path().string()}));

  desktop_.opened.clear();
  // A missing path inside a project gets a different sentence from a path outside.
  EXPECT_EQ(reveal_file(project_ / "missing.wav"), rejected("That isn't on this computer."));
  const Answer outside =
      rejected("Dovrel only shows files that are inside your projects' folders.");
  // The folder above the project is refused when asked for by name, although revealing the project
  // opens it. A relative path is refused even though the project has a file of that name.
  for (const fs::path& p : {dir_ / "outside.als", dir_.path(), project_ / ".." / "outside.als",
                            project_ / "elsewhere" / "outside.als", fs::path("Song.als")}) {
    EXPECT_EQ(reveal_file(p), outside) << p;
  }
  EXPECT_TRUE(desktop_.opened.empty());
  EXPECT_EQ(call(dispatcher_, "reveal_file", json(R"({"path":true})")),
            rejected("invalid args `path` for command `reveal_file`: invalid type: boolean "
                     "`true`, expected path string"));
}

}  // namespace
}  // namespace dovrel::commands
