/*
 * Checks how two states of a project are compared and put into words: files by path and hash, sets
 * by their summaries. The first tests work on summaries and file lists made by hand, and take the
 * expected lines for a changed set from the DAW layer instead of repeating its wording. The later
 * ones run on a folder on disk, where a scan lists the files, the sets are read, and local_changes
 * compares both with the base save named in the settings. That save has to be in the store before
 * it is named, or the comparison ends in an error. One more test covers which folders may be used
 * next to the shared store.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "daw/ableton/ableton.h"
#include "platform/platform.h"
#include "records/json.h"
#include "store/base_files.h"
#include "store/store.h"
#include "support/files.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace dovrel::store {
namespace {

using dovrel::testing::ScopedEnv;
using dovrel::testing::TempDir;
using dovrel::testing::write_file;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
namespace fs = std::filesystem;

// The track id is the same in every summary, so two summaries with different names describe one
// renamed track, not one deleted and one added.
records::SetSummary with_track(const std::string& name) {
  records::SetSummary s;
  records::Track t;
  t.id = "1";
  t.name = name;
  t.kind = "audio";
  s.tracks.push_back(t);
  return s;
}

// The lines list_set_changes and describe_changes are expected to carry for this change, asked
// from the same source.
std::vector<std::string> lines_of(const records::SetSummary& before,
                                  const records::SetSummary& after) {
  return daw::opaque_change_note(daw::live_daw(), before, after);
}

TEST(ListSetChanges, NewChangedAndDeletedSetsInPathOrder) {
  records::SetSummary drums = with_track("Drums");
  records::SetSummary beats = with_track("Beats");
  std::vector<std::string> renamed = lines_of(drums, beats);
  // With no lines here, the comparisons below would hold even if changes were never reported.
  ASSERT_FALSE(renamed.empty());

  // One set: its lines without a header.
  EXPECT_EQ(list_set_changes({{"Song.als", drums}}, {{"Song.als", beats}}), renamed);

  // Two sets: a header for the changed one; the unchanged one adds nothing.
  std::vector<std::string> expected{"[Beat.als]"};
  expected.insert(expected.end(), renamed.begin(), renamed.end());
  EXPECT_EQ(list_set_changes({{"Beat.als", drums}, {"Song.als", drums}},
                             {{"Beat.als", beats}, {"Song.als", drums}}),
            expected);

  // The summary is the same but the path differs: that counts as a new set and a deleted one, not
  // as a rename. The new set comes first, although A.als sorts before B.als.
  EXPECT_THAT(list_set_changes({{"A.als", drums}}, {{"B.als", drums}}),
              ElementsAre("new set B.als", "set A.als deleted"));
  EXPECT_THAT(list_set_changes({}, {}), IsEmpty());
}

TEST(DescribeFileChanges, CountsFilesThatAreNotSets) {
  records::LocalChanges changes;
  // Four files are added but three are counted: New.als is a set, and sets are told about in lines
  // of their own.
  changes.added = {"a.wav", "b.wav", "c.wav", "New.als"};
  changes.removed = {"old.wav"};
  EXPECT_EQ(describe_file_changes(changes), "3 new file(s), 1 file(s) removed");
  // Kinds with no files were left out above. The changed files now appear between the new and the
  // removed ones.
  changes.modified = {"x.aif"};
  EXPECT_EQ(describe_file_changes(changes), "3 new file(s), 1 changed file(s), 1 file(s) removed");
  records::LocalChanges only_sets;
  only_sets.modified = {"Song.als"};
  // The extension counts as a set's in upper case too. With sets alone there is no line at all,
  // not an empty one.
  only_sets.added = {"Other.ALS"};
  EXPECT_EQ(describe_file_changes(only_sets), std::nullopt);
}

// same.wav goes from size 1 to size 9 with the same hash and isn't a change. Both lists are
// unsorted, yet a.wav comes before b.wav in the result.
TEST(DiffFiles, ComparesPathsAndHashesButNotSizes) {
  std::string h1(64, '1'), h2(64, '2');
  records::LocalChanges changes =
      diff_files({{"b.wav", h1, 1}, {"a.wav", h1, 1}, {"same.wav", h1, 1}, {"gone.wav", h1, 1}},
                 {{"same.wav", h1, 9}, {"b.wav", h2, 1}, {"new.wav", h1, 1}, {"a.wav", h2, 1}});
  EXPECT_THAT(changes.added, ElementsAre("new.wav"));
  EXPECT_THAT(changes.modified, ElementsAre("a.wav", "b.wav"));
  EXPECT_THAT(changes.removed, ElementsAre("gone.wav"));
  EXPECT_THAT(changes.set_changes, IsEmpty());
}

TEST(DiffFiles, SortedAndUnsortedListsGiveTheSameChanges) {
  std::string h1(64, '1'), h2(64, '2');
  // In byte order, as a scan lists them: upper case first, "-" before "/".
  std::vector<records::FileEntry> before{{"A.wav", h1, 1},    {"a-b.wav", h1, 1},
                                         {"a/b.wav", h1, 1},  {"a/c.wav", h1, 1},
                                         {"gone.wav", h1, 1}, {"z.wav", h1, 1}};
  std::vector<records::FileEntry> after{{"A.wav", h1, 1},   {"B.wav", h1, 1},    {"a-b.wav", h2, 1},
                                        {"a/b.wav", h1, 1}, {"a/bb.wav", h1, 1}, {"z.wav", h2, 1}};
  // Takes the list by value, so before and after stay sorted for the other cases.
  auto reversed = [](std::vector<records::FileEntry> files) {
    std::reverse(files.begin(), files.end());
    return files;
  };
  // A list that names a path twice counts the entry that comes last.
  std::vector<records::FileEntry> twice = before;
  // z.wav now has h1 first and h2 last. The later list has it with h2 as well, so it no longer
  // counts as changed and only a-b.wav remains.
  twice.push_back({"z.wav", h2, 1});
  struct Case {
    const char* what;
    std::vector<records::FileEntry> before, after;
    std::vector<std::string> added, modified, removed;
  };
  // Shared by the sorted and the reversed case, since the order of the input must not matter.
  const std::vector<std::string> added{"B.wav", "a/bb.wav"}, modified{"a-b.wav", "z.wav"},
      removed{"a/c.wav", "gone.wav"};
  std::vector<Case> cases{
      {"both sorted", before, after, added, modified, removed},
      {"both reversed", reversed(before), reversed(after), added, modified, removed},
      {"a path named twice", twice, after, added, {"a-b.wav"}, removed},
      {"nothing before",
       {},
       after,
       {"A.wav", "B.wav", "a-b.wav", "a/b.wav", "a/bb.wav", "z.wav"},
       {},
       {}},
  };
  // The earlier list as a base save's compact table of files gives the same changes.
  auto table_of = [](const std::vector<records::FileEntry>& files) {
    // The table keeps all paths and hashes in one text, each hash directly after its path, and the
    // rows only say where they are. For the first file, "A.wav" with a 64-character hash, the row
    // has start 0 and lengths 5 and 64, so the next file starts at 69.
    records::FileTable table;
    for (const auto& file : files) {
      table.rows.push_back({.path_at = std::uint32_t(table.text.size()),
                            .path_size = std::uint32_t(file.path.size()),
                            .hash_size = std::uint32_t(file.hash.size()),
                            .size = file.size});
      // Must come after the row is added, because the row's start is the length of the text before
      // this file.
      table.text += file.path + file.hash;
    }
    return table;
  };
  for (const auto& c : cases) {
    // Runs each case through both overloads of diff_files. The 0 or 1 at the end of a failure
    // message tells which one it was.
    for (bool as_table : {false, true}) {
      records::LocalChanges changes =
          as_table ? diff_files(table_of(c.before), c.after) : diff_files(c.before, c.after);
      EXPECT_EQ(changes.added, c.added) << c.what << as_table;
      EXPECT_EQ(changes.modified, c.modified) << c.what << as_table;
      EXPECT_EQ(changes.removed, c.removed) << c.what << as_table;
    }
  }
}

TEST(DescribeChanges, SetLinesThenTheFileLine) {
  records::Save previous;
  previous.sets["Song.als"] = with_track("Drums");
  previous.files = {{"Song.als", std::string(64, '1'), 1}};
  records::Save next = previous;
  next.sets["Song.als"] = with_track("Beats");
  // Song.als has a new hash too, but only kick.wav goes into the file line. The set's change is
  // told by its track lines.
  next.files = {{"Song.als", std::string(64, '2'), 1}, {"kick.wav", std::string(64, '3'), 1}};
  std::vector<std::string> expected = lines_of(previous.sets["Song.als"], next.sets["Song.als"]);
  expected.push_back("1 new file(s)");
  EXPECT_EQ(describe_changes(previous, next), expected);
}

// The check works in both directions: the folder may not lie in the store, and the store may not
// lie in the folder.
TEST(CheckNotInStore, RefusesFoldersInsideOrAroundTheStore) {
  TempDir dir;
  fs::create_directories(dir / "Dropbox" / "Store" / "Song");
  fs::create_directories(dir / "Dropbox" / "Store2");
  fs::path store = dir / "Dropbox" / "Store";
  struct Case {
    fs::path store;
    fs::path folder;
    bool allowed;
  };
  // Store2 begins with the store's name but is a folder beside it, so comparing the paths as plain
  // text would refuse it wrongly. The path with ".." must be resolved first. "Later" doesn't exist
  // on disk, so the check can't depend on the folders being there.
  std::vector<Case> cases{
      {store, store / "Song", false},
      {store, dir / "Dropbox", false},
      {store, store, false},
      {store, dir / "Dropbox" / "Store" / ".." / "Store" / "Song", false},
      {store, dir / "Dropbox" / "Store2", true},
      {dir / "Dropbox" / "Later" / "Store", dir / "Dropbox" / "Later" / "Store" / "Song", false},
      {dir / "Dropbox" / "Later" / "Store", dir / "Music", true},
  };
  for (const auto& c : cases) {
    Status checked = check_not_in_store(c.store, c.folder);
    EXPECT_EQ(checked.ok(), c.allowed) << c.store << " " << c.folder;
    if (!checked.ok()) {
      EXPECT_THAT(checked.error(), StartsWith("That folder is inside the shared Dovrel folder"));
    }
  }
}

// One project, "Song", with its folder, store and configuration all in a temporary folder. It has
// no base save until a test sets one. The members are initialised in this order, and the later
// ones use dir_ and project_, so they must stay below them.
class LocalChangesTest : public ::testing::Test {
 protected:
  TempDir dir_;
  fs::path project_ = dir_ / "Song Project";
  // Points the program's configuration folder into the temporary one while the test runs.
  ScopedEnv env_{{{"DOVREL_CONFIG_DIR", (dir_ / "config").string()}}};
  records::Settings settings_ = [this] {
    records::Settings s;
    s.machine = "Studio";
    s.store_root = dir_ / "Store";
    s.projects["Song"].path = project_;
    s.projects["Song"].branch = "main";
    return s;
  }();

  // Stores the folder as it is now as the project's base save.
  void save_base() {
    records::Save base;
    base.id = "20240101T000000000-Studio-00000000";
    base.branch = "main";
    base.files = *scan_project(project_);
    // Dereferenced without a check, so call save_base only when every set in the folder can be
    // read.
    base.sets = *require_readable_sets(project_, base.files);
    auto backend = backend::open_backend(settings_, "Song");
    ASSERT_TRUE(put_save(*backend, base.id, base).ok());
    // Named only after the save is stored. From here on local_changes compares with it instead of
    // treating every file as new.
    settings_.projects["Song"].base = base.id;
  }
};

// The set's text can't be read as a set, so opening it would list it as damaged. The empty list at
// the end shows that an unchanged set is left unread.
TEST_F(LocalChangesTest, OnlyASampleChangedReadsNoSet) {
  write_file(project_ / "Song.als", "not a set at all");
  write_file(project_ / "Samples" / "Kick.wav", "one");
  // Built by hand because save_base reads every set and would fail on this one. The base therefore
  // has files but no summaries.
  records::Save base;
  base.id = "base";
  base.branch = "main";
  base.files = *scan_project(project_);
  auto backend = backend::open_backend(settings_, "Song");
  ASSERT_TRUE(put_save(*backend, base.id, base).ok());
  settings_.projects["Song"].base = base.id;

  // "one" and "two" have the same length, so the size can't give this change away.
  write_file(project_ / "Samples" / "Kick.wav", "two");
  auto changes = local_changes(settings_, "Song");
  ASSERT_TRUE(changes.ok()) << changes.error();
  EXPECT_THAT(changes->modified, ElementsAre("Samples/Kick.wav"));
  EXPECT_THAT(changes->set_changes, IsEmpty());
  EXPECT_THAT(changes->damaged, IsEmpty());
}

TEST_F(LocalChangesTest, ASetThatCantBeReadIsDamagedNotNew) {
  write_file(project_ / "Song.als", "junk!");
  write_file(project_ / "Kick.wav", "one");
  auto changes = local_changes(settings_, "Song");
  ASSERT_TRUE(changes.ok()) << changes.error();
  // Without a base every file is new, and the unreadable set is still listed among the files. It
  // just gets no "new set" line and goes into damaged instead.
  EXPECT_THAT(changes->added, ElementsAre("Kick.wav", "Song.als"));
  EXPECT_THAT(changes->set_changes, IsEmpty());
  ASSERT_EQ(changes->damaged.size(), 1u);
  EXPECT_EQ(changes->damaged[0].first, "Song.als");

  // The same set that local_changes only lists as damaged is an error here, with advice for the
  // user.
  auto required = require_readable_sets(project_, *scan_project(project_));
  ASSERT_FALSE(required.ok());
  EXPECT_THAT(required.error(), StartsWith("Song.als can't be read ("));
  EXPECT_THAT(required.error(),
              ::testing::EndsWith("): it's damaged, or Live didn't finish saving it. Save it "
                                  "again in Live, or press Discard to go back to your last save."));
}

TEST_F(LocalChangesTest, ANewSetWithoutABaseShowsAsNew) {
  fs::create_directories(project_);
  fs::copy_file(dovrel::testing::corpus_file("als/dawtool/example-120.als"), project_ / "Song.als");
  auto changes = local_changes(settings_, "Song");
  ASSERT_TRUE(changes.ok()) << changes.error();
  EXPECT_THAT(changes->set_changes, ElementsAre("new set Song.als"));
  EXPECT_THAT(changes->damaged, IsEmpty());

  save_base();
  auto unchanged = local_changes(settings_, "Song");
  ASSERT_TRUE(unchanged.ok()) << unchanged.error();
  // Equal to an empty value in every field, so neither the files nor the set's summary differ
  // after being stored and loaded.
  EXPECT_EQ(*unchanged, records::LocalChanges{});
}

// The page asks for the folder's changes every few seconds: a set whose file is unchanged since
// it was read is not read again, and one written in place is, even with its size and time put
// back (the change time tells).
TEST_F(LocalChangesTest, ASetIsReadAgainOnlyWhenItsFileChanged) {
  // The set is written as plain XML, not compressed, so that a name can be swapped for one of the
  // same length without changing the file's size.
  auto xml = daw::ableton::unpack_set(
      dovrel::testing::read_file(dovrel::testing::corpus_file("als/dawtool/example-120.als")));
  ASSERT_TRUE(xml.ok());
  const fs::path set = project_ / "Song.als";
  write_file(set, *xml);
  // Readings of a file changed in the last moments aren't kept: the clock's tick may hide a change.
  const auto later = platform::now() + std::chrono::minutes(1);
  platform::ScopedClock clock([&] { return later; });
  // Track names are compared because they show which version of the file a reading came from.
  auto track_names = [](const SetReadings& r) {
    std::vector<std::string> names;
    for (const auto& track : r.sets.at("Song.als").tracks) names.push_back(track.name);
    return names;
  };

  SetReadings first = read_set_summaries(project_, *scan_project(project_));
  // read_anew counts the sets that were really opened in this call. The second call gives the same
  // summaries with a count of 0.
  EXPECT_EQ(first.read_anew, 1u);
  EXPECT_THAT(track_names(first), ::testing::Contains("1-divineboys-v1"));
  SetReadings again = read_set_summaries(project_, *scan_project(project_));
  EXPECT_EQ(again.read_anew, 0u);
  EXPECT_EQ(again.sets, first.sets);

  std::string edited = *xml;
  // Both names are 15 characters long, so the file's size stays the same.
  edited.replace(edited.find("1-divineboys-v1"), 15, "1-divineboys-v2");
  const auto modified = fs::last_write_time(set);
  const auto changed = platform::file_stamp(set)->changed_ns;
  // The same file, the same size, the same modification time; only the change time moves on.
  for (int i = 0; i < 100 && platform::file_stamp(set)->changed_ns == changed; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    write_file(set, edited);
    // Puts the modification time back after each write. Only the change time, which can't be set
    // this way, is left to reveal the edit.
    fs::last_write_time(set, modified);
  }
  SetReadings rewritten = read_set_summaries(project_, *scan_project(project_));
  EXPECT_EQ(rewritten.read_anew, 1u);
  EXPECT_THAT(track_names(rewritten), ::testing::Contains("1-divineboys-v2"));
}

TEST_F(LocalChangesTest, ABaseThatHasntArrivedAndAProjectThatIsntHere) {
  fs::create_directories(project_);
  // Names a save that was never stored, as when the shared folder hasn't finished syncing.
  settings_.projects["Song"].base = "not-here-yet";
  EXPECT_THAT(local_changes(settings_, "Song").error(),
              StartsWith("That version isn't on this computer yet"));
  // "Other" isn't in the settings at all, which is reported with a message of its own.
  EXPECT_EQ(local_changes(settings_, "Other").error(), "'Other' isn't set up on this computer yet");
}

}  // namespace
}  // namespace dovrel::store
