#include <gtest/gtest.h>
#include <libdeflate.h>

#include <filesystem>

#include "daw/ableton/ableton.h"
#include "daw/ableton/unpack.h"
#include "platform/platform.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace dovrel::daw::ableton {
namespace {

namespace fs = std::filesystem;

std::string gzip(std::string_view text) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  std::string out(libdeflate_gzip_compress_bound(c, text.size()), '\0');
  out.resize(libdeflate_gzip_compress(c, text.data(), text.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

using dovrel::testing::read_file;
using dovrel::testing::write_file;

class SetFileTest : public ::testing::Test {
 protected:
  dovrel::testing::TempDir temp_{"setfile"};
  fs::path dir_ = temp_.path();
};

TEST(UnpackSet, TakesBytesWithoutTheGzipMagicAsTheyAre) {
  for (std::string bytes : {std::string(), std::string("\x1f"), std::string("<Ableton/>"),
                            std::string("\x1f\x8c rest")}) {
    auto r = unpack_set(bytes);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, bytes);
  }
}

TEST(UnpackSet, RefusesDamagedGzipWithTheSentence) {
  const std::string text = "<Ableton><LiveSet /></Ableton>\n";
  const std::string good = gzip(text);
  std::string bad_crc = good;
  bad_crc[good.size() - 8] ^= 1;
  std::string bad_length = good;
  bad_length[good.size() - 1] ^= 1;
  std::string bad_header = good;
  bad_header[2] = 7;
  std::string bad_body = good;
  bad_body[10] = char(0xFF);
  struct Case {
    std::string bytes;
    std::string message;
  };
  const Case cases[] = {
      {good.substr(0, 5), "not a valid .als: the file ends inside the gzip header"},
      {good.substr(0, good.size() - 3), "not a valid .als: the file ends before the gzip trailer"},
      {good.substr(0, 14), "not a valid .als: the compressed data is damaged or cut short"},
      {bad_crc, "not a valid .als: the checksum doesn't match the content"},
      {bad_length, "not a valid .als: the length doesn't match the content"},
      {bad_header, "not a valid .als: invalid gzip header"},
      {bad_body, "not a valid .als: the compressed data is damaged or cut short"},
  };
  for (const Case& c : cases) {
    auto r = unpack_set(c.bytes);
    ASSERT_FALSE(r) << c.message;
    EXPECT_EQ(r.error(), c.message);
  }
  auto two_members = unpack_set(good + gzip("second"));
  ASSERT_TRUE(two_members) << two_members.error();
  EXPECT_EQ(*two_members, text);
}

TEST(UnpackSet, StopsAtTheSizeLimitEvenWhenTheTrailerLies) {
  std::string bomb = gzip(std::string(100000, 'a'));
  // A trailer that claims a small size must not let the unpacker run past its limit.
  std::string lying = bomb;
  lying[lying.size() - 4] = 10;
  lying[lying.size() - 3] = lying[lying.size() - 2] = lying[lying.size() - 1] = 0;
  for (const std::string& b : {bomb, lying}) {
    auto r = unpack_limited(b, 4096);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "not a valid .als: the set unpacks to more than 4096 bytes");
  }
  EXPECT_TRUE(unpack_limited(bomb, 100000));
}

TEST_F(SetFileTest, WritesAPlainGzipThroughTheTemporarySibling) {
  const std::string text = "<?xml version=\"1.0\"?>\n<Ableton>\n\t<LiveSet />\n</Ableton>\n";
  std::vector<std::pair<fs::path, fs::path>> renames;
  platform::ScopedRename seam([&](const fs::path& from, const fs::path& to) {
    renames.emplace_back(from, to);
    std::error_code ec;
    fs::rename(from, to, ec);
    return ec;
  });
  ASSERT_TRUE(write_set_file(dir_ / "a.b.als", text));
  ASSERT_TRUE(write_set_file(dir_ / "Song", text));
  ASSERT_EQ(renames.size(), 2u);
  EXPECT_EQ(renames[0].first, dir_ / "a.b.dovrel-tmp");
  EXPECT_EQ(renames[1].first, dir_ / "Song.dovrel-tmp");

  std::string bytes = read_file(dir_ / "a.b.als");
  // No name, no time, extra flags 0, operating system unknown.
  EXPECT_EQ(bytes.substr(0, 10), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10));
  auto back = unpack_set(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, text);
}

TEST_F(SetFileTest, AFailedRenameLeavesTheTargetAndTheSibling) {
  fs::path target = dir_ / "Song.als";
  write_file(target, "old");
  platform::ScopedRename seam([](const fs::path&, const fs::path&) {
    return std::make_error_code(std::errc::permission_denied);
  });
  Status s = write_set_file(target, "<Ableton />");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), platform::os_error_text(std::make_error_code(std::errc::permission_denied)));
  EXPECT_EQ(read_file(target), "old");
  EXPECT_TRUE(fs::exists(dir_ / "Song.dovrel-tmp"));
}

TEST(ReadLiveSetText, ChecksTheTextIsUtf8) {
  auto r = read_live_set_text(gzip("<A>\xff</A>"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "invalid utf-8 sequence of 1 bytes from index 3");
  EXPECT_EQ(*read_live_set_text(gzip("<A/>")), "<A/>");
}

}  // namespace
}  // namespace dovrel::daw::ableton
