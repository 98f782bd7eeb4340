// Moving a project between the shared folder and the hosted service, with the hosted service
// played by a second shared folder that poses as it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "records/json.h"
#include "store/versions_fixtures.h"

namespace dovrel::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// Makes hosted projects as folders under one root, numbered p-1, p-2, ...
class FakeHosted final : public store::HostedService {
 public:
  explicit FakeHosted(fs::path root) : root_(std::move(root)) {}
  // Both the source of the next id and what a test reads to prove that a rerun reused the first
  // project instead of making another.
  int created = 0;

  // Neither the account nor the name matters and it can't refuse. Asking twice for one project
  // gives p-1 and then p-2, so reusing an id is left to the code under test.
  Result<std::string> create_project(const records::SyncAccount&, std::string_view) override {
    return "p-" + std::to_string(++created);
  }
  // Each call makes a new object, but what it holds lives on disk under the root. A test can
  // therefore open its own PlaceAs with the same root and id and see what a move wrote there.
  std::unique_ptr<backend::Backend> open_project(const records::SyncAccount&, std::string_view id,
                                                 std::string_view) override {
    return std::make_unique<PlaceAs>(root_, id, "sync");
  }
  // Succeeds with nothing to do, because whatever was written through open_project is already in
  // the folder.
  Status finish_sending(const records::SyncAccount&, std::string_view, std::string_view) override {
    return {};
  }

 private:
  fs::path root_;
};

// Takes the user before the machine, while the record's own fields start with the machine. All of
// them are strings, so a swapped pair would still compile.
std::string turn_record(const std::string& user, const std::string& machine, bool holding,
                        const std::string& time) {
  records::Turn turn{machine, user, holding, time, ""};
  return *records::to_pretty_json(turn);
}

// Keeps the order in which the place returns its records, so checks on several names use
// UnorderedElementsAre.
std::vector<std::string> names_of(backend::Backend& place, std::string_view kind) {
  std::vector<std::string> names;
  for (const auto& record : place.read_records(kind)) names.push_back(record.name);
  return names;
}

class Moving : public SharedSong {
 protected:
  // Has to stay declared above hosted_, whose initializer reads it.
  fs::path hosted_root_ = dir_ / "hosted";
  FakeHosted hosted_{hosted_root_};
  // Grows over every move a test makes; a test that checks a second run clears it first.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress_;

  // Calls move_from with the source place handed in, so a test can use any backend as the origin.
  // The two-number callback notes files done and files in total, and the service is always the
  // fake one.
  Status move(Computer& c, backend::Backend& from, bool to_sync) {
    return c.as([&](records::Settings& s) {
      return store::move_from(
          s, "Song", from, to_sync,
          [&](std::uint64_t done, std::uint64_t total) { progress_.emplace_back(done, total); },
          &hosted_);
    });
  }
};

TEST_F(Moving, ToTheHostedServiceCopiesWhatTravelsAndClosesTheOldPlace) {
  records::Save start = save(ana_, "Start");
  backend::FolderBackend old(store_, "Song");
  records::FileEntry note_file{"", "", 0};
  {
    // The take belongs to no save. Only the listen note below refers to it, so it can reach the
    // new place only if the references inside records are followed.
    write_file(dir_ / "take.wav", "a take");
    auto hash = platform::hash_file(dir_ / "take.wav");
    ASSERT_TRUE(old.put_file(dir_ / "take.wav", hash->hash, hash->size));
    note_file = {"", hash->hash, hash->size};
  }
  // One reference is nested under "file" and points at the stored take; the other sits directly in
  // the list and names content that was never stored. The move has to find both and still succeed
  // without the second.
  std::string listen = "{\"audio\": [{\"file\": {\"hash\": \"" + note_file.hash +
                       "\", \"size\": " + std::to_string(note_file.size) + "}}, {\"hash\": \"" +
                       std::string(64, 'b') + "\", \"size\": 3}]}";
  ASSERT_TRUE(old.write_record("listen", "install-a", listen));
  ASSERT_TRUE(old.write_record("presence", "install-a", "{}"));
  ASSERT_TRUE(old.write_record("stems", "b1", "{}"));
  // Carl and Ana both claim to hold the set, Ana two days later. Carl's outdated claim is the one
  // turn expected to stay behind; Ben's record travels although he holds nothing.
  ASSERT_TRUE(old.write_record("turns", "Carl-PC",
                               turn_record("Carl", "Carl-PC", true, "2026-01-01T00:00:00+00:00")));
  ASSERT_TRUE(old.write_record("turns", "Ben-PC",
                               turn_record("Ben", "Ben-PC", false, "2026-01-02T00:00:00+00:00")));
  ASSERT_TRUE(old.write_record("turns", "Ana-PC",
                               turn_record("Ana", "Ana-PC", true, "2026-01-03T00:00:00+00:00")));
  // Going to the service needs an account in the settings. An empty one is enough, since the fake
  // never looks at it.
  ana_.settings.sync = records::SyncAccount{};

  ASSERT_TRUE(move(ana_, old, true));
  PlaceAs now(hosted_root_, "p-1", "sync");
  EXPECT_THAT(names_of(now, "saves"), ElementsAre(start.id));
  EXPECT_THAT(names_of(now, "turns"), UnorderedElementsAre("Ben-PC", "Ana-PC"));
  EXPECT_THAT(names_of(now, "listen"), ElementsAre("install-a"));
  EXPECT_THAT(names_of(now, "presence"), ElementsAre("install-a"));
  EXPECT_TRUE(names_of(now, "stems").empty());
  for (const auto& file : start.files) EXPECT_TRUE(now.has_file(file.hash, file.size)) << file.path;
  EXPECT_TRUE(now.has_file(note_file.hash, note_file.size));
  // The saves' two files and the take; the note's missing file is passed over.
  EXPECT_THAT(progress_, ElementsAre(std::pair(0u, 4u), std::pair(1u, 4u), std::pair(2u, 4u),
                                     std::pair(3u, 4u), std::pair(4u, 4u)));

  // The marker left in the old place carries the destination and the mover's name, which the
  // refusals further down turn into their sentence.
  auto marker = records::parse_json(*old.read_record("", "moved"));
  EXPECT_EQ(marker->find("to")->as_string(), "sync");
  EXPECT_EQ(marker->find("by")->as_string(), "Ana");
  EXPECT_EQ(ana_.settings.sync->projects.at("Song"), "p-1");
  // The new binding has to be on disk as well as in memory, or the next start would open the old
  // place again.
  EXPECT_THAT(read_file(ana_.config / "settings.json"), HasSubstr("\"Song\": \"p-1\""));
  EXPECT_EQ(backend::moved_message(now),
            std::nullopt);  // the new place's marker says nothing there

  // The old place now sends everyone on.
  write_new(ben_.folder / "Song.als", live_set({"Late"}));
  // With a known base and a changed set Ben has something to save, which leaves the marker as the
  // reason for the refusal.
  ben_.settings.projects["Song"].base = start.id;
  EXPECT_EQ(refusal(ben_, "Late"), "Ana moved this project to Dovrel Sync. Follow it there first.");
  EXPECT_EQ(move(ben_, old, true).error(),
            "Ana moved this project to Dovrel Sync. Follow it there first.");
  // Ben can't follow to the service by a change of settings alone: the error sends him to the
  // person named in the marker for an invite.
  EXPECT_EQ(
      ben_.as([&](records::Settings& s) { return store::follow_from(s, "Song", old); }).error(),
      "Ask Ana for an invite link to \"Song\" on Dovrel Sync, and open it here.");
}

TEST_F(Moving, IsRefusedBeforeAnyMarkerWhileASavesFileHasntArrivedAndARerunFillsTheSameProject) {
  records::Save start = save(ana_, "Start");
  const records::FileEntry& kick = start.files.front();
  ASSERT_EQ(kick.path, "Samples/kick.wav");
  // Stored content lies under the first two characters of its hash, then the full hash.
  const fs::path stored = store_ / "Song/files" / kick.hash.substr(0, 2) / kick.hash;
  // Moved aside, not deleted, so that the same content can arrive later in this test.
  fs::rename(stored, dir_ / "kick aside");
  ana_.settings.sync = records::SyncAccount{};
  // Taken after the account is set, so the comparison below shows only what the refused move did
  // to the settings.
  records::Settings before = ana_.settings;

  backend::FolderBackend old(store_, "Song");
  EXPECT_EQ(move(ana_, old, true).error(),
            "1 file(s) that this project's versions need can't be read from the shared folder yet, "
            "so the project wasn't moved. Try again once the shared folder has finished syncing.");
  // Neither place is marked and no save has been sent. The old place stays the working one, and
  // nobody sees a version at the new place whose files are incomplete.
  EXPECT_EQ(old.read_record("", "moved"), std::nullopt);
  PlaceAs hosted(hosted_root_, "p-1", "sync");
  EXPECT_EQ(hosted.read_record("", "moved"), std::nullopt);
  EXPECT_TRUE(names_of(hosted, "saves").empty());
  // The settings still open the project from the shared folder; the project made on the service
  // is noted beside them for the next run.
  EXPECT_EQ(ana_.settings, before);
  EXPECT_THAT(read_file(ana_.config / "unfinished moves.json"), HasSubstr("\"Song\": \"p-1\""));

  // Once the file has arrived, running the move again fills that project and makes no other.
  fs::rename(dir_ / "kick aside", stored);
  progress_.clear();
  ASSERT_TRUE(move(ana_, old, true));
  // Still 1: the second run took p-1 from the note of unfinished moves and didn't ask for a new
  // project.
  EXPECT_EQ(hosted_.created, 1);
  // Only the file the first run couldn't copy goes now.
  EXPECT_THAT(progress_, ElementsAre(std::pair(0u, 1u), std::pair(1u, 1u)));
  EXPECT_THAT(names_of(hosted, "saves"), ElementsAre(start.id));
  EXPECT_EQ(ana_.settings.sync->projects.at("Song"), "p-1");
  EXPECT_FALSE(fs::exists(ana_.config / "unfinished moves.json"));
}

TEST_F(Moving, BackToTheSharedFolderAndFollowingIt) {
  // Opened directly under an id the fake never handed out; in this direction no hosted project has
  // to be made.
  PlaceAs hosted(hosted_root_, "p-7", "sync");
  records::Save start = save(ana_, "Start");
  backend::FolderBackend first(store_, "Song");
  // The project lives on the service; the shared folder is a new one.
  for (const auto& r : first.read_records("saves"))
    ASSERT_TRUE(hosted.write_record("saves", r.name, r.content));
  // put_file takes a path, so each file's content is first copied out of the old place to a
  // staging file named by its hash.
  for (const auto& file : start.files) {
    auto reader = first.open_file(file.hash);
    fs::path staged = dir_ / file.hash;
    ASSERT_TRUE(store::copy_verified(**reader, staged, file.hash));
    ASSERT_TRUE(hosted.put_file(staged, file.hash, file.size));
  }
  fs::path new_store = dir_ / "new store";
  ana_.settings.store_root = new_store;
  ana_.settings.sync = records::SyncAccount{"https://sync.example", {{"Song", "p-7"}}, {}, ""};

  ASSERT_TRUE(move(ana_, hosted, false));
  backend::FolderBackend now(new_store, "Song");
  EXPECT_THAT(names_of(now, "saves"), ElementsAre(start.id));
  // The id changes sides: it leaves the project bindings and is remembered among the places this
  // computer has left.
  EXPECT_THAT(ana_.settings.sync->left, ElementsAre("p-7"));
  EXPECT_FALSE(ana_.settings.sync->projects.count("Song"));
  EXPECT_EQ(backend::moved_message(hosted),
            "Ana moved this project to the shared folder. Follow it there first.");

  ben_.settings.sync = records::SyncAccount{"https://sync.example", {{"Song", "p-7"}}, {}, ""};
  // Ben's first attempt looks in a folder without the project. It has to fail and leave his
  // binding alone, because the second attempt below starts from the same settings with only the
  // store root changed.
  ben_.settings.store_root = dir_ / "not synced yet";
  auto follow = [&] {
    return ben_.as([&](records::Settings& s) { return store::follow_from(s, "Song", hosted); });
  };
  EXPECT_EQ(
      follow().error(),
      "\"Song\" isn't in your shared folder yet. Ask Ana to share the Dovrel folder with you, "
      "and wait for it to sync.");
  ben_.settings.store_root = new_store;
  ASSERT_TRUE(follow());
  EXPECT_THAT(ben_.settings.sync->left, ElementsAre("p-7"));
  EXPECT_FALSE(ben_.settings.sync->projects.count("Song"));

  // Following again, or without any hosted account, changes nothing, and says so.
  for (bool account : {true, false}) {
    // The reset lasts, so the round with an account has to come first.
    if (!account) ben_.settings.sync.reset();
    const records::Settings before = ben_.settings;
    EXPECT_EQ(follow().error(),
              "\"Song\" already opens from the shared folder on this computer; there was nothing "
              "to follow.");
    EXPECT_EQ(ben_.settings, before);
  }
}

TEST_F(Moving, ASinkOfAllTheCountsSeesBytesAsWellAsFiles) {
  records::Save start = save(ana_, "Start");
  ana_.settings.sync = records::SyncAccount{};
  backend::FolderBackend old(store_, "Song");
  // Keyed by hash because files with equal content are copied, and counted, only once.
  std::map<std::string, std::uint64_t> contents;
  for (const auto& file : start.files) contents.emplace(file.hash, file.size);
  std::uint64_t bytes = 0;
  for (const auto& [hash, size] : contents) bytes += size;
  std::vector<store::CopyCounts> seen;
  // The fixture's move() passes a callback for two numbers; this one takes CopyCounts and so gets
  // the bytes too.
  ASSERT_TRUE(ana_.as([&](records::Settings& s) {
    return store::move_from(
        s, "Song", old, true, [&](const store::CopyCounts& c) { seen.push_back(c); }, &hosted_);
  }));
  const std::uint64_t files = contents.size();
  // One call before anything is copied and one after each file: two files give three calls.
  ASSERT_EQ(seen.size(), files + 1);
  EXPECT_EQ(seen.front(), (store::CopyCounts{0, files, 0, bytes}));
  EXPECT_EQ(seen.back(), (store::CopyCounts{files, files, bytes, bytes}));
  for (std::size_t i = 1; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].files_done, i);
    // Strict growth holds because none of the files is empty.
    EXPECT_GT(seen[i].bytes_done, seen[i - 1].bytes_done);
  }
}

// Callers decide by what a place can do; a place that only says its kind's word is taken at it.
TEST(Capabilities, AreWhatEachKindOfPlaceCanDo) {
  TempDir dir;
  backend::FolderBackend folder(dir / "store", "Song");
  EXPECT_TRUE(folder.capabilities().concurrent_files);
  EXPECT_FALSE(folder.capabilities().hosted);
  struct Case {
    std::string word;
    bool concurrent_files;
    bool hosted;
  };
  for (const auto& c :
       {Case{"folder", true, false}, Case{"sync", false, true}, Case{"elsewhere", false, false}}) {
    SCOPED_TRACE(c.word);
    // The same folder every time, so a difference in the answers can come only from the word. An
    // unknown word gets neither ability.
    PlaceAs place(dir / "store", "Song", c.word);
    EXPECT_EQ(place.capabilities().concurrent_files, c.concurrent_files);
    EXPECT_EQ(place.capabilities().hosted, c.hosted);
  }
}

TEST(CollectFileRefs, FindsEveryHashAndSizeObjectAtAnyDepth) {
  std::string a(64, 'a'), b(64, 'b');
  // Two objects count for a, with sizes 1 and 5, and one for b inside the first. The other four
  // are passed over: a hash in capitals, one of 63 characters, a negative size and a missing size.
  auto value =
      records::parse_json("[{\"hash\": \"" + a + "\", \"size\": 1, \"inner\": {\"hash\": \"" + b +
                          "\", \"size\": 2}},"
                          " {\"x\": [{\"hash\": \"" +
                          a +
                          "\", \"size\": 5}]},"
                          " {\"hash\": \"" +
                          std::string(64, 'C') +
                          "\", \"size\": 1},"
                          " {\"hash\": \"" +
                          std::string(63, 'c') +
                          "\", \"size\": 1},"
                          " {\"hash\": \"" +
                          std::string(64, 'd') +
                          "\", \"size\": -1},"
                          " {\"hash\": \"" +
                          std::string(64, 'e') + "\"}]");
  ASSERT_TRUE(value);
  std::map<std::string, std::uint64_t> refs;
  store::collect_file_refs(*value, refs);
  // One entry per hash: a ends with 5, not 1, and b is found although it sits inside another
  // match.
  EXPECT_EQ(refs, (std::map<std::string, std::uint64_t>{{a, 5}, {b, 2}}));
}

}  // namespace
}  // namespace dovrel::testing
