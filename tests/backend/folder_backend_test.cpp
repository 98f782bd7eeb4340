/*
 * Runs the folder-backed store on real temporary folders and compares what it answers with what
 * lies on disk. Records go to `<kind>/<name>.json` under the project folder and contents to
 * `files/<first two digits>/<hash>`, both written under a temporary name and then renamed. Some
 * tests write through the backend and read the disk directly; others plant files, links or folders
 * first and then ask the backend about them. Scoped hooks stand in for the rename and for starting
 * threads, so that those failures can be provoked. The later tests cover place names, the moved
 * marker, typed records and project listing.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>

#include "backend/backend.h"
#include "backend/record_access.h"
#include "base/parallel.h"
#include "platform/platform.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace dovrel::backend {
namespace {

using dovrel::testing::files_below;
using dovrel::testing::read_file;
using dovrel::testing::TempDir;
using dovrel::testing::write_file;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
namespace fs = std::filesystem;

// The content hash of the four bytes "test", as put_new_file reports it below. Tests that store
// "test" therefore pass size 4, and the file lies in the folder named by the first two digits, 9f.
const std::string kHash = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// Sorted by byte, so that ElementsAre can compare the names without relying on the order in which
// the folder was listed.
std::vector<std::string> names_of(const std::vector<NamedRecord>& records) {
  std::vector<std::string> names;
  for (const auto& r : records) names.push_back(r.name);
  std::sort(names.begin(), names.end());
  return names;
}

// Each test gets a new fixture, and so a store of its own with nothing in it.
class FolderBackendTest : public ::testing::Test {
 protected:
  // Must be declared before backend_, which takes its path while being built; members are built in
  // this order and destroyed in reverse.
  TempDir store_;
  FolderBackend backend_{store_.path(), "Song"};
  // Only names the path. The project folder comes into being with the first write, which lets
  // tests check that a refused call made nothing.
  fs::path root() const { return store_ / "Song"; }
};

TEST_F(FolderBackendTest, RecordsLieByKindAndNameAndReadBackWhole) {
  ASSERT_TRUE(backend_.write_record("saves", "s1", "{\"a\":1}").ok());
  // An empty kind puts the record directly in the project folder.
  ASSERT_TRUE(backend_.write_record("", "project", "{}").ok());
  EXPECT_EQ(read_file(root() / "saves" / "s1.json"), "{\"a\":1}");
  EXPECT_EQ(read_file(root() / "project.json"), "{}");
  EXPECT_EQ(backend_.read_record("saves", "s1"), "{\"a\":1}");
  EXPECT_EQ(backend_.read_record("saves", "missing"), std::nullopt);

  // Replaces the record. The new text isn't JSON: at this level a record is plain bytes, and
  // parsing happens in the typed helpers tested further down.
  ASSERT_TRUE(backend_.write_record("saves", "s1", "second").ok());
  EXPECT_EQ(backend_.read_record("saves", "s1"), "second");
  EXPECT_THAT(files_below(root()), ElementsAre("project.json", "saves/s1.json"));
}

TEST_F(FolderBackendTest, ListingTakesOnlyFinishedJsonRecords) {
  // A record's name is its file name without the final ".json", so x.y.json is "x.y". The suffix
  // must match in case, must come last and must belong to a file, which leaves out b.JSON, both
  // temporaries, d.txt and the folder e.json.
  fs::path turns = root() / "turns";
  write_file(turns / "a.json", "A");
  write_file(turns / "b.JSON", "B");
  write_file(turns / "c.json.dovrel-tmp", "C");
  write_file(turns / "c.0123456789abcdef.dovrel-tmp", "C");
  write_file(turns / "d.txt", "D");
  write_file(turns / "x.y.json", "XY");
  fs::create_directories(turns / "e.json");
  EXPECT_THAT(names_of(backend_.read_records("turns")), ElementsAre("a", "x.y"));
  EXPECT_THAT(backend_.read_record_data("turns"), ::testing::UnorderedElementsAre("A", "XY"));

  EXPECT_THAT(backend_.read_records("never-written"), IsEmpty());
  // Asking about a kind must not create its folder.
  EXPECT_FALSE(fs::exists(root() / "never-written"));
}

TEST_F(FolderBackendTest, FailedRenameKeepsTheOldRecordAndLeavesNoTemporaryFile) {
  ASSERT_TRUE(backend_.write_record("machines", "m", "old").ok());
  {
    // While this object lives, renames made through the platform layer fail. The inner block ends
    // that before the old record is checked.
    platform::ScopedRename refuse([](const fs::path&, const fs::path&) {
      return std::make_error_code(std::errc::permission_denied);
    });
    Status written = backend_.write_record("machines", "m", "new");
    ASSERT_FALSE(written.ok());
    // permission_denied is error 13 (EACCES), and the message must carry the system's number.
    EXPECT_THAT(written.error(), HasSubstr("(os error 13)"));
  }
  EXPECT_EQ(backend_.read_record("machines", "m"), "old");
  EXPECT_THAT(files_below(root()), ElementsAre("machines/m.json"));
}

TEST_F(FolderBackendTest, EveryWriteHasATemporaryNameOfItsOwn) {
  std::vector<fs::path> temporaries;
  // Notes each temporary path and then refuses the rename, so that the name can be examined even
  // though no write succeeds.
  platform::ScopedRename record([&](const fs::path& from, const fs::path&) {
    temporaries.push_back(from);
    return std::make_error_code(std::errc::permission_denied);
  });
  (void)backend_.write_record("machines", "m", "one");
  (void)backend_.write_record("machines", "m", "two");
  // Made with the test helper, so it adds nothing to the list: the three entries are two record
  // writes and one put_file.
  write_file(store_ / "source", "test");
  (void)backend_.put_file(store_ / "source", kHash, 4);
  ASSERT_EQ(temporaries.size(), 3u);
  // With one shared name, two writers of the same record would write into each other's temporary
  // file.
  EXPECT_NE(temporaries[0], temporaries[1]);
  EXPECT_THAT(temporaries[0].filename().string(), StartsWith("m."));
  EXPECT_EQ(temporaries[0].extension(), ".dovrel-tmp");
  EXPECT_EQ(temporaries[2].extension(), ".partial");
  // The temporary lies in the folder of its final place, which keeps the rename inside one folder.
  EXPECT_EQ(temporaries[2].parent_path(), root() / "files" / "9f");
}

TEST_F(FolderBackendTest, TwoWritersOfOneRecordNeverExposeHalfARecord) {
  std::string a(256 * 1024, 'a');
  std::string b(256 * 1024, 'b');
  // Written before any thread starts, so that a reader finding no record is a failure and not just
  // early.
  ASSERT_TRUE(backend_.write_record("machines", "m", a).ok());
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  // The threads only count failures in an atomic; the expectation is made once they have all been
  // joined.
  auto writer = [&](const std::string& content) {
    for (int i = 0; i < 40; ++i) {
      if (!backend_.write_record("machines", "m", content).ok()) ++failures;
    }
  };
  std::thread reader([&] {
    while (!done) {
      auto read = backend_.read_record("machines", "m");
      // Either content is right at any moment, but only whole. A mixture, a shortened text or a
      // gap between two renames counts as a failure.
      if (!read || (*read != a && *read != b)) ++failures;
    }
  });
  std::thread first(writer, a);
  std::thread second(writer, b);
  first.join();
  second.join();
  // Set only after both writers have ended, so the reader keeps reading for as long as there are
  // writes to collide with.
  done = true;
  reader.join();
  EXPECT_EQ(failures, 0);
  EXPECT_THAT(files_below(root()), ElementsAre("machines/m.json"));
}

TEST_F(FolderBackendTest, FilesAreStoredByHashAndIdentifiedByHashAndSize) {
  // Stored with another size (a copy cut short): copied again.
  write_file(root() / "files" / "9f" / kHash, "tes");
  // The three bytes planted under the right name don't count as the content, because the size
  // differs.
  EXPECT_FALSE(backend_.has_file(kHash, 4));
  write_file(store_ / "kick.wav", "test");
  // The short file must not stop the copy: put_file replaces it with the whole content.
  ASSERT_TRUE(backend_.put_file(store_ / "kick.wav", kHash, 4).ok());
  EXPECT_EQ(read_file(root() / "files" / "9f" / kHash), "test");
  EXPECT_TRUE(backend_.has_file(kHash, 4));
  EXPECT_FALSE(backend_.has_file(kHash, 5));

  // Already there with that size: the source isn't even looked at.
  EXPECT_TRUE(backend_.put_file(store_ / "gone.wav", kHash, 4).ok());

  std::string other(64, 'e');
  // Content and size are asked together: kHash is missing at size 5 and present at size 4. The
  // answer keeps the order and repeats of the question, giving other, kHash, other.
  std::vector<HashAndSize> asked{{other, 1}, {kHash, 5}, {kHash, 4}, {other, 1}};
  EXPECT_THAT(backend_.missing_hashes(asked), ElementsAre(other, kHash, other));

  auto reader = backend_.open_file(kHash);
  ASSERT_TRUE(reader.ok());
  // Larger than the content, so the first read returns all four bytes and the second returns 0,
  // which marks the end.
  char buffer[16];
  auto n = (*reader)->read(buffer);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(std::string(buffer, *n), "test");
  EXPECT_EQ(*(*reader)->read(buffer), 0u);
  EXPECT_THAT(files_below(root() / "files"), ElementsAre("9f/" + kHash));
}

TEST_F(FolderBackendTest, CopyFailureNamesTheSourceAndLeavesNothingBehind) {
  Status put = backend_.put_file(store_ / "missing.wav", kHash, 4);
  ASSERT_FALSE(put.ok());
  // The message gives the full path of the source, so that the user can tell which file has gone.
  EXPECT_EQ(put.error(), (store_ / "missing.wav").string() + " isn't there any more.");
  EXPECT_THAT(files_below(root() / "files"), IsEmpty());
}

TEST_F(FolderBackendTest, ASourceThatNoLongerMatchesItsHashIsNeverStored) {
  // The bytes changed after hashing, with the same length and with another one.
  struct Case {
    std::string content;
    std::uint64_t size;
  };
  // Each case claims size 4. "tesT" has the right length but another hash; "test and more" starts
  // with the right four bytes, so checking only the first four would accept it; "tes" ends a byte
  // early.
  for (const Case& c : {Case{"tesT", 4}, Case{"test and more", 4}, Case{"tes", 4}}) {
    SCOPED_TRACE(c.content);
    write_file(store_ / "take.wav", c.content);
    Status put = backend_.put_file(store_ / "take.wav", kHash, c.size);
    ASSERT_FALSE(put.ok());
    EXPECT_EQ(put.error(), (store_ / "take.wav").string() +
                               " changed while Dovrel was copying it. Save again once the "
                               "program writing it has finished.");
    EXPECT_FALSE(backend_.has_file(kHash, c.size));
    // The temporary copy must go too, not only the finished file.
    EXPECT_THAT(files_below(root() / "files"), IsEmpty());
  }
  // A record written now doesn't wait on anything that failed.
  EXPECT_TRUE(backend_.write_record("saves", "s", "{}").ok());
}

TEST_F(FolderBackendTest, FilesPutFromManyThreadsAtOnceAreAllStoredWhole) {
  // Hashes of "0" to "3", each put from its own thread into folders made at the same moment.
  std::vector<std::string> hashes{
      "5feceb66ffc86f38d952786c6d696c79c2dbc239dd4e91b46729d73a27fb57e9",
      "6b86b273ff34fce19d6b804eff5a3f5747ada4eaa22f1d49c01e52ddb7875b4b",
      "d4735e3a265e16eee03f59718b9b5d03019c07d8b6c51f90da3a666eec13ab35",
      "4e07408562bedb8b60ce05c1decfe3ad16b72230967de01f640b7e4729b49fce",
  };
  // The source named "2" holds the single character 2, whose hash is hashes[2]; hence size 1 for
  // each put below.
  for (std::size_t i = 0; i < hashes.size(); ++i) {
    write_file(store_ / std::to_string(i), std::to_string(i));
  }
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (std::size_t i = 0; i < hashes.size(); ++i) {
    // The index is captured by value because the loop changes it while threads run. The rest is
    // captured by reference and stays alive until the joins below.
    threads.emplace_back([&, i] {
      if (!backend_.put_file(store_ / std::to_string(i), hashes[i], 1).ok()) ++failures;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  EXPECT_TRUE(backend_.write_record("saves", "s", "{}").ok());
  for (std::size_t i = 0; i < hashes.size(); ++i) {
    EXPECT_EQ(read_file(root() / "files" / hashes[i].substr(0, 2) / hashes[i]), std::to_string(i));
  }
  // One file for each hash, so no temporary file is left over from the threads.
  EXPECT_EQ(files_below(root() / "files").size(), hashes.size());
}

TEST_F(FolderBackendTest, AFileWhoseHashIsntKnownIsHashedWhileCopiedAndStoredOnce) {
  write_file(store_ / "take.wav", "test");
  write_file(store_ / "same.wav", "test");
  // The second pass brings the same bytes from another path. It must report the same hash and size
  // and leave the copy already stored as the only one.
  for (const char* name : {"take.wav", "same.wav"}) {
    auto stored = backend_.put_new_file(store_ / name);
    ASSERT_TRUE(stored.ok()) << stored.error();
    EXPECT_EQ(stored->hash, kHash);
    EXPECT_EQ(stored->size, 4u);
  }
  EXPECT_TRUE(backend_.has_file(kHash, 4));
  // One copy under its hash, and no temporary file left beside it.
  EXPECT_THAT(files_below(root() / "files"), ElementsAre(kHash.substr(0, 2) + "/" + kHash));

  auto missing = backend_.put_new_file(store_ / "missing.wav");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), (store_ / "missing.wav").string() + " isn't there any more.");
  // The count is still one: the failed put left nothing beside the earlier content.
  EXPECT_EQ(files_below(root() / "files").size(), 1u);
}

TEST_F(FolderBackendTest, NamesThatTryToLeaveTheStoreFindNothingAndWriteNothing) {
  // Lies beside the project folder, where kind ".." with name "secret" would lead if the parts
  // were simply joined.
  write_file(store_ / "secret.json", "secret");
  write_file(root() / "saves" / "ok.json", "ok");
  struct Case {
    std::string kind;
    std::string name;
  };
  // Covers parent steps in the kind and in the name, both kinds of slash, an empty name, an
  // absolute kind and a lone dot. The NUL case needs its length of 3 spelled out, since a string
  // made from the literal alone would end at "o".
  std::vector<Case> cases{{"..", "secret"},   {"saves", "../../secret"},
                          {"saves/..", "ok"}, {"saves", ".."},
                          {"a\\b", "x"},      {"saves", "a/b"},
                          {"saves", ""},      {"saves", std::string("o\0k", 3)},
                          {"/tmp", "x"},      {"saves", "."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind + " / " + c.name);
    // Reading reports such a name as simply not there; only writing explains the refusal.
    EXPECT_EQ(backend_.read_record(c.kind, c.name), std::nullopt);
    Status written = backend_.write_record(c.kind, c.name, "overwritten");
    ASSERT_FALSE(written.ok());
    EXPECT_THAT(written.error(), HasSubstr("isn't a plain record name"));
  }
  EXPECT_THAT(backend_.read_records(".."), IsEmpty());
  EXPECT_EQ(read_file(store_ / "secret.json"), "secret");
  // Lists the whole store, not just the project, so a file written one level up would show as
  // well.
  EXPECT_THAT(files_below(store_.path()), ElementsAre("Song/saves/ok.json", "secret.json"));
}

TEST_F(FolderBackendTest, TheStoresOwnFoldersAreUsedOnlyWhenTheyAreRealFolders) {
  TempDir elsewhere("elsewhere");
  write_file(store_ / "source", "test");
  write_file(elsewhere / "turns/ana.json", "{}");
  // Lies where a followed "files/9f" link would find it, with the right name and size. has_file
  // can then only answer false by refusing the link.
  write_file(elsewhere / kHash, "test");
  // The listing before any case runs; comparing with it after each one shows whether a write went
  // through a link.
  const std::vector<std::string> outside = files_below(elsewhere.path());
  struct Case {
    std::string link;    // made a link to a folder elsewhere
    std::string target;  // where in elsewhere it points
    bool files;          // the link is on the way to stored files; else to records
  };
  for (const Case& c : std::vector<Case>{{"Song", "", true},
                                         {"Song", "", false},
                                         {"Song/files", "", true},
                                         {"Song/files/9f", "", true},
                                         {"Song/turns", "turns", false}}) {
    SCOPED_TRACE(c.link);
    // Removes a link itself and not what it points to, so the folder elsewhere outlives the case
    // before.
    fs::remove_all(root());
    // Makes only the folders above the link. The last part of the path must stay free for the link
    // itself.
    fs::create_directories(fs::path(store_ / c.link).parent_path());
    fs::create_symlink(elsewhere / c.target, store_ / c.link);
    // The message names the exact folder that was refused, which differs between cases: the
    // project, "files", the two-digit folder or the kind.
    const std::string refusal = (store_ / c.link).string() +
                                " in the shared folder isn't a real folder (it is a link or a "
                                "file), so Dovrel won't use it.";
    if (c.files) {
      EXPECT_EQ(backend_.put_file(store_ / "source", kHash, 4).error(), refusal);
      // has_file and missing_hashes have no way to give a reason, so a refused folder reads as
      // "not there", while put_file and open_file return the message.
      EXPECT_FALSE(backend_.has_file(kHash, 4));
      EXPECT_EQ(backend_.open_file(kHash).error(), refusal);
      EXPECT_THAT(backend_.missing_hashes(std::vector<HashAndSize>{{kHash, 4}}),
                  ElementsAre(kHash));
    } else {
      EXPECT_EQ(backend_.write_record("turns", "ana", "{\"x\":1}").error(), refusal);
      // take_turn is refused with the message for Song/turns, so it goes through the same folder
      // as records of that kind.
      EXPECT_EQ(backend_.take_turn("ana", "{}").error(), refusal);
      EXPECT_THAT(backend_.read_records("turns"), IsEmpty());
      EXPECT_EQ(backend_.read_record("turns", "ana"), std::nullopt);
    }
    EXPECT_EQ(files_below(elsewhere.path()), outside);
    EXPECT_EQ(read_file(elsewhere / "turns/ana.json"), "{}");
  }
}

// A history is read one record after another into one buffer: each read must leave exactly that
// record's bytes, whatever the buffer held before, and refuse what the size limit or the store's
// rules refuse.
TEST_F(FolderBackendTest, ReadsRecordsOneAfterAnotherIntoOneBuffer) {
  // 307,200 bytes, so that reading a short or empty record afterwards shows whether old bytes stay
  // in the buffer.
  const std::string large(300 * 1024, 'x');
  ASSERT_TRUE(backend_.write_record("saves", "large", large).ok());
  ASSERT_TRUE(backend_.write_record("saves", "small", "{\"a\":1}").ok());
  ASSERT_TRUE(backend_.write_record("saves", "empty", "").ok());
  struct Case {
    std::string name;
    std::uint64_t limit;
    RecordRead expected;
    std::string bytes;  // when read
  };
  // A folder and a link in place of a record.
  fs::create_directory(root() / "saves" / "folder.json");
  // A link in place of a record is followed, unlike a link in place of the kind's folder, which is
  // refused further down.
  fs::create_symlink(root() / "saves" / "small.json", root() / "saves" / "linked.json");
  // Shared by all the cases below, so their order matters: "linked" comes after "large", and
  // "empty" after "small".
  platform::ReadBuffer buffer;
  std::unique_ptr<RecordReader> reader = backend_.record_reader("saves");
  // The limit is inclusive: "large" is read within 307,200 bytes and is too large within 307,199,
  // and the 7 bytes of "small" fit a limit of 7. The last name would resolve to an existing record
  // if joined to the path, and must still be missing.
  for (const Case& c :
       std::vector<Case>{{"large", 1 << 20, RecordRead::Read, large},
                         {"folder", 1 << 20, RecordRead::Missing, ""},
                         {"linked", 1 << 20, RecordRead::Read, "{\"a\":1}"},
                         {"", 1 << 20, RecordRead::Missing, ""},
                         {"small", 1 << 20, RecordRead::Read, "{\"a\":1}"},
                         {"empty", 1 << 20, RecordRead::Read, ""},
                         {"large", large.size(), RecordRead::Read, large},
                         {"large", large.size() - 1, RecordRead::TooLarge, ""},
                         {"small", 7, RecordRead::Read, "{\"a\":1}"},
                         {"missing", 1 << 20, RecordRead::Missing, ""},
                         {"../Song/saves/small", 1 << 20, RecordRead::Missing, ""}}) {
    SCOPED_TRACE(c.name + " within " + std::to_string(c.limit));
    RecordRead read = backend_.read_record_into("saves", c.name, c.limit, buffer);
    EXPECT_EQ(read, c.expected);
    // The buffer is compared only after a successful read; nothing is expected of its bytes
    // otherwise.
    if (read == RecordRead::Read) {
      EXPECT_EQ(buffer.bytes(), c.bytes);
    }
    // The same answer from the reader of many records of the kind, and from the reading that
    // gives a string of its own.
    platform::ReadBuffer other;
    EXPECT_EQ(reader->read(c.name, c.limit, other), c.expected);
    if (read == RecordRead::Read) {
      EXPECT_EQ(other.bytes(), c.bytes);
    }
    // Three outcomes in two fields: a record that was read has content, one over the limit has
    // only too_large set, and a missing one has neither.
    LimitedRecord whole = backend_.read_record_up_to("saves", c.name, c.limit);
    EXPECT_EQ(whole.too_large, c.expected == RecordRead::TooLarge);
    EXPECT_EQ(whole.content.has_value(), c.expected == RecordRead::Read);
  }
  // Nothing is read through a kind folder that is a link.
  TempDir elsewhere("elsewhere");
  // A rename works only within one file system, so both temporary folders have to lie on the same
  // one.
  fs::rename(root() / "saves", elsewhere / "saves");
  fs::create_symlink(elsewhere / "saves", root() / "saves");
  EXPECT_EQ(backend_.read_record_into("saves", "small", 1 << 20, buffer), RecordRead::Missing);
  EXPECT_EQ(backend_.record_reader("saves")->read("small", 1 << 20, buffer), RecordRead::Missing);
  // Nor from a kind that isn't one plain name, nor from a place that can't be used.
  fs::remove(root() / "saves");
  fs::rename(elsewhere / "saves", root() / "saves");
  // With the real folder back in place the same record is read again, so the link alone caused the
  // two misses above.
  EXPECT_EQ(backend_.record_reader("saves")->read("small", 1 << 20, buffer), RecordRead::Read);
  EXPECT_EQ(backend_.record_reader("../Song/saves")->read("small", 1 << 20, buffer),
            RecordRead::Missing);
  // A store root must be a full path; with a relative one the reader still exists but finds
  // nothing.
  FolderBackend unusable(fs::path("relative"), "Song");
  EXPECT_EQ(unusable.record_reader("saves")->read("small", 1 << 20, buffer), RecordRead::Missing);
}

TEST_F(FolderBackendTest, TemporariesLeftOverADayAgoGoAtTheNextWriteInTheirFolder) {
  // An hour more than a day, so the planted files are clearly past the limit when the write
  // happens.
  const auto day_ago = fs::file_time_type::clock::now() - std::chrono::hours(25);
  struct Left {
    std::string path;
    bool old;
    bool stays;
  };
  // An old file goes only if its name has the whole pattern: a tag of hex digits and then the
  // temporary suffix at the very end. Without the tag, with ZZ in it or with ".json" after it, the
  // file stays however old it is. A fresh temporary stays too, since another writer may still be
  // using it.
  const std::vector<Left> left{
      {"files/9f/" + kHash + ".0123456789abcdef.partial", true, false},
      {"files/9f/" + kHash + ".fedcba9876543210.partial", false, true},
      {"files/9f/" + kHash + ".partial", true, true},
      {"files/9f/notes.txt", true, true},
      {"turns/ana.0123456789abcdef.dovrel-tmp", true, false},
      {"turns/ana.0123456789abcdef.dovrel-tmp.json", true, true},
      {"turns/ana.ZZ23456789abcdef.dovrel-tmp", true, true},
      {"saves/x.0123456789abcdef.dovrel-tmp", true, true},  // no write went into saves
  };
  for (const Left& l : left) {
    write_file(root() / l.path, "x");
    if (l.old) fs::last_write_time(root() / l.path, day_ago);
  }
  write_file(store_ / "source", "test");
  // This write tidies files/9f and the turn below tidies turns. Each cleans only the folder it
  // writes into, which is why the old temporary in saves remains.
  ASSERT_TRUE(backend_.put_file(store_ / "source", kHash, 4));
  ASSERT_TRUE(backend_.take_turn("ana", "{}"));
  for (const Left& l : left) EXPECT_EQ(fs::exists(root() / l.path), l.stays) << l.path;
}

// Asked about many contents at once, the place answers for each what has_file answers for it
// alone, whatever lies in the content's place.
TEST_F(FolderBackendTest, MissingContentsAreThoseHasFileDoesNotFind) {
  // `place` puts something at the content's path, and `there` is the answer wanted for size 4.
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> place;
    bool there;
  };
  const fs::path outside = store_ / "outside.wav";
  write_file(outside, "test");
  // Links are followed here, so one to a four-byte file counts as the content, while a dangling
  // one doesn't. A folder never does.
  const std::vector<Case> cases = {
      {"the file", [](const fs::path& at) { write_file(at, "test"); }, true},
      {"a shorter file", [](const fs::path& at) { write_file(at, "tes"); }, false},
      {"a link to a file of its size", [&](const fs::path& at) { fs::create_symlink(outside, at); },
       true},
      {"a link to nothing", [&](const fs::path& at) { fs::create_symlink(store_ / "no", at); },
       false},
      {"a folder", [](const fs::path& at) { fs::create_directories(at); }, false},
      {"nothing", [](const fs::path&) {}, false},
  };
  std::vector<HashAndSize> asked;
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Two contents of each kind, in folders of their own and sharing one.
    for (std::string prefix : {std::string("a") + char('0' + i), std::string("bb")}) {
      // 2 + 61 + 1 digits make the 64 of a hash. The last digit keeps the contents apart in the
      // shared folder bb; case 2 gives "a2", 61 times "c", then "2".
      std::string hash = prefix + std::string(61, 'c') + char('0' + i);
      // The folder has to exist before a link can be made in it. For "nothing" it stays empty, so
      // the content is missing from a real folder.
      fs::create_directories(root() / "files" / prefix);
      cases[i].place(root() / "files" / prefix / hash);
      EXPECT_EQ(backend_.has_file(hash, 4), cases[i].there) << cases[i].name;
      asked.push_back({hash, 4});
      if (!cases[i].there) expected.push_back(hash);
    }
  }
  EXPECT_EQ(backend_.missing_hashes(asked), expected);
}

// A question large enough to be shared out over several threads keeps the order of the question,
// repeats and all, and answers for each content what a question about it alone answers.
TEST_F(FolderBackendTest, AManyContentQuestionIsAnsweredInItsOrder) {
  std::vector<HashAndSize> asked;
  std::vector<std::string> expected;
  char digits[65];
  // 7919 shares no factor with 1500, so the first 1,500 rounds meet each content exactly once and
  // later rounds repeat them in the same order.
  for (std::uint64_t i = 0; i < 9000; ++i) {
    // 1,500 contents over all 256 folders, each asked six times; one in three stored, one in
    // three stored under another size.
    std::uint64_t n = (i * 7919) % 1500;
    // Two digits for the folder and 62 for the number fill the 64 of a hash, and the buffer's 65th
    // byte holds the closing NUL. Round 1 gives n = 7919 % 1500 = 419, and 419 % 256 = 163, so the
    // folder is a3.
    std::snprintf(digits, sizeof digits, "%02x%062llx", unsigned(n % 256),
                  static_cast<unsigned long long>(n));
    std::string hash(digits);
    // The first 1,500 rounds create everything. A remainder of 0 stores the right size, 1 stores a
    // byte less and 2 stores nothing, so only remainder 0 is left out of the expected list.
    if (i < 1500 && n % 3 != 2) {
      fs::create_directories(root() / "files" / hash.substr(0, 2));
      write_file(root() / "files" / hash.substr(0, 2) / hash, n % 3 == 0 ? "test" : "tes");
    }
    asked.push_back({hash, 4});
    if (n % 3 != 0) expected.push_back(hash);
  }
  // Text that can't be a hash is answered as missing, in its place, and is neither dropped nor
  // allowed to spoil the rest of the answer.
  asked.push_back({"not a hash", 4});
  expected.push_back("not a hash");
  EXPECT_EQ(backend_.missing_hashes(asked), expected);
}

// Questions of every size around the pieces the threads take, on all the threads there are and
// on the calling thread alone, answer as one content at a time does.
TEST_F(FolderBackendTest, QuestionsOfAnySizeAnswerAsOneContentAtATime) {
  char digits[65];
  std::vector<HashAndSize> all;
  std::vector<char> there;
  for (std::uint64_t n = 0; n < 700; ++n) {
    // 37 is odd, so 256 numbers in a row fall into 256 different folders and neighbours in the
    // question lie apart on disk: n = 10 goes to 370 % 256 = 114, folder 72.
    std::snprintf(digits, sizeof digits, "%02x%062llx", unsigned(n * 37 % 256),
                  static_cast<unsigned long long>(n));
    std::string hash(digits);
    // Of every four contents the first two are stored whole, the third a byte short and the fourth
    // not at all.
    if (n % 4 != 3) {
      fs::create_directories(root() / "files" / hash.substr(0, 2));
      write_file(root() / "files" / hash.substr(0, 2) / hash, n % 4 == 2 ? "tes" : "test");
    }
    all.push_back({hash, 4});
    there.push_back(n % 4 < 2);
  }
  for (bool threads : {true, false}) {
    // Filled only in the second round, and destroyed at the end of it, so the replaced thread
    // start doesn't outlast the round.
    std::optional<ScopedStartThread> none;
    if (!threads) {
      // Throws what std::thread throws when the system has no thread to give. missing_hashes must
      // then do all the work on the calling thread, with the same answer.
      none.emplace([](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      });
    }
    // Sizes just below, at and just above multiples of 128, plus an empty question, a single
    // content and the whole list. A content lost or doubled where two pieces meet would show here.
    for (std::size_t size : {0, 1, 127, 128, 129, 255, 256, 257, 513, 700}) {
      SCOPED_TRACE(std::to_string(size) + (threads ? " on threads" : " on one thread"));
      std::vector<HashAndSize> asked(all.begin(), all.begin() + size);
      std::vector<std::string> expected;
      for (std::size_t i = 0; i < size; ++i) {
        if (!there[i]) expected.push_back(asked[i].hash);
      }
      EXPECT_EQ(backend_.missing_hashes(asked), expected);
    }
  }
}

// A two-digit folder that is missing or isn't a folder holds no content, and takes nothing from
// the folders beside it; without a shared folder nothing is there.
TEST_F(FolderBackendTest, WhereNoRealFolderIsNoContentIsThere) {
  // Both names are valid hashes. The folder of the first, ab, is an ordinary file below, and the
  // folder of the second, cd, doesn't exist.
  const std::string in_file = "ab" + kHash.substr(2);
  const std::string in_nothing = "cd" + kHash.substr(2);
  write_file(root() / "files" / "9f" / kHash, "test");
  write_file(root() / "files" / "ab", "not a folder");
  // Valid and hopeless folders are mixed on purpose. kHash is found at size 4 and missing at size
  // 5, so it appears once, after the two others.
  EXPECT_THAT(backend_.missing_hashes(
                  std::vector<HashAndSize>{{in_file, 4}, {kHash, 4}, {in_nothing, 4}, {kHash, 5}}),
              ElementsAre(in_file, in_nothing, kHash));
  EXPECT_FALSE(backend_.has_file(in_file, 4));
  EXPECT_TRUE(backend_.has_file(kHash, 4));
  // An empty path stands for no shared folder; every content asked about is then missing, repeats
  // included.
  FolderBackend nowhere(fs::path(), "Song");
  EXPECT_THAT(nowhere.missing_hashes(std::vector<HashAndSize>{{kHash, 4}, {kHash, 4}}),
              ElementsAre(kHash, kHash));
}

TEST_F(FolderBackendTest, OnlyTrueContentHashesBecomeFilePaths) {
  write_file(store_ / "source", "x");
  // In turn: path steps, upper-case digits, 63 digits, 65 digits, a single one and none. A content
  // hash is exactly 64 lower-case hex digits.
  for (std::string hash : {std::string("../../secret"), std::string("9F") + kHash.substr(2),
                           kHash.substr(1), kHash + "0", std::string("a"), std::string()}) {
    SCOPED_TRACE(hash);
    EXPECT_FALSE(backend_.has_file(hash, 1));
    EXPECT_THAT(backend_.missing_hashes(std::vector<HashAndSize>{{hash, 1}}), ElementsAre(hash));
    EXPECT_FALSE(backend_.open_file(hash).ok());
    Status put = backend_.put_file(store_ / "source", hash, 1);
    ASSERT_FALSE(put.ok());
    EXPECT_THAT(put.error(), HasSubstr("isn't a content hash"));
  }
  // put_file refuses the hash before it makes any folder, so not even the project folder exists.
  EXPECT_FALSE(fs::exists(root()));
}

TEST(FolderBackendPlace, ABadProjectNameOrStoreRootGivesAPlaceThatHoldsNothing) {
  TempDir store;
  // Lies next to Store, where the project name ".." would lead, so reading it under an empty kind
  // would give the escape away.
  write_file(store / "secret.json", "secret");
  records::Settings settings;
  settings.store_root = store / "Store";
  struct Case {
    fs::path root;
    std::string project;
    std::string says;
  };
  std::vector<Case> cases{
      {store / "Store", "..", "isn't a plain folder name"},
      {store / "Store", "../Other", "isn't a plain folder name"},
      {store / "Store", "", "isn't a plain folder name"},
      {fs::path(), "Song", "There's no shared folder set up on this computer yet."},
      {fs::path("relative/Store"), "Song", "isn't a full path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root.string() + " " + c.project);
    settings.store_root = c.root;
    std::unique_ptr<Backend> backend = open_backend(settings, c.project);
    // open_backend gives an object even for a place that can't be used. Reads from it find
    // nothing, and each write returns the reason.
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(backend->backend_kind(), "folder");
    EXPECT_EQ(backend->read_record("", "secret"), std::nullopt);
    EXPECT_THAT(backend->read_records("saves"), IsEmpty());
    // The list is built before the loop begins, so all three writes have been tried by the time
    // the first is checked.
    for (Status written : {backend->write_record("saves", "s", "x"), backend->take_turn("me", "x"),
                           backend->put_file(store / "secret.json", kHash, 6)}) {
      ASSERT_FALSE(written.ok());
      EXPECT_THAT(written.error(), HasSubstr(c.says));
    }
  }
  EXPECT_THAT(files_below(store.path()), ElementsAre("secret.json"));
  // A relative root would be created under the working directory, outside the temporary folder
  // checked above.
  EXPECT_FALSE(fs::exists("relative"));
}

TEST(MovedMarker, NamesWhereTheProjectWentOnlyWhenItWentAway) {
  struct Case {
    std::string marker;
    std::optional<std::string> message;
  };
  // No message when the marker says "folder", when "to" isn't text or when the marker isn't JSON.
  // A missing "by", or one that isn't text, becomes "Someone", and an unknown destination is
  // described as the shared folder.
  std::vector<Case> cases{
      {R"({"by":"Ana","time":"t","to":"folder"})", std::nullopt},
      {R"({"by":"Ana","time":"t","to":"sync"})",
       "Ana moved this project to Dovrel Sync. Follow it there first."},
      {R"({"to":"sync"})", "Someone moved this project to Dovrel Sync. Follow it there first."},
      {R"({"by":7,"to":"elsewhere"})",
       "Someone moved this project to the shared folder. Follow it there first."},
      {R"({"by":"Ana","to":5})", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.marker);
    TempDir store;
    FolderBackend backend(store.path(), "Song");
    ASSERT_TRUE(backend.write_record("", "moved", c.marker).ok());
    EXPECT_EQ(moved_message(backend), c.message);
    // read_moved agrees with the message: a marker that yields no message isn't reported as a move
    // either.
    EXPECT_EQ(read_moved(backend).has_value(), c.message.has_value());
  }
}

TEST(RecordAccess, DamagedRecordsAreSkippedAndTheOthersRead) {
  // The smallest type that the typed helpers accept: describe() lists the fields by which they
  // write and read it.
  struct Small {
    std::string name;
    static constexpr auto describe() {
      return records::record<Small>("Small", records::field("name", &Small::name));
    }
  };
  TempDir store;
  FolderBackend backend(store.path(), "Song");
  ASSERT_TRUE(put_record(backend, "rules", "a", Small{"first"}).ok());
  // Typed records are written indented by two spaces and without a newline at the end.
  EXPECT_EQ(read_file(store / "Song" / "rules" / "a.json"), "{\n  \"name\": \"first\"\n}");
  // Valid JSON whose field has the wrong type; the next record isn't JSON at all. list_records
  // leaves out both, and get_record gives no value for this one.
  ASSERT_TRUE(backend.write_record("rules", "b", "{\"name\": 5}").ok());
  ASSERT_TRUE(backend.write_record("rules", "c", "not json").ok());
  auto listed = list_records<Small>(backend, "rules");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].name, "first");
  EXPECT_EQ(get_record<Small>(backend, "rules", "a")->name, "first");
  EXPECT_FALSE(get_record<Small>(backend, "rules", "b").has_value());
}

TEST(FolderProjectNames, ListsFoldersWithSavesInByteOrder) {
  TempDir store;
  // A folder is a project only if it holds a folder named saves: c has none, and in d it is a
  // file. b is made before A, so the order must come from the listing.
  fs::create_directories(store / "b" / "saves");
  fs::create_directories(store / "A" / "saves");
  fs::create_directories(store / "c");
  write_file(store / "d" / "saves", "a file, not a folder");
  EXPECT_THAT(folder_project_names(store.path()), ElementsAre("A", "b"));
  // A store that doesn't exist gives an empty list, not an error.
  EXPECT_THAT(folder_project_names(store / "missing"), IsEmpty());
}

}  // namespace
}  // namespace dovrel::backend
