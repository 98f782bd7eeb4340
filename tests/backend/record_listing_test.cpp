#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "backend/backend.h"
#include "store/store_fixtures.h"

namespace dovrel::backend {
namespace {

using dovrel::testing::TempDir;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Only finished regular records are read, whole, whatever their size; links are followed.
TEST(FolderBackendRecordData, ListsOnlyFinishedRecordsWhole) {
  TempDir store;
  FolderBackend backend(store.path(), "Song");
  const fs::path saves = store / "Song" / "saves";
  const std::string large(200 * 1024 + 17, 'x');  // more than one chunk
  const std::string chunk(64 * 1024, 'y');        // exactly one chunk
  write(saves / "a.json", "{\"a\":1}");
  write(saves / "empty.json", "");
  write(saves / "large.json", large);
  write(saves / "chunk.json", chunk);
  write(saves / "b.json.1234.dovrel-tmp", "half");
  write(saves / "notes.txt", "not a record");
  write(saves / "bad\xff.json", "a name that isn't UTF-8");
  fs::create_directories(saves / "folder.json");
  fs::create_symlink(saves / "a.json", saves / "link.json");
  fs::create_symlink(saves / "gone", saves / "dangling.json");

  EXPECT_THAT(backend.read_record_data("saves"), UnorderedElementsAre("{\"a\":1}", "", large, chunk, "{\"a\":1}"));
}

TEST(FolderBackendRecordData, RefusesKindsOutsideTheProject) {
  TempDir store;
  write(store / "Song" / "x.json", "{}");
  write(store / "x.json", "{}");
  FolderBackend backend(store.path(), "Song");
  EXPECT_THAT(backend.read_record_data("../Song"), IsEmpty());
  EXPECT_THAT(backend.read_record_data("missing"), IsEmpty());
  EXPECT_THAT(backend.read_record_data(""), UnorderedElementsAre("{}"));
  FolderBackend unusable(store.path(), "..");
  EXPECT_THAT(unusable.read_record_data(""), IsEmpty());
}

}  // namespace
}  // namespace dovrel::backend
