// What every exchange place promises its callers, shown on both: the shared folder and a hosted
// project on the fake Dovrel Sync.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backend/backend.h"
#include "sync/hosted_world.h"

namespace dovrel::sync {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

std::string read_all(backend::ByteReader& reader) {
  std::string out;
  // Kept shorter than the text read: the 11 bytes of "a bass line" need at least two reads, so a
  // reader that loses its position between calls is noticed.
  char buffer[7];
  for (;;) {
    auto n = reader.read(buffer);
    EXPECT_TRUE(n) << (n ? "" : n.error());
    if (!n || *n == 0) return out;
    out.append(buffer, *n);
  }
}

// Each test below runs once per place: the parameter true opens a hosted project on the fake
// service, false a folder store in the test's temporary folder. The tests speak only to `place_`,
// so a promise has to hold for both.
class Contract : public testing::HostedWorld, public ::testing::WithParamInterface<bool> {
 protected:
  Contract() {
    if (GetParam()) {
      const std::string id = services_.make_project("Song", "ana@example.com");
      place_ = open_sync_backend(account_, id, "inst", false);
    } else {
      place_ = std::make_unique<backend::FolderBackend>(dir_.path() / "store", "Song");
    }
  }
  std::unique_ptr<backend::Backend> place_;
};

TEST_P(Contract, RecordsReadBackWholeByKindAndNameAndAreReplacedWhole) {
  ASSERT_TRUE(place_->write_record("saves", "b", "{\"n\":1}"));
  ASSERT_TRUE(place_->write_record("saves", "a", "{\"n\":2}"));
  // The second write under "b" has to replace the first, so two records are left and not three.
  ASSERT_TRUE(place_->write_record("saves", "b", "{\"n\":3}"));
  ASSERT_TRUE(place_->write_record("machines", "a", "{\"m\":1}"));
  EXPECT_EQ(place_->read_record("saves", "b"), "{\"n\":3}");
  EXPECT_EQ(place_->read_record("saves", "c"), std::nullopt);
  auto records = place_->read_records("saves");
  // The order of the records is no part of the promise, so they are sorted before they are
  // compared by index.
  std::sort(records.begin(), records.end(), [](auto& x, auto& y) { return x.name < y.name; });
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].name, "a");
  EXPECT_EQ(records[1].content, "{\"n\":3}");
  EXPECT_EQ(place_->read_record_data("machines"), std::vector<std::string>{"{\"m\":1}"});
  EXPECT_TRUE(place_->read_records("listen").empty());
}

TEST_P(Contract, FilesAreStoredByHashAndReadBackAsTheyWere) {
  const std::string bytes = "a bass line";
  const std::string hash = testing::hex_sha256(bytes);
  const std::string absent = testing::hex_sha256("never stored");
  testing::write_bytes(dir_.path() / "src.wav", bytes);
  EXPECT_FALSE(place_->has_file(hash, bytes.size()));
  ASSERT_TRUE(place_->put_file(dir_.path() / "src.wav", hash, bytes.size()));
  ASSERT_TRUE(place_->put_file(dir_.path() / "src.wav", hash, bytes.size()));  // once is enough
  EXPECT_TRUE(place_->has_file(hash, bytes.size()));
  // 12 is the length of "never stored", so the absent pair is well formed and only its content is
  // missing.
  std::vector<backend::HashAndSize> pairs{{hash, bytes.size()}, {absent, 12}};
  EXPECT_THAT(place_->missing_hashes(pairs), ElementsAre(absent));
  auto reader = place_->open_file(hash);
  ASSERT_TRUE(reader) << reader.error();
  EXPECT_EQ(read_all(**reader), bytes);
  // A name that isn't a hash has to be refused, or it could lead out of the place's own files.
  EXPECT_FALSE(place_->open_file("../../etc/passwd"));
}

TEST_P(Contract, TurnsAreRecordsOfKindTurns) {
  ASSERT_TRUE(place_->take_turn("ana", "{\"holding\":true}"));
  EXPECT_EQ(place_->read_record("turns", "ana"), "{\"holding\":true}");
  // Handing back rewrites the record with the new content; it doesn't remove it.
  ASSERT_TRUE(place_->hand_back_turn("ana", "{\"holding\":false}"));
  EXPECT_EQ(place_->read_record("turns", "ana"), "{\"holding\":false}");
  EXPECT_EQ(place_->backend_kind(), GetParam() ? "sync" : "folder");
  EXPECT_EQ(place_->capabilities().hosted, GetParam());
  EXPECT_FALSE(place_->is_offline());
}

// `Bool()` yields false and true, which the lambda turns into the readable suffixes "Folder" and
// "Hosted".
INSTANTIATE_TEST_SUITE_P(BothPlaces, Contract, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Hosted" : "Folder"; });

}  // namespace
}  // namespace dovrel::sync
