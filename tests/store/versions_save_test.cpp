// Saving a version and safety copies: what a save records beyond the fork and refusal cases.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/versions_fixtures.h"

namespace dovrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST_F(SharedSong, ABranchArgumentSavesAnUnchangedFolderAndTheMessageIsTrimmed) {
  records::Save start = save(ana_, "Start");
  records::Save again = save(ana_, "  Again \n", " ");
  EXPECT_EQ(again.parent, start.id);
  EXPECT_EQ(again.branch, "main");
  EXPECT_EQ(again.message, "Again");
  EXPECT_TRUE(again.changes.empty());
  EXPECT_EQ(again.files, start.files);
  EXPECT_EQ(ana_.settings.projects["Song"].base, again.id);
}

// A refused save leaves the shared folder as it was, so nothing of it syncs to anyone: every
// refusal the folder's listing and its sets decide comes before the first file is stored.
TEST_F(SharedSong, ARefusedSaveStoresNoFileInTheSharedFolder) {
  save(ana_, "Start");
  struct Case {
    std::string what;
    std::function<void()> make;
    std::string message;
    std::string refusal;  // its start
  };
  const std::vector<Case> cases{
      {"a set that can't be read", [&] { write_new(ana_.folder / "Broken.als", "JUNK"); }, "m",
       "Broken.als can't be read"},
      {"names that differ only in case",
       [&] { write_new(ana_.folder / "samples/Kick.wav", "other kick"); }, "m",
       "Samples/kick.wav and samples/Kick.wav differ only in capital letters"},
      {"a record over the size limit", [] {}, std::string(store::kMaxSaveRecordBytes, 'x'),
       "This version is too large to store as one record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path moved = dir_ / "aside";
    fs::copy(ana_.folder, moved, fs::copy_options::recursive);
    // Content of its own each time: the place keeps what an earlier case may have stored.
    write_new(ana_.folder / "Samples/snare.wav", c.what + std::string(1 << 20, 's'));
    c.make();
    const auto before = snapshot(store_);
    EXPECT_THAT(refusal(ana_, c.message), ::testing::StartsWith(c.refusal));
    EXPECT_TRUE(snapshot(store_) == before);
    fs::remove_all(ana_.folder);
    fs::rename(moved, ana_.folder);
  }
}

// A save brings the journal up to date from its own listing of the folder before the version
// is stored, against the base the folder had until then; a refused save does the same.
TEST_F(SharedSong, TheJournalTakesTheStepBeforeASaveAgainstTheOldBase) {
  struct Case {
    std::string added;  // a file written before the save, if any
    std::optional<std::string> branch;
    bool stored;
  };
  const std::vector<Case> cases = {
      {"Samples/snare.wav", std::nullopt, true},
      {"", std::nullopt, false},
      {"", " ", true},
      {"Samples/hat.wav", " ", true},
  };
  save(ana_, "Start");
  for (const Case& c : cases) {
    const std::optional<std::string> base = ana_.settings.projects["Song"].base;
    // The look of another command first, so that the journal stands on the current base.
    ASSERT_TRUE(ana_.as([](records::Settings& s) { return store::update_journal(s, "Song"); }));
    const std::size_t before =
        ana_.as([](records::Settings& s) { return store::read_journal(s, "Song"); }).entries.size();
    if (!c.added.empty()) write_file(ana_.folder / c.added, c.added);
    if (c.stored) {
      save(ana_, "Again", c.branch);
    } else {
      refusal(ana_, "Again", c.branch);
    }
    records::Journal journal =
        ana_.as([](records::Settings& s) { return store::read_journal(s, "Song"); });
    EXPECT_EQ(journal.base, base) << c.added;
    ASSERT_EQ(journal.entries.size(), before + !c.added.empty()) << c.added;
    if (!c.added.empty()) {
      EXPECT_THAT(journal.entries.back().files, ElementsAre("+ " + c.added));
      EXPECT_TRUE(journal.files.count(c.added)) << c.added;
    }
    EXPECT_EQ(ana_.settings.projects["Song"].base != base, c.stored) << c.added;
  }
}

// A set whose content is the base version's is summed up from that version, not read again; a
// set that changed is read.
TEST_F(SharedSong, ASetUnchangedSinceTheBaseIsSummedUpFromTheBase) {
  records::Save start = save(ana_, "Start");
  ASSERT_EQ(start.sets.count("Song.als"), 1u);
  // What the base says of the set, told apart from what reading the file says.
  start.sets["Song.als"].creator = "told by the base";
  backend::FolderBackend place(store_, "Song");
  ASSERT_TRUE(store::put_save(place, start.id, start).ok());

  write_file(ana_.folder / "Samples/kick.wav", "kick, louder");
  records::Save sample = save(ana_, "Louder kick");
  EXPECT_EQ(sample.sets.at("Song.als").creator, "told by the base");
  EXPECT_EQ(sample.sets, start.sets);

  write_new(ana_.folder / "Song.als", live_set({"Bass", "Pad"}));
  records::Save set = save(ana_, "Pad");
  EXPECT_NE(set.sets.at("Song.als").creator, "told by the base");
  EXPECT_EQ(set.sets.at("Song.als").tracks.size(), 2u);  // Bass and Pad
}

TEST_F(SharedSong, AMachineNameWithAccentsStillMakesASaveThatReadsBack) {
  ana_.settings.machine = "Jörg's PC";
  records::Save start = save(ana_, "Start");
  EXPECT_TRUE(store::is_valid_save_id(start.id)) << start.id;
  ASSERT_EQ(saves().size(), 1u);
  EXPECT_EQ(saves().front().id, start.id);
  EXPECT_EQ(saves().front().machine, "Jörg's PC");
}

TEST_F(SharedSong, WhenLiveSavedOverWhatCameInTheSaveGoesOnFromBeforeIt) {
  records::Save start = save(ana_, "Start", "Ana's line");
  write_new(ana_.folder / "Song.als", live_set({"Bass", "Pad"}));
  records::Save caught = save(ana_, "Brought in the shared version");
  ana_.settings.projects["Song"].caught_up =
      records::CatchUp{caught.id, start.id, {{"Song.als", {{"2", "Pad"}}}}};

  write_new(ana_.folder / "Song.als", live_set({"Bass"}));
  records::Save after = save(ana_, "After");
  EXPECT_EQ(after.parent, start.id);
  EXPECT_THAT(after.set_aside, ElementsAre(caught.id));
  EXPECT_THAT(after.changes,
              ElementsAre("note: Live saved over what came in from the shared version (Pad); it's "
                          "still there to bring in again"));
  EXPECT_EQ(ana_.settings.projects["Song"].caught_up, std::nullopt);
  EXPECT_THAT(head_messages("Ana's line"), ElementsAre("After"));
}

TEST_F(SharedSong, ASafetyCopyKeepsWhatIsUnsavedEvenWhenASetCantBeRead) {
  records::Save start = save(ana_, "Start");
  auto copy = [&](const records::Settings& s) {
    return store::save_safety_copy(s, "Song", "of discarded changes");
  };
  auto none = ana_.as(copy);
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(*none, std::nullopt);
  EXPECT_EQ(saves().size(), 1u);

  write_new(ana_.folder / "Broken.als", "JUNK");
  write_new(ana_.folder / "notes.txt", "ideas");
  auto kept = ana_.as(copy);
  ASSERT_TRUE(kept && *kept) << (kept ? "none" : kept.error());
  const records::Save& safety = **kept;
  EXPECT_TRUE(safety.safety);
  EXPECT_EQ(safety.message, "Safety copy of discarded changes");
  EXPECT_EQ(safety.parent, start.id);
  EXPECT_THAT(safety.changes,
              ElementsAre("Broken.als couldn't be read (damaged)", "1 new file(s)"));
  EXPECT_EQ(safety.sets.size(), 1u);
  EXPECT_EQ(safety.files.size(), 4u);
  EXPECT_EQ(ana_.settings.projects["Song"].base, start.id);  // the folder's base stays
  EXPECT_THAT(head_messages(), ElementsAre("Start"));        // and a safety copy is never a head

  // A base that isn't loaded is still named as the parent; everything counts as new.
  ana_.settings.projects["Song"].base = "X-1";
  kept = ana_.as(copy);
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ((*kept)->parent, "X-1");
  EXPECT_THAT((*kept)->changes,
              ElementsAre("Broken.als couldn't be read (damaged)", "2 new file(s)"));
}

TEST_F(SharedSong, ClearingACatchUpRewritesTheSettings) {
  ana_.settings.projects["Song"].caught_up = records::CatchUp{"a", "b", {}};
  ASSERT_TRUE(ana_.as([](records::Settings& s) { return store::clear_catch_up(s, "Song"); }));
  EXPECT_EQ(ana_.settings.projects["Song"].caught_up, std::nullopt);
  ASSERT_TRUE(ana_.as([](records::Settings& s) { return store::clear_catch_up(s, "Song"); }));
  EXPECT_TRUE(fs::exists(ana_.config / "settings.json"));
}

// Enough files for the upload to run on several threads; two of them change after the scan.
TEST_F(SharedSong, AnUploadOnManyThreadsStoresOnlyTrueContentAndReportsTheFirstChangedFile) {
  fs::path folder = ana_.folder;
  std::vector<records::FileEntry> files;
  for (int i = 0; i < 24; ++i) {
    std::string path = "Samples/take " + std::to_string(i) + ".wav";
    write_file(folder / path, std::string(1024 * 1024, static_cast<char>('a' + i)));
    auto hashed = platform::hash_file(folder / path);
    ASSERT_TRUE(hashed);
    files.push_back({path, hashed->hash, hashed->size});
  }
  write_file(folder / files[5].path, std::string(1024 * 1024, '!'));
  write_file(folder / files[17].path, "cut short");

  backend::FolderBackend place(store_, "Song");
  Status up = store::upload_files(place, folder, files);
  ASSERT_FALSE(up);
  EXPECT_THAT(up.error(), HasSubstr((folder / files[5].path).string() +
                                    " changed while Dovrel was copying it."));
  EXPECT_FALSE(place.has_file(files[5].hash, files[5].size));
  EXPECT_FALSE(place.has_file(files[17].hash, files[17].size));
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(place.has_file(files[i].hash, files[i].size)) << i;
  for (const std::string& name : files_below(store_)) {
    EXPECT_FALSE(name.ends_with(".partial")) << name;
  }

  // Once the files are as they were hashed, everything goes up.
  write_file(folder / files[5].path, std::string(1024 * 1024, 'f'));
  write_file(folder / files[17].path, std::string(1024 * 1024, 'r'));
  ASSERT_TRUE(store::upload_files(place, folder, files));
  EXPECT_TRUE(store::find_missing_entries(place, files).empty());
}

}  // namespace
}  // namespace dovrel::testing
