// Waveform peaks: bucket boundaries, levels, the encodings, two real files against levels
// computed here sample by sample, and the JSON form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "audio/audio.h"
#include "audio/audio_files.h"

namespace dovrel::audio {
namespace {

using namespace testing;

// The bits go through memcpy because reading a float through an integer pointer is undefined
// behaviour. For example, 1.0f has the bits 0x3F800000 and becomes the bytes 00 00 80 3F.
std::string f32le(float v) {
  std::uint32_t u;
  std::memcpy(&u, &v, 4);
  return le32(u);
}

class Waveform : public AudioFiles {
 protected:
  // A failed read is recorded without stopping the test and gives back an empty Peaks, so a caller
  // that indexes the levels depends on the read having worked.
  Peaks peaks_of(const std::string& bytes, std::size_t buckets = PEAK_BUCKETS) {
    auto p = compute_peaks(write("case.bin", bytes), buckets);
    EXPECT_TRUE(p.ok()) << (p.ok() ? "" : p.error());
    return p.ok() ? *p : Peaks{};
  }
};

TEST_F(Waveform, FewerFramesThanBucketsFillOneBucketPerFrame) {
  // 0.5 gives 127.5, which rounds away from zero; 1/255 gives 1; full scale 255.
  const std::string samples = f32le(1.0f) + f32le(0.5f) + f32le(1.0f / 255) + f32le(-0.25f);
  Peaks p = peaks_of(riff({{"fmt ", fmt(3, 1, 8000, 32)}, {"data", samples}}));
  // This has to be an ASSERT: the lines below index up to PEAK_BUCKETS and would run off a shorter
  // vector.
  ASSERT_EQ(p.peaks.size(), PEAK_BUCKETS);
  EXPECT_EQ(p.peaks[0], 255);
  EXPECT_EQ(p.peaks[1], 128);
  EXPECT_EQ(p.peaks[2], 1);
  EXPECT_EQ(p.peaks[3], 64);  // 63.75
  // ASSERT stops at the first wrong bucket instead of reporting up to 1,596 of them.
  for (std::size_t i = 4; i < PEAK_BUCKETS; ++i) ASSERT_EQ(p.peaks[i], 0) << i;
  EXPECT_EQ(p.seconds, 4.0 / 8000);
}

TEST_F(Waveform, BucketBoundariesFollowTheWholePartOfTheFrameIndex) {
  // 16,000 frames: ten frames a bucket.
  std::string samples(16000, '\x80');
  samples[9] = '\xFF';      // 127/128 → 253, still bucket 0
  samples[10] = '\0';       // full scale, bucket 1
  samples[15999] = '\xC0';  // 0.5 → 128, the last bucket
  Peaks p = peaks_of(riff({{"fmt ", fmt(1, 1, 16000, 8)}, {"data", samples}}));
  EXPECT_EQ(p.peaks[0], 253);
  EXPECT_EQ(p.peaks[1], 255);
  EXPECT_EQ(p.peaks[1599], 128);
  // Three of the 1,600 buckets hold a sound, which leaves 1,597. The count catches a sample that
  // leaks into a neighbouring bucket.
  EXPECT_EQ(std::count(p.peaks.begin(), p.peaks.end(), 0), 1597);
  EXPECT_EQ(p.seconds, 1.0);

  // 4,000 frames in 1,600 buckets: 2.5 frames a bucket, so frames 0-2 fall in bucket 0, 3-4 in
  // bucket 1 and 5-7 in bucket 2.
  std::string uneven(4000, '\x80');
  // Frame 2 is at 2 / 2.5 = 0.8, so rounding instead of truncating would move it to bucket 1.
  // Frame 3 is at 1.2 and frame 7 at 2.8.
  uneven[2] = '\0';
  uneven[3] = '\xC0';
  uneven[7] = '\xA0';
  Peaks q = peaks_of(riff({{"fmt ", fmt(1, 1, 8000, 8)}, {"data", uneven}}));
  EXPECT_EQ(q.peaks[0], 255);
  EXPECT_EQ(q.peaks[1], 128);
  // 0xA0 is 32 steps above zero: 32 / 128 * 255 = 63.75, which rounds to 64.
  EXPECT_EQ(q.peaks[2], 64);
  EXPECT_EQ(q.peaks[3], 0);
}

TEST_F(Waveform, LevelsOfEachEncoding) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::uint8_t> first;  // the first levels; the rest are 0
  };
  // Half scale gives 128 in each encoding, so a wrong byte order, sign or width shows up as
  // another level. In the stereo case the first frame holds 0.5 and -1.0 and gives 255, and the
  // second holds 100 / 32768 * 255 = 0.78, which rounds to 1. Samples with zero bytes inside are
  // built with an explicit length, since a plain literal would end at the first zero.
  const Case cases[] = {
      {"stereo takes the louder channel",
       riff({{"fmt ", fmt(1, 2, 44100, 16)},
             {"data",
              le16(0x4000) + le16(static_cast<std::uint16_t>(-32768)) + le16(100) + le16(0)}}),
       {255, 1}},
      {"float over full scale and NaN",
       riff({{"fmt ", fmt(3, 1, 44100, 32)}, {"data", f32le(3.0f) + f32le(nan) + f32le(-0.5f)}}),
       {255, 0, 128}},
      {"8-bit wav at the zero level",
       riff({{"fmt ", fmt(1, 1, 8000, 8)}, {"data", std::string(50, '\x80')}}),
       {}},
      {"8-bit aiff at the zero level",
       form({{"COMM", comm(1, 50, 8, 8000)}, {"SSND", ssnd(std::string(50, '\0'))}}),
       {}},
      {"8-bit aiff is signed",
       form({{"COMM", comm(1, 2, 8, 8000)}, {"SSND", ssnd("\x80\x40")}}),
       {255, 128}},
      {"16-bit aiff is big-endian",
       form({{"COMM", comm(1, 2, 16, 8000)}, {"SSND", ssnd(be16(0x4000) + be16(0x0100))}}),
       {128, 2}},
      {"24-bit aiff",
       form({{"COMM", comm(1, 1, 24, 8000)}, {"SSND", ssnd(std::string("\xC0\x00\x00", 3))}}),
       {128}},
      {"sowt is little-endian",
       form({{"COMM", comm(1, 1, 16, 8000, "sowt")}, {"SSND", ssnd(le16(0x4000))}}, "AIFC"),
       {128}},
      {"fl32 is big-endian float",
       form({{"COMM", comm(1, 1, 32, 8000, "fl32")}, {"SSND", ssnd(be32(0x3F000000))}}, "AIFC"),
       {128}},
      {"32-bit integer",
       riff({{"fmt ", fmt(1, 1, 8000, 32)}, {"data", le32(0x80000000u) + le32(0x40000000)}}),
       {255, 128}},
  };
  for (const auto& c : cases) {
    auto p = compute_peaks(write("case.bin", c.file), PEAK_BUCKETS);
    ASSERT_TRUE(p.ok()) << c.name << ": " << p.error();
    // The whole vector is compared, so a stray level after the listed ones fails too.
    std::vector<std::uint8_t> want(PEAK_BUCKETS, 0);
    std::copy(c.first.begin(), c.first.end(), want.begin());
    EXPECT_EQ(p->peaks, want) << c.name;
  }
}

TEST_F(Waveform, LengthInSeconds) {
  // 441,000 one-byte mono frames at 44,100 a second last 10 seconds.
  EXPECT_EQ(peaks_of(riff({{"fmt ", fmt(1, 1, 44100, 8)}, {"data", std::string(441000, '\x80')}}))
                .seconds,
            10.0);
  // With no frames the length is 0, and the result still has its full number of buckets, all at 0.
  Peaks empty = peaks_of(riff({{"fmt ", fmt(1, 2, 44100, 16)}, {"data", "", 0}}));
  EXPECT_EQ(empty.seconds, 0.0);
  EXPECT_EQ(empty.peaks, std::vector<std::uint8_t>(PEAK_BUCKETS, 0));
}

TEST_F(Waveform, RefusalsAreTheLayoutReadersPhrases) {
  EXPECT_EQ(compute_peaks(write("a.flac", "fLaC\0\0\0\x22 and more"), PEAK_BUCKETS).error(),
            "not a WAV or AIFF file");
  // The system's error text comes bare here, while read_wav_info puts "Can't open" and the file
  // name before it.
  EXPECT_EQ(compute_peaks(path("absent.wav"), PEAK_BUCKETS).error(),
            "No such file or directory (os error 2)");
}

// Levels computed the slow way: every frame decoded by itself, its bucket found by division, as
// a check on the block reading and the bucket runs.
std::vector<std::uint8_t> reference_levels(const std::string& file, std::size_t offset,
                                           std::size_t frames, int channels, int width,
                                           const std::function<float(const unsigned char*)>& decode,
                                           std::size_t n) {
  std::vector<std::uint8_t> levels(n, 0);
  // The lower limit of 1 keeps one frame to a bucket in short files. Without it, 4 frames in 1,600
  // buckets would give 0.0025 and put frame 1 in bucket 400.
  const double per_bucket = std::max(static_cast<double>(frames) / n, 1.0);
  const auto* bytes = reinterpret_cast<const unsigned char*>(file.data()) + offset;
  for (std::size_t i = 0; i < frames; ++i) {
    float loudest = 0;
    for (int c = 0; c < channels; ++c) {
      // Samples are interleaved: with 2 channels of 2 bytes, frame 3, channel 1 starts at byte (3
      // * 2 + 1) * 2 = 14.
      float v = std::fabs(decode(bytes + (i * channels + c) * width));
      // A comparison with NaN is false, so a NaN sample leaves the loudest value as it was.
      if (v > loudest) loudest = v;
    }
    // The limit of n - 1 keeps the index inside the vector even if the division rounds up at the
    // end.
    std::size_t b = std::min(static_cast<std::size_t>(i / per_bucket), n - 1);
    // Clamping comes before the cast, because a float sample of 3.0 would give 765, which doesn't
    // fit in a byte.
    auto level = static_cast<std::uint8_t>(std::lround(std::min(loudest, 1.0f) * 255.0f));
    levels[b] = std::max(levels[b], level);
  }
  return levels;
}

TEST(WaveformCorpus, SixteenBitWavMatchesFrameByFrameLevels) {
  const auto path = corpus("wav/bitwig-white-glasses.wav");
  const std::string file = read_all(path);
  auto decode = [](const unsigned char* s) {
    // The two bytes join as an int from 0 to 65535, and the cast to 16 bits brings the sign back:
    // 0x8000 becomes -32768, or -1.0.
    return static_cast<std::int16_t>(s[0] | s[1] << 8) / 32768.0f;
  };
  // 136,568 frames divide evenly by neither 1,600 nor 777, so bucket edges fall between whole
  // frames; a single bucket must hold the peak of the whole file.
  for (std::size_t n : {std::size_t{1600}, std::size_t{777}, std::size_t{1}}) {
    auto p = compute_peaks(path, n);
    ASSERT_TRUE(p.ok()) << p.error();
    // The samples start at byte 80 of this file, as 2 channels of 2 bytes.
    EXPECT_EQ(p->peaks, reference_levels(file, 80, 136568, 2, 2, decode, n)) << n;
    EXPECT_DOUBLE_EQ(p->seconds, 136568.0 / 44100);
  }
}

TEST(WaveformCorpus, BigEndianFloatAiffMatchesFrameByFrameLevels) {
  const auto path = corpus("aiff/music-metadata/hit-broken.aif");
  const std::string file = read_all(path);
  auto decode = [](const unsigned char* s) {
    // The top bytes are widened to unsigned before the shift, since shifting an int by 24 could
    // reach its sign bit.
    std::uint32_t u = std::uint32_t{s[0]} << 24 | std::uint32_t{s[1]} << 16 | s[2] << 8 | s[3];
    float v;
    std::memcpy(&v, &u, 4);
    return std::isnan(v) ? 0.0f : v;
  };
  auto p = compute_peaks(path, PEAK_BUCKETS);
  ASSERT_TRUE(p.ok()) << p.error();
  auto want = reference_levels(file, 512, 32768, 2, 4, decode, PEAK_BUCKETS);
  EXPECT_EQ(p->peaks, want);
  // This keeps the comparison from passing on two silent results, for example if the offset
  // pointed at zeros.
  EXPECT_GT(std::count_if(want.begin(), want.end(), [](int v) { return v > 0; }), 100);
  EXPECT_DOUBLE_EQ(p->seconds, 32768.0 / 44100);
}

TEST_F(Waveform, FilesLongerThanTheReadBufferMatchFrameByFrameLevels) {
  // 300,007 frames of 24-bit stereo: 1.8 MB, so blocks straddle the 1 MiB buffer's refills, and
  // the frame count is not a multiple of the bucket count.
  const std::size_t frames = 300007;
  std::string samples;
  // A fixed seed gives the same samples on each run, and the unsigned arithmetic wraps by
  // definition.
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < frames * 2; ++i) {
    x = x * 1103515245 + 12345;
    // The shift by 8 leaves 24 bits, so the three bytes kept below hold the whole value. The
    // further shift of 0 to 6 counts samples, not frames, so both channels go through all seven.
    std::uint32_t v = (x >> 8) >> (i % 7);  // levels that vary from frame to frame
    samples += le32(v).substr(0, 3);
  }
  const std::string file = riff({{"fmt ", fmt(1, 2, 48000, 24)}, {"data", samples}});
  auto decode = [](const unsigned char* s) {
    // The bytes are put in the top 24 bits so that shifting back down by 8 spreads the sign: C0 in
    // the top byte gives -4194304, or -0.5.
    std::int32_t v =
        static_cast<std::int32_t>((std::uint32_t{s[2]} << 24) | (std::uint32_t{s[1]} << 16) |
                                  (std::uint32_t{s[0]} << 8)) >>
        8;
    return v / 8388608.0f;
  };
  Peaks p = peaks_of(file);
  // The samples start at byte 44: 12 bytes of RIFF header, 24 of fmt chunk and 8 of data chunk
  // header.
  EXPECT_EQ(p.peaks, reference_levels(file, 44, frames, 2, 3, decode, PEAK_BUCKETS));
  EXPECT_DOUBLE_EQ(p.seconds, frames / 48000.0);
}

TEST(PeaksJson, CompactFormAndReadingBack) {
  const Peaks p{10.0, {0, 128, 255}};
  EXPECT_EQ(peaks_to_json(p), "{\"seconds\":10.0,\"peaks\":[0,128,255]}");
  EXPECT_EQ(peaks_to_json(Peaks{0.5625, {}}), "{\"seconds\":0.5625,\"peaks\":[]}");
  // Reading accepts the fields in either order, a whole number for the seconds and a field it
  // doesn't know.
  EXPECT_EQ(*deserialize_peaks("{\"peaks\":[0,128,255],\"seconds\":10,\"later\":true}"), p);
  // The column counts from 1 and is that of the closing brace, the 15th character.
  EXPECT_EQ(deserialize_peaks("{\"seconds\":1.0}").error(),
            "missing field `peaks` at line 1 column 15");
  // Column 27 is the last digit of 256, the first value too large for a level.
  EXPECT_EQ(deserialize_peaks("{\"seconds\":1.0,\"peaks\":[256]}").error(),
            "invalid value: integer `256`, expected u8 at line 1 column 27");
  EXPECT_FALSE(deserialize_peaks("{\"seconds\":1.0,\"peaks\":[1").ok());
}

}  // namespace
}  // namespace dovrel::audio
