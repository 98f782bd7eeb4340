// The AIFF-to-WAV converter: the header it writes, byte order and 8-bit sign, partial frames,
// the corpus clips that exist as both AIFF and WAV, and sizes a WAV header cannot hold.
#include <gtest/gtest.h>

#include <cstdlib>

#include "audio/audio.h"
#include "audio/audio_files.h"

namespace dovrel::audio {
namespace {

using namespace testing;

class Converter : public AudioFiles {};

std::string wav_header(std::uint16_t code, std::uint16_t channels, std::uint32_t rate,
                       std::uint16_t bits, std::uint32_t data_bytes) {
  std::uint32_t frame = channels * bits / 8;
  return "RIFF" + le32(data_bytes + 36) + "WAVEfmt " + le32(16) + le16(code) + le16(channels) +
         le32(rate) + le32(rate * frame) + le16(frame) + le16(bits) + "data" + le32(data_bytes);
}

TEST_F(Converter, WritesTheHeaderAndSwapsEachSample) {
  struct Case {
    const char* name;
    std::string source;
    std::string wav;
  };
  const Case cases[] = {
      {"16-bit",
       form({{"COMM", comm(2, 2, 16, 44100)}, {"SSND", ssnd("\x01\x02\x03\x04\x05\x06\x07\x08")}}),
       wav_header(1, 2, 44100, 16, 8) + "\x02\x01\x04\x03\x06\x05\x08\x07"},
      {"24-bit with an ssnd offset",
       form({{"COMM", comm(1, 2, 24, 48000)}, {"SSND", ssnd("\x01\x02\x03\x04\x05\x06", 4)}}),
       wav_header(1, 1, 48000, 24, 6) + "\x03\x02\x01\x06\x05\x04"},
      {"8-bit sign",
       form({{"COMM", comm(1, 3, 8, 8000)}, {"SSND", ssnd(std::string("\x00\x7F\x80", 3))}}),
       wav_header(1, 1, 8000, 8, 3) + std::string("\x80\xFF\x00", 3)},
      {"partial frame dropped",
       form({{"COMM", comm(2, 1, 16, 22050)}, {"SSND", ssnd("\x01\x02\x03\x04\x05\x06")}}),
       wav_header(1, 2, 22050, 16, 4) + "\x02\x01\x04\x03"},
      {"fl32",
       form({{"COMM", comm(1, 1, 32, 44100, "fl32")},
             {"SSND", ssnd(std::string("\x3F\x80\x00\x00", 4))}},
            "AIFC"),
       wav_header(3, 1, 44100, 32, 4) + std::string("\x00\x00\x80\x3F", 4)},
      {"sowt stays as it is",
       form({{"COMM", comm(1, 1, 16, 44100, "sowt")}, {"SSND", ssnd("\x01\x02")}}, "AIFC"),
       wav_header(1, 1, 44100, 16, 2) + "\x01\x02"},
      {"no samples", form({{"COMM", comm(1, 0, 16, 44100)}, {"SSND", ssnd("")}}),
       wav_header(1, 1, 44100, 16, 0)},
  };
  for (const auto& c : cases) {
    auto out = path("out.wav");
    ASSERT_TRUE(convert_to_wav(write("in.aiff", c.source), out).ok()) << c.name;
    EXPECT_EQ(read_all(out), c.wav) << c.name;
  }
}

TEST_F(Converter, StreamsMoreThanOneBlock) {
  // 200,000 16-bit samples: more than the 65,536 samples of one copy block.
  std::string be, le;
  for (std::uint32_t i = 0; i < 200000; ++i) {
    be += be16(i * 7);
    le += le16(i * 7);
  }
  auto out = path("out.wav");
  ASSERT_TRUE(
      convert_to_wav(
          write("in.aiff", form({{"COMM", comm(1, 200000, 16, 44100)}, {"SSND", ssnd(be)}})), out)
          .ok());
  EXPECT_EQ(read_all(out), wav_header(1, 1, 44100, 16, 400000) + le);
}

TEST_F(Converter, RefusalsLeaveNoFile) {
  EXPECT_EQ(convert_to_wav(write("in.aiff", "FORM"), path("out.wav")).error(),
            "not a WAV or AIFF file");
  EXPECT_FALSE(std::filesystem::exists(path("out.wav")));
  auto source = write("in.aiff", form({{"COMM", comm(1, 1, 16, 8000)}, {"SSND", ssnd("ab")}}));
  EXPECT_EQ(convert_to_wav(source, path("no folder/out.wav")).error(),
            "No such file or directory (os error 2)");
}

TEST_F(Converter, RefusesSamplesTooLongForAWavHeader) {
  // An 8-bit mono AIFF whose SSND chunk holds 4,294,967,287 bytes of samples: that + 36 does not
  // fit the header's 32 bits. The file is sparse, so it takes no room on disk.
  std::string head =
      form({{"COMM", comm(1, 0, 8, 8000)}}) + "SSND" + be32(0xFFFFFFFF) + be32(0) + be32(0);
  auto source = write("long.aiff", head);
  std::filesystem::resize_file(source, head.size() + 0xFFFFFFF7ull);
  auto layout = read_audio_layout(source);
  ASSERT_TRUE(layout.ok()) << layout.error();
  EXPECT_EQ(layout->data_len, 0xFFFFFFF7ull);
  EXPECT_EQ(convert_to_wav(source, path("out.wav")).error(), "the file is too long for WAV");
  EXPECT_FALSE(std::filesystem::exists(path("out.wav")));
}

// The corpus has one clip written as both AIFF and WAV by the same program; the converted AIFF
// must hold the WAV's samples. Its 8- and 16-bit versions were rounded separately, so those may
// differ by a few steps.
TEST_F(Converter, CorpusClipsMatchTheirWavVersions) {
  for (int bits : {8, 16, 24, 32}) {
    const std::string b = std::to_string(bits);
    auto out = path("pluck" + b + ".wav");
    ASSERT_TRUE(convert_to_wav(corpus("aiff/cpython-3.11/pluck-pcm" + b + ".aiff"), out).ok());
    const std::string converted = read_all(out);
    const std::string original = read_all(corpus("wav/cpython-3.11/pluck-pcm" + b + ".wav"));
    const std::size_t width = bits / 8, data = 3307 * 2 * width;
    ASSERT_EQ(converted.size(), 44 + data) << bits;
    EXPECT_EQ(converted.substr(0, 44), wav_header(1, 2, 11025, bits, data)) << bits;
    auto sample = [&](const std::string& s, std::size_t at) {
      std::int64_t v = 0;
      for (std::size_t k = width; k-- > 0;) v = v << 8 | static_cast<unsigned char>(s[at + k]);
      return width == 1 ? v - 128 : (v << (64 - 8 * width)) >> (64 - 8 * width);
    };
    std::size_t differing = 0;
    for (std::size_t i = 0; i < data; i += width) {
      std::int64_t d = sample(converted, 44 + i) - sample(original, 142 + i);
      ASSERT_LE(std::abs(d), bits == 8 ? 1 : bits == 16 ? 16 : 0) << bits << " at " << i;
      differing += d != 0;
    }
    if (bits > 16) {
      EXPECT_EQ(differing, 0u);
    }
  }
}

}  // namespace
}  // namespace dovrel::audio
