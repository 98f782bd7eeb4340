// Writing a save into a project folder: the result when it works, and for a failure at every
// stage, that the folder is byte for byte what it was with no staging folder left behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>

#include "platform/platform.h"
#include "store/new_saves.h"
#include "store/versions_fixtures.h"

namespace dovrel::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Renames go to the system unless the rule picks one to fail, with the error it gives.
class RenameRule {
 public:
  using Rule = std::function<int(const fs::path& from, const fs::path& to)>;  // 0: let it pass
  // The rule is asked before each rename that reaches the replacement. A non-zero answer stops the
  // rename before anything on disk moves, so a refused file stays exactly where it was.
  explicit RenameRule(Rule rule)
      : rename_([this](const fs::path& from, const fs::path& to) -> std::error_code {
          if (int code = rule_(from, to)) {
            ++failed;
            return {code, std::system_category()};
          }
          // The real rename's errno is read straight after the failure, before another call can
          // overwrite it, and comes back in the same category as a made-up error, so callers can't
          // tell the two apart.
          if (std::rename(from.c_str(), to.c_str()) != 0) return {errno, std::system_category()};
          return {};
        }),
        rule_(std::move(rule)) {}
  // Counts refused renames, not those the system itself failed. With a rule that keeps refusing
  // one file, this is the number of tries made for it.
  int failed = 0;

 private:
  // Initialised before rule_, following declaration order. The lambda holds this and reads rule_
  // when a rename happens, not when it is built, so the order does no harm as long as nothing is
  // renamed during construction.
  platform::ScopedRename rename_;
  Rule rule_;
};

// Looks at the direct parent alone: ".dovrel-outgoing/1" counts as inside, a file one folder
// deeper would not. That suits the staging folders, whose entries are plain numbers.
bool inside(const fs::path& path, std::string_view staging) {
  return path.parent_path().filename() == staging;
}

// Fixture for writes into one project folder from one exchange place. dir_ has to stay first,
// since the members after it build their paths from it and it must be destroyed after them.
class Materialize : public ::testing::Test {
 protected:
  TempDir dir_;
  ScopedEnv env_{{{"DOVREL_CONFIG_DIR", (dir_ / "config").string()}}};
  backend::FolderBackend place_{dir_ / "store", "Song"};
  fs::path folder_ = dir_ / "Song Project";
  // Adds up the waits asked for through sleep_, so a test can check how long retries would have
  // taken. It is declared before sleep_ because that lambda adds to it.
  std::chrono::milliseconds slept_{0};
  platform::ScopedSleep sleep_{[this](std::chrono::milliseconds ms) { slept_ += ms; }};

  // Puts content into the exchange place and answers its entry under path.
  records::FileEntry stored(const std::string& path, const std::string& content) {
    // The same source path is overwritten on every call. The entry's hash and size are taken from
    // the file as written, so they match the content unless a test damages the stored copy later.
    fs::path source = dir_ / "source";
    write_file(source, content);
    auto hash = platform::hash_file(source);
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value.
    EXPECT_TRUE(place_.put_file(source, hash->hash, hash->size));
    return {path, hash->hash, hash->size};
  }

  // A folder with a bit of everything: a file to replace, one to keep, one the save lacks, a
  // folder where the save has a file, hidden and junk files, an empty folder and a link.
  std::vector<records::FileEntry> lived_in_folder() {
    // The order of the returned entries matters to the tests. Samples/kick.wav (index 1) already
    // has the right content and isn't fetched, so the other four are staged as 0 Song.als, 1 Mix,
    // 2 New/deep/file.wav and 3 Samples/new.wav. The rename rules pick files by these numbers.
    write_file(folder_ / "Song.als", live_set({"Old"}));
    write_file(folder_ / "Samples/kick.wav", "kick");
    write_file(folder_ / "Samples/old.wav", "old");
    write_file(folder_ / "Mix/take.wav", "take");
    // Lies in a folder that the save replaces with a file, so it can't survive a successful write,
    // but a failed write must bring it back along with Mix.
    write_file(folder_ / "Mix/.hidden", "hidden");
    write_file(folder_ / ".git/config", "git");
    write_file(folder_ / "Samples/kick.wav.asd", "junk");
    fs::create_directories(folder_ / "Empty");
    write_file(dir_ / "outside/secret.wav", "secret");
    fs::create_symlink(dir_ / "outside", folder_ / "Elsewhere");
    return {stored("Song.als", live_set({"New"})), stored("Samples/kick.wav", "kick"),
            stored("Mix", "mix file"), stored("New/deep/file.wav", "new"),
            stored("Samples/new.wav", "new sample")};
  }

  // Runs a write that must fail, and checks that it changed nothing.
  std::string failing(backend::Backend& place, const std::vector<records::FileEntry>& files) {
    // Taken before the write and compared after it, so a file that was moved aside and not put
    // back, or a new one left behind, shows up as a difference.
    auto before = snapshot(folder_);
    Status written = store::materialize_save(place, folder_, files);
    EXPECT_FALSE(written);
    EXPECT_EQ(snapshot(folder_), before);
    // symlink_status looks at the entry itself, so even a dangling link under the staging name
    // would be noticed; plain exists would follow it and answer false.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder_ / ".dovrel-incoming")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder_ / ".dovrel-outgoing")));
    // The expectation above doesn't stop the function, so a write that wrongly succeeded gets here
    // too and must not be asked for an error.
    return written ? std::string() : written.error();
  }
};

TEST_F(Materialize, WritesExactlyTheSaveAndLeavesWhatTheScanSkipsAlone) {
  std::vector<records::FileEntry> files = lived_in_folder();
  ASSERT_TRUE(store::materialize_save(place_, folder_, files));
  // Samples/old.wav and Mix/take.wav are missing here because the save lacks them. The hidden
  // .git, the .asd file, the link and the folder that was already empty stay, although the save
  // lacks them too.
  std::map<std::string, std::string> expected{
      {".git", "dir"},
      {".git/config", "file:git"},
      {"Elsewhere", "link:" + (dir_ / "outside").string()},
      {"Empty", "dir"},
      {"Mix", "file:mix file"},
      {"New", "dir"},
      {"New/deep", "dir"},
      {"New/deep/file.wav", "file:new"},
      {"Samples", "dir"},
      {"Samples/kick.wav", "file:kick"},
      {"Samples/kick.wav.asd", "file:junk"},
      {"Samples/new.wav", "file:new sample"},
      {"Song.als", "file:" + live_set({"New"})},
  };
  EXPECT_EQ(snapshot(folder_), expected);
  EXPECT_EQ(read_file(dir_ / "outside/secret.wav"), "secret");

  // The same save again fetches and moves nothing.
  ASSERT_TRUE(store::materialize_save(place_, folder_, files));
  EXPECT_EQ(snapshot(folder_), expected);
}

TEST_F(Materialize, NamesThatDifferOnlyInCaseAreReplacedAndEmptiedFoldersGo) {
  // Same content as the save's file but spelled differently in both folder and name. Matching
  // content isn't enough to keep it: the result must carry the save's spelling.
  write_file(folder_ / "samples/Kick.wav", "kick");
  write_file(folder_ / "Keep/a.wav", "a");
  // A skipped file keeps its folder alive: Keep loses a.wav but stays because Thumbs.db is still
  // in it, while the old samples folder ends up empty and goes.
  write_file(folder_ / "Keep/Thumbs.db", "skipped");
  ASSERT_TRUE(store::materialize_save(place_, folder_, {stored("Samples/kick.wav", "kick")}));
  EXPECT_EQ(snapshot(folder_), (std::map<std::string, std::string>{
                                   {"Keep", "dir"},
                                   {"Keep/Thumbs.db", "file:skipped"},
                                   {"Samples", "dir"},
                                   {"Samples/kick.wav", "file:kick"},
                               }));
}

TEST_F(Materialize, ALinkWhereAFileGoesIsReplacedAsALink) {
  write_file(dir_ / "outside/Song.als", "theirs");
  fs::create_directories(folder_);
  // If the write followed this link, the file outside the project would end up as "ours". The link
  // itself has to be replaced by a regular file.
  fs::create_symlink(dir_ / "outside/Song.als", folder_ / "Song.als");
  ASSERT_TRUE(store::materialize_save(place_, folder_, {stored("Song.als", "ours")}));
  EXPECT_FALSE(fs::is_symlink(folder_ / "Song.als"));
  EXPECT_EQ(read_file(folder_ / "Song.als"), "ours");
  EXPECT_EQ(read_file(dir_ / "outside/Song.als"), "theirs");
}

TEST_F(Materialize, KeepsTheCountersOfARunningCopy) {
  std::vector<records::FileEntry> files = lived_in_folder();
  store::advance_copy_progress(5);  // no copy runs: nothing to advance
  EXPECT_EQ(store::copy_progress(), std::nullopt);
  store::begin_copy_progress("Song");
  ASSERT_TRUE(store::materialize_save(place_, folder_, files));
  // files[1] is left out because kick.wav is already in place. Mix, file.wav and new.wav add 8 + 3
  // + 10 = 21 bytes to the size of the set, over 4 files.
  std::uint64_t bytes = files[0].size + files[2].size + files[3].size + files[4].size;
  EXPECT_EQ(store::copy_progress(), (records::CopyProgress{"Song", 4, 4, bytes, bytes}));
  ASSERT_TRUE(store::materialize_save(place_, folder_, files));
  // The second write has nothing to fetch, so it sets the totals to zero instead of keeping the 4
  // files of the first.
  EXPECT_EQ(store::copy_progress(), (records::CopyProgress{"Song", 0, 0, 0, 0}));
  store::set_copy_totals(1, 10);
  store::advance_copy_progress(4);
  // 4 + 40 would be 44 of 10 bytes; the counter stops at the total, so progress can't pass the
  // end.
  store::advance_copy_progress(40);
  EXPECT_EQ(store::copy_progress()->bytes_done, 10u);
  store::end_copy_progress();
  EXPECT_EQ(store::copy_progress(), std::nullopt);
}

TEST_F(Materialize, AFailureAtAnyStageLeavesTheFolderAsItWas) {
  std::vector<records::FileEntry> files = lived_in_folder();
  const std::string busy =
      " is in use by another program (is the project open in your DAW?). "
      "Close it there and try again; nothing in your project was changed.";
  // One way for a write to fail. The cases run in order on the same folder and store, so each must
  // leave both usable for the next.
  struct Case {
    std::string name;
    std::function<std::string()> run;  // gives the failure's text
    std::string expected;              // the text, or its start when it ends with "..."
  };
  // Works on a copy, so an extra entry lasts for one case and doesn't pile up in files.
  auto with = [&](records::FileEntry extra) {
    std::vector<records::FileEntry> more = files;
    more.push_back(std::move(extra));
    return more;
  };
  std::vector<Case> cases{
      {"stored file damaged",
       [&] {
         // Storing the same content again gives the same hash, which leads to the stored file to
         // damage.
         records::FileEntry entry = stored("Samples/new.wav", "new sample");
         fs::path file = dir_ / "store/Song/files" / entry.hash.substr(0, 2) / entry.hash;
         // Ten bytes, as many as "new sample", so a size check alone would let it pass and the
         // hash has to catch it.
         write_file(file, "new sampl!");
         std::string text = failing(place_, files);
         // The damaged file is taken away and the right content stored again, because the later
         // cases fetch this same entry.
         fs::remove(file);
         stored("Samples/new.wav", "new sample");
         return text;
       },
       "Samples/new.wav in the shared folder is damaged or not complete yet (..."},
      {"stored file missing",
       [&] {
         return failing(place_, with({"Samples/gone.wav", std::string(64, 'a'), 3}));
       },
       "Samples/gone.wav in the shared folder is damaged or not complete yet (No such file or "
       "directory (os error 2)). Nothing in your project was changed; try again once the shared "
       "folder has finished syncing."},
      {"disk full while fetching",
       [&] {
         // The error comes from the exchange place while it hands over the file, so the text
         // blames the shared folder even though the cause is a full disk. The case with /dev/full
         // below has the disk fill on the project's side and gets a different text.
         PlaceAs fake(dir_ / "store", "Song", "folder");
         fake.failing_hash = files[3].hash;
         return failing(fake, files);
       },
       "New/deep/file.wav in the shared folder is damaged or not complete yet (No space left on "
       "device (os error 28)). Nothing in your project was changed; try again once the shared "
       "folder has finished syncing."},
      {"hosted download fails",
       [&] {
         PlaceAs fake(dir_ / "store", "Song", "sync");
         // The failure text ends in "Try again." twice. The message shown carries neither and ends
         // with the assurance that nothing was changed.
         fake.failing_hash = files[0].hash;
         fake.failure = "A file came down damaged from Dovrel Sync. Try again. Try again.";
         return failing(fake, files);
       },
       "Couldn't get Song.als from Dovrel Sync: A file came down damaged from Dovrel Sync. "
       "Nothing in your project was changed."},
      {"name Windows can't use",
       [&] { return failing(place_, with(stored("Samples/Con.wav", "x"))); },
       "Samples/Con.wav has a name Windows can't use (\"Con.wav\"). Ask whoever added it to "
       "rename it and save again; nothing in your project was changed."},
      {"path outside the folder",
       [&] {
         // Hash and size belong to a file that is really stored, so the path is the one thing
         // wrong with this entry.
         return failing(place_, with({"../up.wav", files[0].hash, files[0].size}));
       },
       "'../up.wav' isn't a path inside the project; the save is damaged."},
      {"link on the way",
       [&] { return failing(place_, with(stored("Elsewhere/secret.wav", "mine"))); },
       (folder_ / "Elsewhere").string() + " is a link to somewhere else; Dovrel won't write "
                                          "through it."},
      {"file in use while moving aside",
       [&] {
         RenameRule rule([](const fs::path& from, const fs::path& to) {
           return inside(to, ".dovrel-outgoing") && from.filename() == "Song.als" ? EBUSY : 0;
         });
         std::string text = failing(place_, files);
         // Seven tries have six waits between them. Waits that double from 50 ms give exactly this
         // sum: 50 + 100 + 200 + 400 + 800 + 1600 = 3150.
         EXPECT_EQ(rule.failed, 7);
         EXPECT_EQ(slept_.count(), 3150);
         return text;
       },
       "Song.als" + busy},
      {"move aside fails otherwise",
       [&] {
         // Hits the folder Mix itself, which has to make way for the save's file of that name.
         // EXDEV doesn't mean a file is in use, so the text gives the system's reason instead of
         // pointing at the DAW.
         RenameRule rule([](const fs::path& from, const fs::path& to) {
           return inside(to, ".dovrel-outgoing") && from.filename() == "Mix" ? EXDEV : 0;
         });
         return failing(place_, files);
       },
       "Couldn't move Mix (Invalid cross-device link (os error 18)). Nothing in your project was "
       "changed."},
      {"file in use while placing",
       [&] {
         // Staged file 3 is Samples/new.wav. The old files are already aside when placing starts,
         // so this failure needs a real undo. EACCES is reported with the same words as EBUSY.
         RenameRule rule([](const fs::path& from, const fs::path&) {
           return inside(from, ".dovrel-incoming") && from.filename() == "3" ? EACCES : 0;
         });
         return failing(place_, files);
       },
       "Samples/new.wav" + busy},
      {"the project folder's disk is full",
       [&] {
         // Each fetched file goes to a device that is always full.
         PlaceAs full(dir_ / "store", "Song", "folder");
         full.before_open = [&] {
           std::error_code ignored;
           // Links 0 to 7 cover the four fetched files with room to spare. A link that is already
           // there gives an error in ignored rather than an exception.
           for (int i = 0; i < 8; ++i) {
             fs::create_symlink("/dev/full", folder_ / ".dovrel-incoming" / std::to_string(i),
                                ignored);
           }
         };
         return failing(full, files);
       },
       "Dovrel couldn't copy Song.als into your project folder because the disk that holds " +
           folder_.string() + " is full; nothing in your project was changed."},
      {"the project folder is on a disk that can only be read",
       [&] {
         // Refuses every move aside, so the text names the first one tried, Mix/take.wav, and the
         // folder that file is in.
         RenameRule rule([](const fs::path&, const fs::path& to) {
           return inside(to, ".dovrel-outgoing") ? EROFS : 0;
         });
         return failing(place_, files);
       },
       "Couldn't write Mix/take.wav because " + folder_.string() +
           "/Mix is on a disk that can only be read. Make the folder writable and try again; "
           "nothing in your project was changed."},
      {"a folder can't be made for a file",
       [&] { return failing(place_, with(stored("Mix/inside.wav", "in"))); },
       "Mix/inside.wav can't go into your project folder because Mix there is a file, not a "
       "folder; nothing in your project was changed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case at zero, so the 3150 ms expected above doesn't include waits from an
    // earlier case.
    slept_ = std::chrono::milliseconds(0);
    std::string text = c.run();
    // The three dots are cut off and the rest must be the start of the text, for a message whose
    // ending the case leaves open.
    if (c.expected.ends_with("...")) {
      EXPECT_THAT(text, StartsWith(c.expected.substr(0, c.expected.size() - 3)));
    } else {
      EXPECT_EQ(text, c.expected);
    }
  }
  // And after all that, the write still works.
  ASSERT_TRUE(store::materialize_save(place_, folder_, files));
  EXPECT_EQ(read_file(folder_ / "Mix"), "mix file");
}

TEST_F(Materialize, FetchingOnSeveralThreadsReportsTheFirstDamagedFileInOrder) {
  std::vector<records::FileEntry> files;
  for (int i = 0; i < 4; ++i) {
    // Each file is 9 MiB (9,437,184 bytes) of one repeated letter, so the four have different
    // hashes and none can stand in for another.
    files.push_back(
        stored("take" + std::to_string(i) + ".wav", std::string(9 << 20, char('a' + i))));
  }
  // Two files are damaged at their full size. take3 may well be found out first when fetches
  // overlap, but the answer has to name take1, so the message doesn't depend on timing.
  for (int i : {1, 3}) {
    const std::string& hash = files[i].hash;
    write_file(dir_ / "store/Song/files" / hash.substr(0, 2) / hash, std::string(9 << 20, 'z'));
  }
  fs::create_directories(folder_);
  EXPECT_THAT(failing(place_, files), StartsWith("take1.wav in the shared folder is damaged"));
}

TEST_F(Materialize, WhatCannotBePutBackStaysInTheOutgoingFolder) {
  std::vector<records::FileEntry> files = lived_in_folder();
  RenameRule rule([](const fs::path& from, const fs::path& to) {
    // Placing Samples/new.wav fails, which starts the undo while the old files are aside.
    if (inside(from, ".dovrel-incoming") && from.filename() == "3") return EXDEV;
    // Putting Samples/old.wav back fails too.
    if (inside(from, ".dovrel-outgoing") && to.filename() == "old.wav") return EXDEV;
    // All other renames pass, so the undo can put back everything except old.wav.
    return 0;
  });
  Status written = store::materialize_save(place_, folder_, files);
  ASSERT_FALSE(written);
  fs::path outgoing = folder_ / ".dovrel-outgoing";
  EXPECT_EQ(written.error(),
            "Dovrel couldn't finish writing the version (Couldn't move Samples/new.wav (Invalid "
            "cross-device link (os error 18)). Nothing in your project was changed.) and couldn't "
            "put every file back; the rest are in " +
                outgoing.string() + ".");
  // Files put aside are numbered too, and 1 is Samples/old.wav. Nothing else is left here, which
  // shows that one failed move didn't stop the undo of the others.
  EXPECT_EQ(snapshot(outgoing), (std::map<std::string, std::string>{{"1", "file:old"}}));
  EXPECT_EQ(read_file(folder_ / "Song.als"), live_set({"Old"}));
  EXPECT_EQ(read_file(folder_ / "Mix/take.wav"), "take");

  // Files left aside by an earlier write are never cleared away.
  auto before = snapshot(folder_);
  // The rule is still in force, but the write is refused before it matters: a file in the outgoing
  // folder may be the user's last copy.
  Status again = store::materialize_save(place_, folder_, files);
  EXPECT_EQ(again.error(), outgoing.string() +
                               " holds files put aside by an earlier write of a version that "
                               "didn't finish. Move back anything you still need and delete "
                               "that folder, then try again; nothing in your project was changed.");
  EXPECT_EQ(snapshot(folder_), before);
}

TEST_F(Materialize, LeftoverStagingFoldersThatHoldNothingOfTheUsersAreReused) {
  std::vector<records::FileEntry> files = lived_in_folder();
  // Has the name the first fetched file will get. A half-fetched file can be fetched again, so the
  // incoming folder may be cleared even when it holds something.
  write_file(folder_ / ".dovrel-incoming/0", "half a file");
  // Empty, so nothing of the user's can be lost. With a file in it, the write would be refused as
  // in the test before.
  fs::create_directories(folder_ / ".dovrel-outgoing");
  ASSERT_TRUE(store::materialize_save(place_, folder_, files));
  EXPECT_FALSE(fs::exists(folder_ / ".dovrel-incoming"));
  EXPECT_FALSE(fs::exists(folder_ / ".dovrel-outgoing"));
  EXPECT_EQ(read_file(folder_ / "Song.als"), live_set({"New"}));
}

TEST(WindowsNames, RefusesWhatWindowsCantHold) {
  // Device names count in either case and with any extension: "lpt9.tar.gz" is judged by what
  // comes before the first dot, and "nul .txt" still counts with a space before it. A dot or space
  // at the end is refused as well.
  for (std::string_view bad : {"CON", "Aux.wav", "lpt9.tar.gz", "nul .txt", "com1", "a?b", "x*",
                               "<a>", "a|b", "say \"hi\"", "Mix.", "Take 1 "}) {
    EXPECT_TRUE(store::is_unusable_on_windows(bad)) << bad;
  }
  // Near misses: com0 isn't reserved while com1 is, a longer word or a leading space makes a
  // different name, and neither an empty name nor one that starts with a dot is refused.
  for (std::string_view good :
       {"con1", "com0", "console.wav", "prn-mix.wav", " con", "Kick.wav", "", ".als"}) {
    EXPECT_FALSE(store::is_unusable_on_windows(good)) << good;
  }
}

TEST(CheckSavePath, JoinsOnlyPathsThatStayInsideWithoutLinks) {
  TempDir dir;
  fs::create_directories(dir / "real");
  fs::create_symlink(dir / "real", dir / "link");
  // Nothing called a exists in the folder, so parts that aren't there yet are accepted and the
  // path is simply joined.
  EXPECT_EQ(*store::check_save_path(dir.path(), "a/b.wav"), dir / "a/b.wav");
  EXPECT_EQ(*store::check_save_path(dir.path(), "link"), dir / "link");  // the last isn't examined
  EXPECT_EQ(
      store::check_save_path(dir.path(), "link/b.wav").error(),
      (dir / "link").string() + " is a link to somewhere else; Dovrel won't write through it.");
  // In order: empty, absolute, climbing out, a dot part, an empty part, a drive letter, a
  // backslash and a control character. "a/../b" would end up inside but is refused all the same.
  for (std::string_view bad :
       {"", "/etc/passwd", "a/../b", "./a", "a//b", "C:/x", "a\\b", "a\tb"}) {
    EXPECT_EQ(store::check_save_path(dir.path(), bad).error(),
              "'" + std::string(bad) + "' isn't a path inside the project; the save is damaged.")
        << bad;
  }
}

}  // namespace
}  // namespace dovrel::testing
