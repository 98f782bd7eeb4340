// Two computers working on one project through one shared folder: forks and their resolution,
// the holder's turn on the shared version, going back and making a version the latest, and
// copying a project down into a new folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/versions_fixtures.h"

namespace dovrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

TEST_F(SharedSong, ForksAreRefusedThenKeptThenResolved) {
  records::Save start = save(ana_, "Start");
  EXPECT_EQ(start.parent, std::nullopt);
  EXPECT_TRUE(start.changes.empty());
  ben_goes_to(start.id);
  EXPECT_EQ(read_file(ben_.folder / "Song.als"), live_set({"Bass"}));

  write_new(ana_.folder / "Song.als", live_set({"Bass", "Keys"}));
  records::Save keys = save(ana_, "Keys");
  write_new(ben_.folder / "Song.als", live_set({"Bass", "Drums"}));
  EXPECT_EQ(refusal(ben_, "Drums"),
            "FORK: Ana saved a newer version (\"Keys\") after the one you're working on. Save "
            "yours as a second version, then pick which one continues.");
  records::Save drums = save(ben_, "Drums", std::nullopt, true);
  EXPECT_EQ(drums.parent, start.id);
  EXPECT_THAT(head_messages(), ElementsAre("Keys", "Drums"));

  write_new(ana_.folder / "Samples/snare.wav", "snare");
  EXPECT_EQ(refusal(ana_, "Snare"),
            "FORK: There are two versions right now. Pick which one continues before saving on "
            "top.");

  auto resolved =
      ana_.as([&](records::Settings& s) { return store::resolve_fork(s, "Song", keys.id); });
  ASSERT_TRUE(resolved) << resolved.error();
  EXPECT_EQ(resolved->parent, keys.id);
  EXPECT_EQ(resolved->message, "Continued with Ana's \"Keys\"");
  EXPECT_THAT(resolved->set_aside, ElementsAre(drums.id));
  EXPECT_THAT(resolved->changes, ElementsAre("set aside Ben's \"Drums\" (still in the timeline)"));
  EXPECT_EQ(resolved->files, keys.files);
  EXPECT_THAT(head_messages(), ElementsAre(resolved->message));
  EXPECT_EQ(ana_.settings.projects["Song"].base, resolved->id);

  // Ben's version is set aside, not gone; his next save on it is told someone continued.
  EXPECT_EQ(saves().size(), 4u);
  write_new(ben_.folder / "Song.als", live_set({"Bass", "Drums", "Pad"}));
  EXPECT_THAT(refusal(ben_, "Pad"), HasSubstr("FORK: Ana saved a newer version (\"Continued with"));
  records::Save snare = save(ana_, "Snare");
  EXPECT_EQ(snare.parent, resolved->id);
}

TEST_F(SharedSong, WhoeverHoldsTheSetBlocksTheSharedVersionOnly) {
  records::Save start = save(ana_, "Start");
  ben_goes_to(start.id);
  ASSERT_TRUE(ben_.as([&](records::Settings& s) {
    auto place = backend::open_backend(s, "Song");
    return store::write_turn(s, *place, true);
  }));
  write_new(ana_.folder / "Song.als", live_set({"Bass", "Keys"}));
  EXPECT_EQ(refusal(ana_, "Keys"),
            "Ben has the set right now. Ask them to hand it back first, or save your parts on a "
            "side branch.");
  records::Save side = save(ana_, "Keys", "  Ana's ideas ");
  EXPECT_EQ(side.branch, "Ana's ideas");
  EXPECT_EQ(ana_.settings.projects["Song"].branch, "Ana's ideas");
  // Settling a fork needs the set on every branch.
  auto resolve = [&] {
    return ana_.as([&](records::Settings& s) { return store::resolve_fork(s, "Song", side.id); });
  };
  EXPECT_THAT(resolve().error(), HasSubstr("Ben has the set right now."));
  ASSERT_TRUE(ben_.as([&](records::Settings& s) { return store::hand_back_set(s, "Song"); }));
  EXPECT_EQ(resolve().error(), "There's nothing to choose between.");
}

// A sync client still writing the newest save record: taking the set then would leave the folder
// on the version before, and the next save would fork from the one that was coming down. A record
// that stays unreadable and unchanged for longer than a sync takes is damaged and holds nobody
// back, and one that then arrives whole is taken up as any other.
TEST_F(SharedSong, TakingTheSetWaitsForEverySaveRecordToRead) {
  records::Save start = save(ana_, "Start");
  ben_goes_to(start.id);
  write_new(ana_.folder / "Song.als", live_set({"Bass", "Keys"}));
  records::Save keys = save(ana_, "Keys");
  const fs::path record = store_ / "Song" / "saves" / (keys.id + ".json");
  const std::string whole = read_file(record);
  write_file(record, whole.substr(0, whole.size() / 2));

  auto take = [&] {
    return ben_.as([](records::Settings& s) { return store::take_set(s, "Song"); });
  };
  auto refused = take();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "Dovrel can't read one saved version in the shared folder yet, so it didn't take the "
            "set: it may still be syncing, so try again in a bit, and report a problem if this "
            "stays.");
  const fs::path turns = store_ / "Song" / "turns";
  EXPECT_TRUE(!fs::exists(turns) || fs::is_empty(turns));
  EXPECT_EQ(ben_.settings.projects["Song"].base, start.id);

  // Nine minutes after the record last changed it may still be coming; eleven, it is damaged.
  const auto changed = std::chrono::nanoseconds(platform::file_stamp(record)->changed_ns);
  auto minutes_after = [&](int minutes) {
    *seconds_ = std::chrono::duration_cast<std::chrono::seconds>(changed).count() + minutes * 60 -
                1767225600;
  };
  minutes_after(9);
  EXPECT_FALSE(take());
  minutes_after(11);
  backend::FolderBackend place(store_, "Song");
  EXPECT_EQ(store::load_save_outlines(place, false).on_the_way.damaged,
            std::vector<std::string>{keys.id});
  auto past = take();
  ASSERT_TRUE(past) << past.error();
  EXPECT_EQ(*past, std::nullopt);
  EXPECT_EQ(ben_.settings.projects["Song"].base, start.id);

  write_file(record, whole);
  auto taken = take();
  ASSERT_TRUE(taken) << taken.error();
  EXPECT_EQ(ben_.settings.projects["Song"].base, keys.id);
  EXPECT_EQ(read_file(ben_.folder / "Song.als"), live_set({"Bass", "Keys"}));
}

// A save whose record went out while the settings kept naming the version before is the folder's
// own, whatever the folder holds since; unless the musician went to a version after it, where
// she then stays.
TEST_F(SharedSong, ASaveCutShortIsTheFoldersOwnUntilTheMusicianGoesElsewhere) {
  for (bool went_back : {false, true}) {
    SCOPED_TRACE(went_back);
    fs::remove_all(store_);
    ana_.settings.projects["Song"].base.reset();
    write_new(ana_.folder / "Song.als", live_set({"Bass"}));
    fs::remove(ana_.folder / "Samples/later.wav");
    records::Save one = save(ana_, "One");
    write_new(ana_.folder / "Song.als", live_set({"Bass", "Keys"}));
    records::Save two = save(ana_, "Two");
    // Cut short before the settings named it.
    ana_.settings.projects["Song"].base = one.id;
    if (went_back) {
      auto gone =
          ana_.as([&](records::Settings& s) { return store::go_to_save(s, "Song", one.id, true); });
      ASSERT_TRUE(gone) << gone.error();
    }
    write_new(ana_.folder / "Samples/later.wav", "later");
    if (went_back) {
      EXPECT_EQ(refusal(ana_, "Three"),
                "FORK: Ana saved a newer version (\"Two\") after the one you're working on. "
                "Save yours as a second version, then pick which one continues.");
      EXPECT_EQ(ana_.settings.projects["Song"].base, one.id);
    } else {
      records::Save three = save(ana_, "Three");
      EXPECT_EQ(three.parent, two.id);
      EXPECT_THAT(three.changes, ElementsAre("1 new file(s)"));
    }
  }
}

TEST_F(SharedSong, GoingBackThenMakingItTheLatest) {
  records::Save start = save(ana_, "Start");
  write_new(ana_.folder / "Song.als", live_set({"Bass", "Keys"}));
  write_new(ana_.folder / "Samples/snare.wav", "snare");
  records::Save keys = save(ana_, "Keys");

  // Unsaved work goes into a safety copy before the folder goes back.
  write_new(ana_.folder / "notes.txt", "unsaved");
  auto back =
      ana_.as([&](records::Settings& s) { return store::go_to_save(s, "Song", start.id, true); });
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(files_below(ana_.folder), (std::vector<std::string>{"Samples/kick.wav", "Song.als"}));
  EXPECT_TRUE(ana_.settings.projects["Song"].went_back);
  std::vector<records::Save> all = saves();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_TRUE(all.back().safety);
  EXPECT_EQ(all.back().message, "Safety copy before going to \"Start\"");
  EXPECT_EQ(all.back().parent, keys.id);

  auto latest = ana_.as([&](records::Settings& s) { return store::make_save_latest(s, "Song"); });
  ASSERT_TRUE(latest) << latest.error();
  EXPECT_EQ(latest->parent, keys.id);
  EXPECT_EQ(latest->message, "Went back to \"Start\"");
  EXPECT_EQ(latest->files, start.files);
  EXPECT_EQ(latest->sets, start.sets);
  EXPECT_THAT(latest->changes, ElementsAre("\u2212 track 'Keys' removed", "1 file(s) removed"));
  EXPECT_THAT(head_messages(), ElementsAre("Went back to \"Start\""));
  EXPECT_FALSE(ana_.settings.projects["Song"].went_back);
  EXPECT_EQ(ana_.settings.projects["Song"].base, latest->id);
  EXPECT_EQ(
      ana_.as([](records::Settings& s) { return store::make_save_latest(s, "Song"); }).error(),
      "This is already the latest version.");
}

TEST_F(SharedSong, CopyingDownMakesAFolderWithTheNewestVersion) {
  auto created = ana_.as(
      [&](records::Settings& s) { return store::create_project(s, " Song ", ana_.folder); });
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(created->message, "Start");
  EXPECT_EQ(read_file(store_ / "Song/project.json"),
            "{\n  \"folder\": \"Song Project\",\n  \"name\": \"Song\"\n}");
  write_new(ana_.folder / "Song.als", live_set({"Bass", "Keys"}));
  records::Save keys = save(ana_, "Keys");

  ben_.settings.projects.clear();
  EXPECT_THAT(store::list_shared_projects(ben_.settings), ElementsAre("Song"));
  records::Settings signed_in = ben_.settings;
  signed_in.sync = records::SyncAccount{"", {{"Hosted", "p-1"}, {"Song", "p-2"}}, {}, ""};
  EXPECT_THAT(store::list_shared_projects(signed_in), ElementsAre("Hosted", "Song"));

  fs::path parent = dir_ / "Ben's music";
  auto copied =
      ben_.as([&](records::Settings& s) { return store::copy_project_down(s, "Song", parent); });
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(copied->id, keys.id);
  fs::path folder = parent / "Song Project";
  EXPECT_EQ(files_below(folder), (std::vector<std::string>{"Samples/kick.wav", "Song.als"}));
  EXPECT_TRUE(fs::is_directory(folder / "Ableton Project Info"));
  const records::LocalProject& local = ben_.settings.projects.at("Song");
  EXPECT_EQ(local.path, folder);
  EXPECT_EQ(local.base, keys.id);
  EXPECT_EQ(local.branch, "main");
  EXPECT_FALSE(local.went_back);
  EXPECT_THAT(read_file(ben_.config / "settings.json"), HasSubstr(keys.id));
  EXPECT_EQ(store::copy_progress(), std::nullopt);

  auto again =
      ben_.as([&](records::Settings& s) { return store::copy_project_down(s, "Song", parent); });
  EXPECT_EQ(again.error(), folder.string() + " already exists and isn't empty.");
}

TEST_F(SharedSong, AFailedCopyTakesBackOnlyWhatItMade) {
  records::Save start = save(ana_, "Start");
  // The sample's stored file is still arriving: its content isn't what its hash says.
  for (const auto& file : start.files) {
    if (file.path == "Samples/kick.wav") {
      write_file(store_ / "Song/files" / file.hash.substr(0, 2) / file.hash, "kic!");
    }
  }
  ben_.settings.projects.clear();
  fs::path parent = dir_ / "Ben's music";
  auto copied =
      ben_.as([&](records::Settings& s) { return store::copy_project_down(s, "Song", parent); });
  EXPECT_THAT(copied.error(), HasSubstr("Samples/kick.wav in the shared folder is damaged or not "
                                        "complete yet ("));
  // The hidden folder the copy was built in is gone; the sentence names where it was going.
  EXPECT_THAT(copied.error(), Not(HasSubstr(".dovrel-import")));
  EXPECT_THAT(copied.error(), HasSubstr((parent / "Song Project").string()));
  EXPECT_FALSE(fs::exists(parent / "Song Project"));
  EXPECT_TRUE(ben_.settings.projects.empty());

  // A folder that was there before stays, untouched.
  fs::create_directories(parent / "Song Project");
  copied =
      ben_.as([&](records::Settings& s) { return store::copy_project_down(s, "Song", parent); });
  EXPECT_FALSE(copied);
  EXPECT_TRUE(fs::is_directory(parent / "Song Project"));
  EXPECT_TRUE(fs::is_empty(parent / "Song Project"));
}

}  // namespace
}  // namespace dovrel::testing
