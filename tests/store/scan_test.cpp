/*
 * Checks how a project folder is scanned into a list of paths, hashes and sizes, and how stored
 * files are copied and uploaded by those hashes. Most scan tests build a folder under a temporary
 * directory, scan it, then look at both the returned entries and the hash cache the scan leaves
 * for the next one. To tell a cached hash from a fresh one, they change bytes while keeping size
 * and time, or plant a made-up hash that no reading could give. Thread starts and renames go
 * through scoped hooks, which lets tests count them or make them fail. Tests of missing rights
 * scan through a helper that gives up root's rights, since root could read everything.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>

#include "base/parallel.h"
#include "platform/platform.h"
#include "records/json.h"
#include "store/folder_tree.h"
#include "store/hash_cache.h"
#include "store/store.h"
#include "support/files.h"
#include "support/ordinary_user.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace dovrel::store {
namespace {

using dovrel::testing::read_file;
using dovrel::testing::ScopedEnv;
using dovrel::testing::TempDir;
using dovrel::testing::write_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// What a file of no bytes hashes to; the next constant is the hash of the three bytes "abc". Tests
// write just these contents when they need a known answer.
const std::string kEmptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string kAbcHash = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

std::vector<std::string> paths_of(const std::vector<records::FileEntry>& files) {
  std::vector<std::string> paths;
  for (const auto& f : files) paths.push_back(f.path);
  return paths;
}

TEST(SkipRule, LeavesOutHiddenJunkReceivedStemsAndTemporaryFiles) {
  struct Case {
    std::string path;
    bool skipped;
  };
  // The cases pin down how names match. "Backup" counts at any depth but only in that spelling,
  // "Received stems" only as the whole name of a top folder, while .asd, Thumbs.db and the
  // temporary suffix match in upper or lower case. A dot hides a name only at its start, so "a.b"
  // stays in.
  std::vector<Case> cases{
      {".git/config", true},
      {"Backup/.hidden.als", true},
      {"Backup/Song [2024-01-31 154502].als", true},
      {"Samples/Backup", true},
      {"Samples/Processed/Kick.wav.asd", true},
      {"Kick.ASD", true},
      {"Received stems/bass.wav", true},
      {"Thumbs.DB", true},
      {"samples/Desktop.ini", true},
      {"Song.als.12-3.dovrel-tmp", true},
      {"Song.DOVREL-TMP", true},
      {".dovrel-incoming/Song.als", true},
      {"Received stems 2/bass.wav", false},
      {"stems/Received stems/bass.wav", false},
      {"backup/Song.als", false},
      {"Song.als", false},
      {"Samples/Kick.wav", false},
      {"Samples/a.b/Kick.wav", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_skipped_path(c.path, daw::live_daw()), c.skipped) << c.path;
  }
}

class ScanTest : public ::testing::Test {
 protected:
  TempDir dir_;
  fs::path project_ = dir_ / "Song Project";
  // Members are built in the order they are declared, so this must come after dir_, whose path it
  // uses. It keeps the tests' configuration, including the old shared cache, inside the temporary
  // directory.
  ScopedEnv env_{{{"DOVREL_CONFIG_DIR", (dir_ / "config").string()}}};

  // A failed scan marks the test as failed but doesn't stop it, and gives an empty list. Tests
  // that expect an error call scan_project themselves.
  std::vector<records::FileEntry> scan() {
    auto files = scan_project(project_);
    EXPECT_TRUE(files.ok()) << files.error();
    return files.ok() ? *files : std::vector<records::FileEntry>{};
  }
};

TEST_F(ScanTest, ListsTheProjectsFilesByPathWithTheirHashes) {
  write_file(project_ / "a.wav", "abc");
  write_file(project_ / "B.als", "");
  write_file(project_ / "Samples" / "Kick.wav", "abc");
  for (const char* skipped : {"Backup/Song.als", ".git/config", "Thumbs.db", "Desktop.ini",
                              "x.DOVREL-TMP", "Received stems/bass.wav", "Kick.wav.asd"}) {
    write_file(project_ / skipped, "skipped");
  }
  std::vector<records::FileEntry> files = scan();
  ASSERT_EQ(files.size(), 3u);
  // The order is by bytes, so capitals come before small letters: B.als, then Samples/Kick.wav,
  // then a.wav. An empty file is listed like the others, with size 0.
  EXPECT_EQ(files[0], (records::FileEntry{"B.als", kEmptyHash, 0}));
  EXPECT_EQ(files[1], (records::FileEntry{"Samples/Kick.wav", kAbcHash, 3}));
  EXPECT_EQ(files[2], (records::FileEntry{"a.wav", kAbcHash, 3}));
}

TEST_F(ScanTest, LinksAreNeitherListedNorFollowed) {
  write_file(dir_ / "outside" / "secret.wav", "secret");
  write_file(project_ / "Song.als", "set");
  // Entering this link would list "Linked folder/secret.wav", and taking the next one for a file
  // would list "linked.wav". Either would bring content from outside the project into a save.
  fs::create_directory_symlink(dir_ / "outside", project_ / "Linked folder");
  fs::create_symlink(dir_ / "outside" / "secret.wav", project_ / "linked.wav");
  EXPECT_THAT(paths_of(scan()), ElementsAre("Song.als"));
}

TEST_F(ScanTest, UnchangedFilesComeFromTheCacheAndTouchedOnesAreReadAgain) {
  fs::path file = project_ / "Samples" / "Kick.wav";
  write_file(file, "abc");
  ASSERT_EQ(scan()[0].hash, kAbcHash);
  EXPECT_EQ(read_hash_cache(project_).at("Samples/Kick.wav").size, 3u);

  // Same size and modification time: the cached hash stands, even though the bytes changed.
  auto modified = fs::last_write_time(file);
  // "xyz" is as long as "abc", but writing it moves the modification time, so the next line puts
  // the old time back. Size and time then both match the cached entry.
  write_file(file, "xyz");
  fs::last_write_time(file, modified);
  EXPECT_EQ(scan()[0].hash, kAbcHash);

  // A new modification time makes the scan read the file again.
  fs::last_write_time(file, modified + std::chrono::seconds(2));
  auto rescanned = scan();
  EXPECT_NE(rescanned[0].hash, kAbcHash);
  EXPECT_EQ(rescanned[0].hash, platform::hash_file(file)->hash);

  // A damaged cache costs only time.
  write_file(hash_cache_path(project_), "{damaged");
  // The damaged cache counts as holding nothing, so the file is read again and the cache written
  // anew, as the next line checks.
  EXPECT_EQ(scan()[0].hash, rescanned[0].hash);
  EXPECT_EQ(read_hash_cache(project_).at("Samples/Kick.wav").hash, rescanned[0].hash);
}

TEST_F(ScanTest, HashingOnSeveralThreadsGivesWhatEachFileHashesTo) {
  // Large enough for the scan to use several threads.
  for (int i = 0; i < 24; ++i) {
    // Each file gets its own length and letter, so a hash or size filed under the wrong path shows
    // up. For i = 2 that is 1048576 + 8198 = 1056774 bytes of 'c'.
    std::string content(1024 * 1024 + static_cast<std::size_t>(i) * 4099,
                        static_cast<char>('a' + i));
    write_file(project_ / ("part " + std::to_string(i)) / "take.wav", content);
  }
  write_file(project_ / "small.txt", "abc");
  std::vector<records::FileEntry> files = scan();
  ASSERT_EQ(files.size(), 25u);
  for (const auto& file : files) {
    auto expected = platform::hash_file(project_ / file.path);
    ASSERT_TRUE(expected.ok());
    EXPECT_EQ(file.hash, expected->hash) << file.path;
    EXPECT_EQ(file.size, expected->size) << file.path;
  }
}

// The shared cache of earlier versions: full path -> [size, mtime, hash].
HashCache cache_file(const fs::path& path) {
  // Text that can't be parsed counts as an empty cache.
  auto cache = records::from_json_text<HashCache>(read_file(path));
  return cache ? *cache : HashCache{};
}

std::uint64_t modified_ns(const fs::path& file) {
  // The file clock's epoch differs between standard libraries, so the time is first converted to
  // the system clock. The result must equal what the scan computes to the nanosecond, or planted
  // entries wouldn't match and their files would be read.
  auto since = std::chrono::file_clock::to_sys(fs::last_write_time(file)).time_since_epoch();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

TEST_F(ScanTest, EachFolderKeepsACacheOfJustTheFilesItHolds) {
  fs::path other = dir_ / "Other Project";
  write_file(project_ / "a.wav", "abc");
  write_file(project_ / "Old" / "b.wav", "abc");
  write_file(other / "c.wav", "");
  scan();
  ASSERT_TRUE(scan_project(other).ok());
  EXPECT_NE(hash_cache_path(project_), hash_cache_path(other));
  EXPECT_EQ(read_hash_cache(project_).size(), 2u);
  EXPECT_EQ(read_hash_cache(other).size(), 1u);

  // A file that went takes its entry with it; the other folder's cache is not touched.
  std::string others_bytes = read_file(hash_cache_path(other));
  fs::remove_all(project_ / "Old");
  scan();
  HashCache kept = read_hash_cache(project_);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept.begin()->first, "a.wav");
  EXPECT_EQ(kept.begin()->second.hash, kAbcHash);
  EXPECT_EQ(read_file(hash_cache_path(other)), others_bytes);
}

TEST_F(ScanTest, TheCacheAllProjectsSharedIsTakenApartOncePerFolder) {
  fs::path other = dir_ / "Other Project";
  write_file(project_ / "Samples" / "Kick.wav", "abc");
  write_file(other / "c.wav", "abc");
  // Entries that match the files by size and time: the scan takes their hash without reading,
  // so a made-up hash shows the entry was used.
  const std::string made_up(64, 'f');
  HashCache shared;
  // Shared entries are keyed by full path, while a folder's own cache uses paths relative to the
  // folder. The 3 is the length of "abc".
  shared[(project_ / "Samples/Kick.wav").string()] = {3, modified_ns(project_ / "Samples/Kick.wav"),
                                                      made_up};
  shared[(other / "c.wav").string()] = {3, modified_ns(other / "c.wav"), made_up};
  // A folder whose name starts like this one's is another folder.
  shared[project_.string() + " 2/x.wav"] = {1, 1, made_up};
  fs::create_directories(dir_ / "config");
  write_file(dir_ / "config" / "hashcache.json", *records::to_compact_json(shared));

  EXPECT_EQ(scan()[0].hash, made_up);
  EXPECT_EQ(read_hash_cache(project_).at("Samples/Kick.wav").hash, made_up);
  HashCache left = cache_file(dir_ / "config" / "hashcache.json");
  // Only this folder's entry has moved out. The other project's stays, and so does the one for
  // "Song Project 2", which a match on the bare prefix without a slash would have taken.
  EXPECT_EQ(left.size(), 2u);
  EXPECT_FALSE(left.count((project_ / "Samples/Kick.wav").string()));

  // Once taken out, the shared entries are no longer looked at for this folder.
  write_file(dir_ / "config" / "hashcache.json", *records::to_compact_json(shared));
  fs::remove(hash_cache_path(project_));
  HashCache own;
  own["Samples/Kick.wav"] = {3, modified_ns(project_ / "Samples/Kick.wav"), kAbcHash};
  write_hash_cache(project_, own);
  EXPECT_EQ(scan()[0].hash, kAbcHash);

  // The last folder to move out takes the shared file with it.
  shared.erase(project_.string() + " 2/x.wav");
  shared.erase((project_ / "Samples/Kick.wav").string());
  write_file(dir_ / "config" / "hashcache.json", *records::to_compact_json(shared));
  ASSERT_TRUE(scan_project(other).ok());
  EXPECT_EQ(read_hash_cache(other).at("c.wav").hash, made_up);
  EXPECT_FALSE(fs::exists(dir_ / "config" / "hashcache.json"));
}

TEST_F(ScanTest, ACacheUpdateChangesOnlyWhatItsScanLearnt) {
  // What another scan wrote meanwhile stays: the update works on the file as it is now.
  HashCache on_disk;
  // The changes name neither this path nor its hash, so it can survive only if the update starts
  // from what is on disk. One entry of two goes and one comes, which leaves two.
  on_disk["kept.wav"] = {1, 1, kAbcHash};
  on_disk["gone.wav"] = {2, 2, kAbcHash};
  write_hash_cache(project_, on_disk);
  HashCacheChanges changes;
  changes.hashed.emplace_back("new.wav", CachedHash{3, 3, kEmptyHash});
  changes.gone.push_back("gone.wav");
  update_hash_cache(project_, changes);
  HashCache now = read_hash_cache(project_);
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(now.at("kept.wav").hash, kAbcHash);
  EXPECT_EQ(now.at("new.wav").hash, kEmptyHash);
}

TEST(CacheTable, ReadsBackWhatItWroteAndRefusesAnyDamage) {
  HashCache cache;
  // The entries cover the edges of the format: zero and the largest 64-bit size, a path that
  // begins with another whole path, and letters outside ASCII.
  cache["B.als"] = {0, 0, kEmptyHash};
  cache["Samples/Kick.wav"] = {3, 1'700'000'000'123'456'789u, kAbcHash};
  cache["Samples/Kick.wav.bak"] = {UINT64_MAX, 1, kAbcHash};
  cache["Sämples/Ω.wav"] = {7, 2, kEmptyHash};
  cache["not a hash.wav"] = {1, 1, "ABC"};  // can't be kept, so it is left out
  const std::string bytes = CacheTable::encode(cache);
  auto table = CacheTable::parse(bytes);
  ASSERT_TRUE(table);
  HashCache expected = cache;
  expected.erase("not a hash.wav");
  HashCache back = table->to_map();
  ASSERT_EQ(back.size(), expected.size());
  for (const auto& [path, entry] : expected) {
    EXPECT_EQ(back.at(path).size, entry.size) << path;
    EXPECT_EQ(back.at(path).modified_ns, entry.modified_ns) << path;
    EXPECT_EQ(back.at(path).hash, entry.hash) << path;
  }
  // A cache without entries still encodes to something that parses, unlike the empty string among
  // the damaged cases.
  EXPECT_TRUE(CacheTable::parse(CacheTable::encode({})));

  // Each of these would hand a scan a wrong hash, or none at all, if it were believed.
  const std::size_t first_digest = bytes.find('\n') + 1 + 16;
  auto flipped = [&](std::size_t at) {
    std::string copy = bytes;
    // XOR with 1 turns over the lowest bit, so the byte is sure to differ while the length stays
    // the same. Only the checksum can then reveal the change.
    copy[at] = static_cast<char>(copy[at] ^ 1);
    return copy;
  };
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::vector<Case> damaged{
      {"empty", ""},
      {"cut short", bytes.substr(0, bytes.size() - 1)},
      {"cut inside a row", bytes.substr(0, first_digest + 5)},
      {"a bit of a hash flipped", flipped(first_digest)},
      {"a bit of the checksum flipped", flipped(bytes.size() - 1)},
      {"another header", "{" + bytes.substr(1)},
      {"a JSON cache", R"({"a.wav":[3,1,")" + kAbcHash + "\"]}"},
  };
  for (const auto& c : damaged) EXPECT_FALSE(CacheTable::parse(c.bytes)) << c.what;
}

TEST_F(ScanTest, TheFoldersOwnJsonCacheIsTakenOverOnce) {
  write_file(project_ / "Samples" / "Kick.wav", "abc");
  const std::string made_up(64, 'e');
  HashCache own;
  own["Samples/Kick.wav"] = {3, modified_ns(project_ / "Samples/Kick.wav"), made_up};
  // No such file exists, so this entry must be dropped while the other is taken over. One entry is
  // left and the JSON file is gone.
  own["Gone.wav"] = {1, 1, made_up};
  fs::create_directories(json_hash_cache_path(project_).parent_path());
  write_file(json_hash_cache_path(project_), *records::to_compact_json(own));

  EXPECT_EQ(scan()[0].hash, made_up);
  EXPECT_FALSE(fs::exists(json_hash_cache_path(project_)));
  HashCache now = read_hash_cache(project_);
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now.at("Samples/Kick.wav").hash, made_up);
}

TEST_F(ScanTest, AnUnchangedFolderWritesNoCache) {
  write_file(project_ / "a.wav", "abc");
  scan();
  auto written = fs::last_write_time(hash_cache_path(project_));
  // Setting the time back an hour makes a rewrite visible even where the file system's clock is
  // too coarse to tell two quick writes apart.
  fs::last_write_time(hash_cache_path(project_), written - std::chrono::hours(1));
  scan();
  EXPECT_EQ(fs::last_write_time(hash_cache_path(project_)), written - std::chrono::hours(1));
}

// The scan's error for the project folder, or with `paths` the paths it lists when it succeeds,
// from a process without root's right to read everything when the tests run as root. On one
// thread, no thread can be started for the listing or the hashing.
std::string scan_as_ordinary_user(const fs::path& project, bool paths = false,
                                  bool one_thread = false) {
  auto answer = [&] {
    // The hook has to outlive the scan but exist only when asked for, so it sits in an optional
    // that lives until the lambda returns.
    std::optional<ScopedStartThread> none;
    if (one_thread) {
      none.emplace([](std::function<void()>) -> std::thread {
        // A std::thread throws this same error when the system has no thread to give, so the scan
        // has to carry on with the calling thread.
        throw std::system_error(EAGAIN, std::system_category());
      });
    }
    auto files = scan_project(project);
    if (!files.ok()) return files.error();
    std::string listed;
    // Without `paths` a successful scan gives an empty string, so any text in the answer is an
    // error.
    for (const auto& file : *files) listed += (paths ? file.path + "\n" : "");
    return listed;
  };
  return testing::as_ordinary_user(answer);
}

TEST_F(ScanTest, AFileThatCantBeReadFailsTheScanByName) {
  write_file(project_ / "Samples" / "Locked.wav", "abc");
  write_file(project_ / "Samples" / "Open.wav", "abc");
  fs::permissions(project_ / "Samples" / "Locked.wav", fs::perms::none);
  EXPECT_EQ(scan_as_ordinary_user(project_), "Dovrel isn't allowed to read Samples/Locked.wav.");
  // Open.wav could be read, yet one locked file fails the whole scan and no cache file is left
  // behind.
  EXPECT_FALSE(fs::exists(hash_cache_path(project_)));
}

// The listing starts a thread only for a folder that waits with no thread free to take it: a
// chain of single folders is listed by the caller alone, folders side by side on a thread each up
// to the threads asked for, and every file is listed either way.
TEST_F(ScanTest, TheListingStartsAThreadOnlyForAFolderNoThreadIsFreeFor) {
  // A lambda can't name itself, so the recursion goes through a std::function. A subfolder without
  // a tree counts as no files.
  std::function<std::size_t(const FolderTree&)> files_in = [&](const FolderTree& tree) {
    std::size_t files = 0;
    for (const auto& entry : tree.entries) files += entry.kind == platform::EntryKind::File;
    for (const auto& sub : tree.subs) files += sub.tree ? files_in(*sub.tree) : 0;
    return files;
  };
  struct Case {
    std::string name;
    std::vector<std::string> files;
    std::size_t threads;
    int started;
  };
  // The calling thread lists too, so it counts as one of the threads asked for. Five folders side
  // by side need four more with 8 allowed, but only two more with 3 allowed. In a chain just one
  // folder waits at a time, and the caller takes it.
  const std::vector<Case> cases{
      {"chain", {"a/b/c/d/1.wav", "a/b/c/2.wav", "a/3.wav"}, 8, 0},
      {"one wide folder", {"Samples/1.wav", "Samples/2.wav", "Samples/3.wav", "x.als"}, 8, 0},
      {"side by side", {"a/1.wav", "b/1.wav", "c/1.wav", "d/1.wav", "e/1.wav"}, 8, 4},
      {"more than asked", {"a/1.wav", "b/1.wav", "c/1.wav", "d/1.wav", "e/1.wav"}, 3, 2},
      {"one thread", {"a/1.wav", "b/1.wav", "c/x/1.wav"}, 1, 0},
  };
  for (const Case& c : cases) {
    const fs::path root = dir_ / c.name;
    for (const std::string& file : c.files) write_file(root / file, "x");
    std::atomic<int> started{0};
    // The hook counts and then starts a real thread, so the listing runs as usual. The counter is
    // atomic in case starts come from more than one thread.
    ScopedStartThread counted([&](std::function<void()> body) {
      ++started;
      return std::thread(std::move(body));
    });
    ListedTree listed = list_tree(root, c.threads, [](std::string_view) { return true; });
    EXPECT_EQ(files_in(listed.root), c.files.size()) << c.name;
    EXPECT_EQ(started.load(), c.started) << c.name;
  }
}

TEST_F(ScanTest, ListingOnSeveralThreadsAnswersAsOnOne) {
  // Folders that can't be entered (no rights at all) or whose entries can't be examined (read
  // but not search rights) end the walk where a walk on one thread meets the first of them.
  struct Case {
    std::vector<std::string> closed;    // no rights
    std::vector<std::string> readable;  // listed, entries not examinable
    std::string expected;               // what the answer starts with; "@" is the project
  };
  // Where folders in different branches are closed, only the start of the message is fixed here.
  // Which folder it names is settled by comparing with the scan on one thread. In the open case
  // 0.als comes before C/0.wav because digits sort before letters.
  const std::vector<Case> cases = {
      {{}, {}, "A/A/0.als\nA/A/1.als\nA/A/2.als\nA/A/C/0.wav\n"},
      {{"A/B"}, {}, "Dovrel isn't allowed to read @/A/B."},
      {{"C/D", "A/D/C"}, {}, "Dovrel isn't allowed to read "},
      {{}, {"C"}, "Dovrel isn't allowed to read "},
      {{"E/F"}, {"B/B"}, "Dovrel isn't allowed to read "},
  };
  for (const Case& c : cases) {
    fs::remove_all(project_);
    // Hashes cached by the case before would spare this one its reading, so the configuration goes
    // too.
    fs::remove_all(dir_ / "config");
    // This makes 36 middle folders, each with three sets and a folder C of three takes: 216 files
    // in 78 folders, enough branches for several threads to be at work at once.
    for (const char* top : {"A", "B", "C", "D", "E", "F"}) {
      for (const char* middle : {"A", "B", "C", "D", "E", "F"}) {
        for (int i = 0; i < 3; ++i) {
          fs::path folder = project_ / top / middle / "C";
          write_file(folder / (std::to_string(i) + ".wav"), "abc");
          write_file(project_ / top / middle / (std::to_string(i) + ".als"), "set");
        }
      }
    }
    for (const auto& folder : c.closed) fs::permissions(project_ / folder, fs::perms::none);
    for (const auto& folder : c.readable) {
      // Read without search rights lets a process list the names in a folder but not look at the
      // entries behind them. The right is given to others as well because the scan may run as a
      // user who doesn't own the folder.
      fs::permissions(project_ / folder, fs::perms::owner_read | fs::perms::others_read);
    }
    std::string many = scan_as_ordinary_user(project_, true);
    EXPECT_EQ(many, scan_as_ordinary_user(project_, true, true));
    std::string expected = c.expected;
    if (auto at = expected.find('@'); at != std::string::npos) {
      expected.replace(at, 1, project_.string());
    }
    EXPECT_TRUE(many.starts_with(expected)) << many;
    // The rights come back so that the next round, or the temporary directory's own cleanup, can
    // enter these folders and delete them.
    for (const auto& folder : c.closed) fs::permissions(project_ / folder, fs::perms::all);
    for (const auto& folder : c.readable) fs::permissions(project_ / folder, fs::perms::all);
  }
}

TEST_F(ScanTest, AMissingFolderFailsWithItsPath) {
  auto files = scan_project(dir_ / "missing");
  ASSERT_FALSE(files.ok());
  const std::string missing = (dir_ / "missing").string();
  EXPECT_EQ(files.error(), "Dovrel couldn't look through " + missing + " because " + missing +
                               " isn't there any more.");
}

// A stored file as a reader gives it, in pieces of at most `piece` bytes.
class PieceReader : public backend::ByteReader {
 public:
  PieceReader(std::string bytes, std::size_t piece) : bytes_(std::move(bytes)), piece_(piece) {}
  // Each call gives the smallest of the buffer, the piece and what is left, and 0 marks the end:
  // "abc" in pieces of 2 comes as 2, 1, then 0 bytes. As at_ never passes the end, the subtraction
  // can't wrap.
  Result<std::size_t> read(std::span<char> buffer) override {
    if (fail_) return fail("Input/output error (os error 5)");
    std::size_t n = std::min({buffer.size(), piece_, bytes_.size() - at_});
    std::copy_n(bytes_.data() + at_, n, buffer.data());
    at_ += n;
    return n;
  }
  // Public so that a test can make each later read fail.
  bool fail_ = false;

 private:
  std::string bytes_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

TEST(CopyVerified, KeepsOnlyACopyWhoseHashMatches) {
  TempDir dir;
  // One byte at a time, so the hash has to be carried across three reads.
  PieceReader good("abc", 1);
  ASSERT_TRUE(copy_verified(good, dir / "kick.wav", kAbcHash).ok());
  EXPECT_EQ(read_file(dir / "kick.wav"), "abc");

  // As long as "abc", so a check of the length alone would let it through.
  PieceReader damaged("abd", 2);
  Status copied = copy_verified(damaged, dir / "snare.wav", kAbcHash);
  ASSERT_FALSE(copied.ok());
  EXPECT_EQ(copied.error(),
            (dir / "snare.wav").string() + " arrived damaged; wait for it to finish syncing");
  EXPECT_FALSE(fs::exists(dir / "snare.wav"));

  PieceReader broken("abc", 2);
  broken.fail_ = true;
  // A read error is passed on in its own words and isn't reported as damage.
  EXPECT_EQ(copy_verified(broken, dir / "hat.wav", kAbcHash).error(),
            "Input/output error (os error 5)");
}

TEST(UploadFiles, PutsEachMissingContentOnce) {
  TempDir dir;
  write_file(dir / "Song" / "a.wav", "abc");
  write_file(dir / "Song" / "b.wav", "abc");
  write_file(dir / "Song" / "c.wav", "");
  // Four entries but two contents: b.wav has the bytes of a.wav, and a.wav itself is listed twice.
  std::vector<records::FileEntry> files{{"a.wav", kAbcHash, 3},
                                        {"b.wav", kAbcHash, 3},
                                        {"c.wav", kEmptyHash, 0},
                                        {"a.wav", kAbcHash, 3}};
  backend::FolderBackend store(dir / "Store", "Song");
  // The missing list keeps duplicates, so it is the upload that must put each content up once.
  EXPECT_EQ(find_missing_entries(store, files).size(), 4u);
  std::vector<fs::path> renamed;
  {
    // The hook notes the target and then does the real rename, so files still reach the store. It
    // ends with the block, before the checks.
    platform::ScopedRename count([&](const fs::path& from, const fs::path& to) {
      renamed.push_back(to);
      std::error_code ec;
      fs::rename(from, to, ec);
      return ec;
    });
    ASSERT_TRUE(upload_files(store, dir / "Song", files).ok());
  }
  // One rename for each content, not one for each entry.
  EXPECT_EQ(renamed.size(), 2u);
  EXPECT_TRUE(store.has_file(kAbcHash, 3));
  EXPECT_TRUE(store.has_file(kEmptyHash, 0));
  EXPECT_TRUE(find_missing_entries(store, files).empty());
}

}  // namespace
}  // namespace dovrel::store
