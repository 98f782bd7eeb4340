/*
 * Packs text into gzip, damages or inflates it on purpose, and compares the unpacker's answer with
 * the exact error sentence. Writing is tested through a replaceable rename, which shows the
 * temporary sibling's name and lets a test make the last step fail. The last test goes through
 * read_live_set_text, which unpacks and then checks the encoding.
 */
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

// The buffer starts at the largest size the compressor may need, then shrinks to the bytes really
// written.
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
  // Must stay above dir_: members are initialized in the order they are declared, and dir_ takes
  // its path from this one.
  dovrel::testing::TempDir temp_{"setfile"};
  fs::path dir_ = temp_.path();
};

TEST(UnpackSet, TakesBytesWithoutTheGzipMagicAsTheyAre) {
  // Both magic bytes, 1f 8b, are needed to count as gzip: a lone 1f and 1f 8c come back unchanged,
  // as does empty input.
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
  // A gzip file ends in eight bytes, the CRC and then the text's length, each low byte first. This
  // flips a bit in the CRC.
  bad_crc[good.size() - 8] ^= 1;
  std::string bad_length = good;
  // The length's highest byte: the 31 bytes of text are now claimed to be 16777247.
  bad_length[good.size() - 1] ^= 1;
  std::string bad_header = good;
  // The third byte is the compression method, where 8 means deflate.
  bad_header[2] = 7;
  std::string bad_body = good;
  // The first byte after the ten-byte header. Its low three bits announce a final block of the
  // reserved type 3, which no decoder can read.
  bad_body[10] = char(0xFF);
  struct Case {
    std::string bytes;
    std::string message;
  };
  // The cuts fall in three places: within the header, within the trailer (five of its eight bytes
  // left), and four bytes into the compressed data.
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
  // Only the first member's text is returned; a second one behind it is no error.
  auto two_members = unpack_set(good + gzip("second"));
  ASSERT_TRUE(two_members) << two_members.error();
  EXPECT_EQ(*two_members, text);
}

TEST(UnpackSet, StopsAtTheSizeLimitEvenWhenTheTrailerLies) {
  std::string bomb = gzip(std::string(100000, 'a'));
  // A trailer that claims a small size must not let the unpacker run past its limit.
  std::string lying = bomb;
  // The length field now says 10 instead of 100000.
  lying[lying.size() - 4] = 10;
  lying[lying.size() - 3] = lying[lying.size() - 2] = lying[lying.size() - 1] = 0;
  for (const std::string& b : {bomb, lying}) {
    auto r = unpack_limited(b, 4096);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "not a valid .als: the set unpacks to more than 4096 bytes");
  }
  // The limit is inclusive: a text of exactly that many bytes passes.
  EXPECT_TRUE(unpack_limited(bomb, 100000));
}

// A gzip file of "<a/>" repeated to `size` bytes, written as deflate's fixed codes by hand: four
// literals, then copies of 258 bytes from 4 back, 13 bits each, so that the file stays small
// without the text ever being held to compress it.
std::string empty_elements_gzip(std::size_t size) {
  // The explicit 10 is needed because the header holds zero bytes, which would end a plain C
  // string.
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  std::uint64_t bits = 0;
  int count = 0;
  auto put = [&](std::uint32_t value, int width) {  // LSB first
    bits |= std::uint64_t(value) << count;
    count += width;
    while (count >= 8) {
      out.push_back(char(bits & 0xFF));
      bits >>= 8;
      count -= 8;
    }
  };
  // put sends the lowest bit first, so the code is mirrored beforehand: 0xC5 (11000101) goes in as
  // 0xA3 (10100011).
  auto code = [&](std::uint32_t value, int width) {  // Huffman codes go MSB first
    std::uint32_t reversed = 0;
    for (int i = 0; i < width; ++i) reversed |= ((value >> i) & 1) << (width - 1 - i);
    put(reversed, width);
  };
  put(1, 1);  // final block
  put(1, 2);  // fixed codes
  for (char c : std::string_view("<a/>")) code(0x30 + std::uint8_t(c), 8);
  std::size_t written = 4;
  // Stops at the last whole copy that fits, so the text can be up to 257 bytes short: for 1048576
  // it is 1048516.
  for (; written + 258 <= size; written += 258) {
    code(0xC5, 8);  // length 258
    code(3, 5);     // distance 4
  }
  code(0, 7);  // end of block
  // Fills the last byte with zeros, as the trailer has to begin on a byte boundary.
  if (count) put(0, 8 - count);
  const std::string chunk = [] {
    std::string c;
    while (c.size() < 4 * 258 * 64) c += "<a/>";
    return c;
  }();
  std::uint32_t crc = 0;
  // Runs the CRC over the same text piece by piece. The chunk's length is a multiple of 4, so each
  // piece starts at the beginning of an element, as the text does there.
  for (std::size_t left = written; left;) {
    std::size_t n = std::min(left, chunk.size());
    crc = libdeflate_crc32(crc, chunk.data(), n);
    left -= n;
  }
  for (std::uint32_t v : {crc, std::uint32_t(written)}) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
  }
  return out;
}

// A small file that unpacks to a flood of empty elements is refused while it is unpacked, long
// before its text is all there; a file of the same kind that a set could be is unpacked whole.
TEST(UnpackSet, RefusesAFileThatUnpacksFarBeyondWhatSetsPack) {
  // This one also unpacks to about 158 times its size (6628 bytes packed), yet it is accepted, so
  // the ratio alone doesn't get a file refused.
  const std::string small = empty_elements_gzip(std::size_t(1) << 20);
  auto fine = unpack_set(small);
  ASSERT_TRUE(fine) << fine.error();
  EXPECT_GT(fine->size(), (std::size_t(1) << 20) - 258);
  EXPECT_EQ(fine->substr(0, 12), "<a/><a/><a/>");

  const std::string flood = empty_elements_gzip(std::size_t(160) << 20);
  // Guards the premise: 160 MiB of text packs into roughly 1 MiB.
  ASSERT_LT(flood.size(), std::size_t(2) << 20);
  const std::string refusal =
      "not a valid .als: the set unpacks to more than 128 times its size, which no set does";
  auto whole = unpack_set(flood);
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error(), refusal);
  auto read = unpack_set_uninitialised(flood);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), refusal);
}

TEST_F(SetFileTest, WritesAPlainGzipThroughTheTemporarySibling) {
  const std::string text = "<?xml version=\"1.0\"?>\n<Ableton>\n\t<LiveSet />\n</Ableton>\n";
  std::vector<std::pair<fs::path, fs::path>> renames;
  // Notes the paths and then really renames, so the file can be read back below.
  platform::ScopedRename seam([&](const fs::path& from, const fs::path& to) {
    renames.emplace_back(from, to);
    std::error_code ec;
    fs::rename(from, to, ec);
    return ec;
  });
  ASSERT_TRUE(write_set_file(dir_ / "a.b.als", text));
  ASSERT_TRUE(write_set_file(dir_ / "Song", text));
  ASSERT_EQ(renames.size(), 2u);
  // Only the last extension gives way to the temporary one; a name without an extension has it
  // added.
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
  // Compared through os_error_text, since the system's wording differs between platforms.
  EXPECT_EQ(s.error(), platform::os_error_text(std::make_error_code(std::errc::permission_denied)));
  EXPECT_EQ(read_file(target), "old");
  EXPECT_TRUE(fs::exists(dir_ / "Song.dovrel-tmp"));
}

TEST(ReadLiveSetText, ChecksTheTextIsUtf8) {
  // The byte ff can't occur in UTF-8; it follows the three characters of "<A>", hence index 3.
  auto r = read_live_set_text(gzip("<A>\xff</A>"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "invalid utf-8 sequence of 1 bytes from index 3");
  EXPECT_EQ(*read_live_set_text(gzip("<A/>")), "<A/>");
}

}  // namespace
}  // namespace dovrel::daw::ableton
