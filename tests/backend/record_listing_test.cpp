/*
 * Checks how the folder store lists the records of one kind, by planting finished records,
 * temporaries, links, folders and odd names directly on disk. read_record_data, read_records and
 * record_names must agree on what counts as a record, and a kind that leaves the project or a
 * project name that can't be used must give an empty list.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "backend/backend.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace dovrel::backend {
namespace {

using dovrel::testing::TempDir;
using dovrel::testing::write_file;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
namespace fs = std::filesystem;

// Only finished regular records are read, whole, whatever their size; links are followed.
TEST(FolderBackendRecordData, ListsOnlyFinishedRecordsWhole) {
  TempDir store;
  FolderBackend backend(store.path(), "Song");
  const fs::path saves = store / "Song" / "saves";
  // 204,817 bytes: three chunks of 65,536 and 8,209 bytes more, so the last chunk is only partly
  // filled.
  const std::string large(200 * 1024 + 17, 'x');  // more than one chunk
  const std::string chunk(64 * 1024, 'y');        // exactly one chunk
  write_file(saves / "a.json", "{\"a\":1}");
  write_file(saves / "empty.json", "");
  write_file(saves / "large.json", large);
  write_file(saves / "chunk.json", chunk);
  write_file(saves / "b.json.1234.dovrel-tmp", "half");
  write_file(saves / "notes.txt", "not a record");
  // The byte ff never occurs in UTF-8, so this name can't be given as text and the record is left
  // out.
  write_file(saves / "bad\xff.json", "a name that isn't UTF-8");
  fs::create_directories(saves / "folder.json");
  fs::create_symlink(saves / "a.json", saves / "link.json");
  fs::create_symlink(saves / "gone", saves / "dangling.json");

  // The text of a.json appears twice because link.json leads to it; the dangling link and the
  // folder add nothing.
  EXPECT_THAT(backend.read_record_data("saves"),
              UnorderedElementsAre("{\"a\":1}", "", large, chunk, "{\"a\":1}"));
}

// The names come from one listing of the open folder; they are those of the records read whole.
TEST(FolderBackendRecordData, NamesTheRecordsItReads) {
  TempDir store;
  FolderBackend backend(store.path(), "Song");
  const fs::path saves = store / "Song" / "saves";
  // Stripping ".json" leaves "." from "..json", which is listed, but nothing from ".json", which
  // isn't.
  for (const char* name : {"a.json", "b.json.1234.dovrel-tmp", "notes.txt", "bad\xff.json", ".json",
                           "..json", "c.d.json", "upper.JSON", "json"}) {
    write_file(saves / name, "{}");
  }
  fs::create_directories(saves / "folder.json");
  fs::create_symlink(saves / "a.json", saves / "link.json");
  fs::create_symlink(saves / "gone", saves / "dangling.json");
  fs::create_symlink(saves / "folder.json", saves / "to-folder.json");
  std::vector<std::string> read;
  for (const NamedRecord& record : backend.read_records("saves")) read.push_back(record.name);
  // Compared without sorting, so both calls must also give the same order.
  EXPECT_EQ(backend.record_names("saves"), read);
  EXPECT_THAT(read, UnorderedElementsAre("a", "link", ".", "c.d"));
  for (const char* kind : {"../Song", "missing", "saves/folder.json"}) {
    EXPECT_THAT(backend.record_names(kind), IsEmpty()) << kind;
  }
  FolderBackend unusable(store.path(), "..");
  EXPECT_THAT(unusable.record_names(""), IsEmpty());
}

TEST(FolderBackendRecordData, RefusesKindsOutsideTheProject) {
  TempDir store;
  write_file(store / "Song" / "x.json", "{}");
  write_file(store / "x.json", "{}");
  FolderBackend backend(store.path(), "Song");
  // The path would lead back to this very project, but a kind has to be one plain name.
  EXPECT_THAT(backend.read_record_data("../Song"), IsEmpty());
  EXPECT_THAT(backend.read_record_data("missing"), IsEmpty());
  // One element only: the x.json beside the project folder isn't read.
  EXPECT_THAT(backend.read_record_data(""), UnorderedElementsAre("{}"));
  FolderBackend unusable(store.path(), "..");
  EXPECT_THAT(unusable.read_record_data(""), IsEmpty());
}

}  // namespace
}  // namespace dovrel::backend
