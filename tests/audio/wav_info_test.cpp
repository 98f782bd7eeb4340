// The WAV check reader: chunk layouts, sample formats, peaks and every refusal sentence, on files
// built here, on every WAV file of the corpus and on variants written by sox.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <variant>

#include "audio/audio.h"
#include "audio/audio_files.h"

namespace dovrel::audio {
namespace {

using namespace testing;

using Expected = std::variant<WavInfo, std::string>;

// Turns either outcome into text for the failure messages, with the fields in the order of the
// WavInfo initialisers in the tables, so a printed result can be compared with its row by eye.
std::string describe(const Result<WavInfo>& r) {
  if (!r) return "message \"" + r.error() + "\"";
  const WavInfo& w = *r;
  char peak[40];
  // 17 significant digits tell any two different doubles apart, so peaks that differ in their last
  // bit don't print alike. The longest such text, with sign, point and exponent, is 24 characters
  // and fits the buffer.
  std::snprintf(peak, sizeof peak, "%.17g", w.peak);
  return "info {" + std::to_string(w.frames) + ", " + peak + ", " + std::to_string(w.sample_rate) +
         ", " + std::to_string(w.bits) + ", " + std::to_string(w.channels) + ", " +
         (w.float_samples ? "float" : "int") + "}";
}

// The alternative held by the expected value decides the check: a WavInfo requires a successful
// read with equal facts, a string requires a refusal with exactly that sentence. Both checks are
// EXPECTs, so a table loop goes on after a bad row and reports the others as well.
void expect_info(const Result<WavInfo>& got, const Expected& want, const std::string& what) {
  if (const auto* info = std::get_if<WavInfo>(&want)) {
    // ok() is tested first because the result has no WavInfo to compare after a refusal.
    EXPECT_TRUE(got.ok() && *got == *info) << what << ": got " << describe(got);
  } else {
    EXPECT_TRUE(!got.ok() && got.error() == std::get<std::string>(want))
        << what << ": got " << describe(got) << ", want \"" << std::get<std::string>(want) << "\"";
  }
}

// The cast to unsigned keeps the two's complement bits: -200 becomes 0xFF38, written as 38 FF.
std::string s16(std::int16_t v) {
  return le16(static_cast<std::uint16_t>(v));
}
// Dropping the fourth byte is right for values from -0x800000 to 0x7FFFFF, where it just repeats
// the sign. For example, -0x200000 is 0xFFE00000 and gives 00 00 E0.
std::string s24(std::int32_t v) {
  return le32(static_cast<std::uint32_t>(v)).substr(0, 3);
}
// Copying the bits keeps a NaN a NaN and leaves values beyond 1.0 unclamped, which the float cases
// rely on.
std::string f32(float v) {
  std::uint32_t u;
  std::memcpy(&u, &v, 4);
  return le32(u);
}
// The low half is written before the high half, so the eight bytes together are one little-endian
// double.
std::string f64(double v) {
  std::uint64_t u;
  std::memcpy(&u, &v, 8);
  return le32(static_cast<std::uint32_t>(u)) + le32(static_cast<std::uint32_t>(u >> 32));
}

// The sentences contain the file name, so the built cases have to be written as case.wav for these
// constants to match.
const std::string kBad = "'case.wav' isn't a WAV file Dovrel can read.";
// Expected where the walk over the chunks ends without meeting a data chunk, as with a bare header
// or a chunk whose size leads past the end. A data chunk of 0 bytes at the end is different: it
// reads as a file of 0 frames.
const std::string kNoAudio = "'case.wav' has no audio in it.";
// The bits come before the format code, in the arguments as in the sentence: format_message(4, 2)
// gives "(4 bit, format 2)".
std::string format_message(int bits, int code) {
  return "'case.wav' is in a WAV format Dovrel can't read (" + std::to_string(bits) +
         " bit, format " + std::to_string(code) + ").";
}

struct BuiltCase {
  const char* name;
  std::string bytes;
  // Either the facts of a readable file or the complete refusal sentence.
  Expected expected;
};

// Two tests use this table: one checks the full read against the expected values, the other checks
// that the header-only read agrees with the full read. A case added here is covered by both.
std::vector<BuiltCase> built_cases() {
  // 16-bit stereo makes a frame of 4 bytes. Several refusals are made from this chunk by spoiling
  // one thing, such as cutting it to 14 bytes.
  const std::string fmt16 = fmt(1, 2, 44100, 16);
  // Two frames, (100, -200) and (300, -32768). Full scale is in the very last sample, so a reader
  // that stops early or skips the second channel misses the peak of 1.0.
  const std::string two_frames = s16(100) + s16(-200) + s16(300) + s16(-32768);
  // In its case NaN stands before and after -1.5, so a peak that starts from the first sample or
  // is overwritten by the last would be caught. The NaN samples still count as frames, which makes
  // 3.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // In the partial frame case 8 + 3 = 11 bytes hold two frames of 4, and the last 3 bytes are
  // dropped. In the size 0 case the next chunk is read as sound: its 4-byte name, 4-byte size and
  // 2-byte body make five 16-bit samples, 1, 2, 2, 0 and -16384, with a peak of 0.5. The short
  // extensible fmt has 16 + 2 + 2 + 4 = 24 bytes, so the message keeps the code 65534. The
  // alignment of 8 is refused because two 24-bit channels take 6 bytes.
  return {
      // samples and peaks
      {"16-bit stereo", riff({{"fmt ", fmt16}, {"data", two_frames}}),
       WavInfo{2, 1.0, 44100, 16, 2, false}},
      {"16-bit just under full scale", riff({{"fmt ", fmt(1, 1, 48000, 16)}, {"data", s16(32767)}}),
       WavInfo{1, 32767.0 / 32768, 48000, 16, 1, false}},
      {"8-bit zero level", riff({{"fmt ", fmt(1, 1, 8000, 8)}, {"data", "\x80\x80\x80\x80"}}),
       WavInfo{4, 0.0, 8000, 8, 1, false}},
      {"8-bit byte 0",
       riff({{"fmt ", fmt(1, 1, 8000, 8)}, {"data", std::string("\x80\x00\xC0\x80", 4)}}),
       WavInfo{4, 1.0, 8000, 8, 1, false}},
      {"24-bit", riff({{"fmt ", fmt(1, 2, 96000, 24)}, {"data", s24(0x400000) + s24(-0x200000)}}),
       WavInfo{1, 0.5, 96000, 24, 2, false}},
      {"24-bit negative full scale",
       riff({{"fmt ", fmt(1, 1, 96000, 24)}, {"data", s24(-0x800000)}}),
       WavInfo{1, 1.0, 96000, 24, 1, false}},
      {"32-bit integer",
       riff({{"fmt ", fmt(1, 1, 44100, 32)}, {"data", le32(0x80000000u) + le32(5)}}),
       WavInfo{2, 1.0, 44100, 32, 1, false}},
      {"float over full scale, NaN passed over",
       riff({{"fmt ", fmt(3, 1, 44100, 32)}, {"data", f32(nan) + f32(-1.5f) + f32(nan)}}),
       WavInfo{3, 1.5, 44100, 32, 1, true}},
      {"64-bit float", riff({{"fmt ", fmt(3, 1, 44100, 64)}, {"data", f64(0.1) + f64(-0.3)}}),
       WavInfo{2, 0.3, 44100, 64, 1, true}},
      // data lengths
      {"partial last frame dropped", riff({{"fmt ", fmt16}, {"data", two_frames + "\x01\x02\x7F"}}),
       WavInfo{2, 1.0, 44100, 16, 2, false}},
      {"data of 0 bytes at the end", riff({{"fmt ", fmt16}, {"data", ""}}),
       WavInfo{0, 0.0, 44100, 16, 2, false}},
      {"size 0 reads what follows as samples",
       riff({{"fmt ", fmt(1, 1, 44100, 16)},
             {"data", "", 0},
             {std::string("\x01\0\x02\0", 4), s16(-16384)}}),
       WavInfo{5, 0.5, 44100, 16, 1, false}},
      {"size 0xFFFFFFFF reads to the end",
       riff({{"fmt ", fmt16}, {"data", two_frames, 0xFFFFFFFF}}),
       WavInfo{2, 1.0, 44100, 16, 2, false}},
      {"size past the end reads to the end", riff({{"fmt ", fmt16}, {"data", two_frames, 4000}}),
       WavInfo{2, 1.0, 44100, 16, 2, false}},
      {"chunks after the data are not read",
       riff({{"fmt ", fmt(1, 1, 44100, 16)}, {"data", s16(8192)}, {"JUNK", s16(-32768)}}),
       WavInfo{1, 0.25, 44100, 16, 1, false}},
      // chunk layouts
      {"odd chunk padded", riff({{"LIST", "odd"}, {"fmt ", fmt16}, {"data", two_frames}}),
       WavInfo{2, 1.0, 44100, 16, 2, false}},
      {"unpadded odd chunk loses the next header",
       riff({{"LIST", "odd", {}, false}, {"fmt ", fmt16}, {"data", two_frames}}), kNoAudio},
      {"chunks between fmt and data skipped",
       riff({{"JUNK", std::string(4, '\x11')},
             {"fmt ", fmt16},
             {"fact", std::string(4, '\x11')},
             {"LIST", "abcdef"},
             {"data", two_frames}}),
       WavInfo{2, 1.0, 44100, 16, 2, false}},
      {"later fmt replaces earlier",
       riff({{"fmt ", fmt(1, 1, 8000, 8)}, {"fmt ", fmt16}, {"data", two_frames}}),
       WavInfo{2, 1.0, 44100, 16, 2, false}},
      {"huge chunk before data",
       riff({{"fmt ", fmt16}, {"JUNK", "", 0xFFFFFFF0}, {"data", two_frames}}), kNoAudio},
      {"extensible pcm", riff({{"fmt ", fmt(65534, 1, 48000, 24, {}, 1)}, {"data", s24(0x400000)}}),
       WavInfo{1, 0.5, 48000, 24, 1, false}},
      {"extensible float", riff({{"fmt ", fmt(65534, 1, 48000, 32, {}, 3)}, {"data", f32(0.75f)}}),
       WavInfo{1, 0.75, 48000, 32, 1, true}},
      {"extensible under 26 bytes",
       riff({{"fmt ", fmt(65534, 1, 48000, 24) + le16(22) + le16(24) + le32(0)}, {"data", s24(1)}}),
       format_message(24, 65534)},
      // refusals
      {"data before fmt", riff({{"data", two_frames}, {"fmt ", fmt16}}), kBad},
      {"fmt without data", riff({{"fmt ", fmt16}, {"LIST", std::string(4, '\x11')}}), kNoAudio},
      {"fmt of 14 bytes", riff({{"fmt ", fmt16.substr(0, 14)}, {"data", two_frames}}), kBad},
      {"fmt cut by the end of the file", riff({}) + "fmt " + le32(40) + fmt16, kBad},
      {"rifx", "RIFX" + riff({{"fmt ", fmt16}, {"data", two_frames}}).substr(4), kBad},
      {"rf64", "RF64" + riff({{"fmt ", fmt16}, {"data", two_frames}}).substr(4), kBad},
      {"not wave", riff({{"fmt ", fmt16}, {"data", two_frames}}, "AVI "), kBad},
      {"under 12 bytes", "RIFF\4\0\0\0WAV", kBad},
      {"header only", riff({}), kNoAudio},
      {"64-bit integer", riff({{"fmt ", fmt(1, 1, 44100, 64)}, {"data", std::string(4, '\x11')}}),
       format_message(64, 1)},
      {"16-bit float", riff({{"fmt ", fmt(3, 1, 44100, 16)}, {"data", std::string(4, '\x11')}}),
       format_message(16, 3)},
      {"24-bit float", riff({{"fmt ", fmt(3, 1, 44100, 24)}, {"data", std::string(4, '\x11')}}),
       format_message(24, 3)},
      {"adpcm", riff({{"fmt ", fmt(2, 2, 44100, 4)}, {"data", std::string(4, '\x11')}}),
       format_message(4, 2)},
      {"rate 0", riff({{"fmt ", fmt(1, 2, 0, 16)}, {"data", two_frames}}), kBad},
      {"no channels", riff({{"fmt ", fmt(1, 0, 44100, 16, 0)}, {"data", two_frames}}), kBad},
      {"block alignment does not match",
       riff({{"fmt ", fmt(1, 2, 44100, 24, 8)}, {"data", two_frames}}), kBad},
      {"block alignment 0", riff({{"fmt ", fmt(1, 2, 44100, 16, 0)}, {"data", two_frames}}), kBad},
  };
}

class CheckReader : public AudioFiles {};

TEST_F(CheckReader, BuiltFiles) {
  for (const auto& c : built_cases()) {
    // The case name goes along as the label, since each case has the same file name and a failure
    // couldn't otherwise be told apart.
    expect_info(read_wav_info(write("case.wav", c.bytes)), c.expected, c.name);
  }
}

TEST_F(CheckReader, MessagesNameTheFileWithoutItsFolder) {
  // The folder is made first so that the file below can be written into it.
  std::filesystem::create_directories(path("Bounces"));
  // The byte 0xFF can't occur in UTF-8. The message must show the replacement character U+FFFD in
  // its place, the bytes EF BF BD, and so stay valid text. The content is just four bytes, too
  // short for a RIFF header, which brings about the refusal.
  auto bad = write("Bounces/Bass take\xFF.wav", "RIFF");
  EXPECT_EQ(read_wav_info(bad).error(),
            "'Bass take\xEF\xBF\xBD.wav' isn't a WAV file Dovrel can read.");
  // A file that can't be opened gets its own sentence with the system's reason, and that too
  // leaves out the folder.
  EXPECT_EQ(read_wav_info(path("Bounces/absent.wav")).error(),
            "Can't open 'absent.wav': No such file or directory (os error 2)");
}

// Every WAV file of the corpus. Frames, rates, channels, bits and refusals come from the files'
// chunks; the peaks from decoding their samples with a separate script.
const std::pair<const char*, Expected> kCorpus[] = {
    {"wav/bitwig-white-glasses.wav", WavInfo{136568, 1.0, 44100, 16, 2, false}},
    {"wav/cpython-3.11/pluck-pcm16.wav", WavInfo{3307, 1.0, 11025, 16, 2, false}},
    {"wav/cpython-3.11/pluck-pcm24.wav", WavInfo{3307, 1.0, 11025, 24, 2, false}},
    {"wav/cpython-3.11/pluck-pcm32.wav", WavInfo{3307, 1.0, 11025, 32, 2, false}},
    {"wav/cpython-3.11/pluck-pcm8.wav", WavInfo{3307, 1.0, 11025, 8, 2, false}},
    {"wav/hound/fuzz/crash-24728523ef4be15c838293b676f6853e73723bf4.wav",
     "'crash-24728523ef4be15c838293b676f6853e73723bf4.wav' isn't a WAV file Dovrel can read."},
    {"wav/hound/fuzz/crash-b8447179832529c48f9c6bf17feab6337bbc78ea.wav",
     "'crash-b8447179832529c48f9c6bf17feab6337bbc78ea.wav' isn't a WAV file Dovrel can read."},
    {"wav/hound/fuzz/crash-cbd757427cea12bd8a21f86cd8cf74d98ce56bee.wav",
     "'crash-cbd757427cea12bd8a21f86cd8cf74d98ce56bee.wav' isn't a WAV file Dovrel can read."},
    {"wav/hound/fuzz/crash-e5471f5b58397287b509db7d026e95f1724454f5.wav",
     "'crash-e5471f5b58397287b509db7d026e95f1724454f5.wav' is in a WAV format Dovrel can't read (0 "
     "bit, format 3)."},
    {"wav/hound/fuzz/crash-e879de4eb4d206c59e21f0e01def16457af80fdc.wav",
     "'crash-e879de4eb4d206c59e21f0e01def16457af80fdc.wav' has no audio in it."},
    {"wav/hound/fuzz/oom-48ae4cd061ff8578ad3f23dc87624bd365cf5216.wav",
     "'oom-48ae4cd061ff8578ad3f23dc87624bd365cf5216.wav' has no audio in it."},
    {"wav/hound/nonstandard-01.wav", WavInfo{1, 0.0, 48000, 24, 2, false}},
    {"wav/hound/nonstandard-02.wav", WavInfo{2, 0.9999999296851456, 48000, 32, 2, false}},
    {"wav/hound/pcmwaveformat-16bit-44100Hz-mono-extra.wav",
     WavInfo{4, 0.000213623046875, 44100, 16, 1, false}},
    {"wav/hound/pcmwaveformat-16bit-44100Hz-mono.wav",
     WavInfo{4, 0.000213623046875, 44100, 16, 1, false}},
    {"wav/hound/pcmwaveformat-24bit-4byte-48kHz-stereo.wav",
     "'pcmwaveformat-24bit-4byte-48kHz-stereo.wav' isn't a WAV file Dovrel can read."},
    {"wav/hound/pcmwaveformat-8bit-44100Hz-mono.wav", WavInfo{4, 0.9921875, 44100, 8, 1, false}},
    {"wav/hound/pop.wav", WavInfo{100, 0.99993896484375, 44100, 16, 1, false}},
    {"wav/hound/waveformatex-16bit-44100Hz-mono-extra.wav",
     WavInfo{4, 0.000213623046875, 44100, 16, 1, false}},
    {"wav/hound/waveformatex-16bit-44100Hz-mono.wav",
     WavInfo{4, 0.000213623046875, 44100, 16, 1, false}},
    {"wav/hound/waveformatex-16bit-44100Hz-stereo.wav",
     WavInfo{4, 0.000579833984375, 44100, 16, 2, false}},
    {"wav/hound/waveformatex-8bit-11025Hz-mono.wav", WavInfo{4, 1.0, 11025, 8, 1, false}},
    {"wav/hound/waveformatex-ieeefloat-44100Hz-mono.wav", WavInfo{4, 16411.0, 44100, 32, 1, true}},
    {"wav/hound/waveformatextensible-24bit-192kHz-mono.wav",
     WavInfo{4, 0.9960910081863403, 192000, 24, 1, false}},
    {"wav/hound/waveformatextensible-24bit-4byte-48kHz-stereo.wav",
     WavInfo{2, 0.0078124552965164185, 48000, 32, 2, false}},
    {"wav/hound/waveformatextensible-32bit-48kHz-stereo.wav",
     WavInfo{2, 0.9999999296851456, 48000, 32, 2, false}},
    {"wav/hound/waveformatextensible-ieeefloat-44100Hz-mono.wav",
     WavInfo{4, 16411.0, 44100, 32, 1, true}},
    {"wav/music-metadata/alaw.wav",
     "'alaw.wav' is in a WAV format Dovrel can't read (8 bit, format 6)."},
    {"wav/music-metadata/dvi_adpcm.wav",
     "'dvi_adpcm.wav' is in a WAV format Dovrel can't read (4 bit, format 17)."},
    {"wav/music-metadata/ffmpeg-missing-chunksize.wav",
     WavInfo{27648, 0.613861083984375, 44100, 16, 2, false}},
    {"wav/music-metadata/gsm610.wav",
     "'gsm610.wav' is in a WAV format Dovrel can't read (0 bit, format 49)."},
    {"wav/music-metadata/issue-1163.bwf", WavInfo{25315, 0.999993085861206, 48000, 24, 2, false}},
    {"wav/music-metadata/issue-819.wav", WavInfo{2478, 0.429351806640625, 16000, 16, 1, false}},
    {"wav/music-metadata/mpeglayer3.wav",
     "'mpeglayer3.wav' is in a WAV format Dovrel can't read (0 bit, format 85)."},
    {"wav/music-metadata/mulaw.wav",
     "'mulaw.wav' is in a WAV format Dovrel can't read (8 bit, format 7)."},
    {"wav/music-metadata/odd-list-type.wav",
     WavInfo{3, 1.0728836059570312e-06, 44100, 24, 2, false}},
    {"wav/music-metadata/riff-iprt-tag.wav",
     WavInfo{93624, 0.999053955078125, 44100, 16, 2, false}},
    {"wav/scipy/test-44100Hz-2ch-32bit-float-be.wav",
     "'test-44100Hz-2ch-32bit-float-be.wav' isn't a WAV file Dovrel can read."},
    {"wav/scipy/test-44100Hz-2ch-32bit-float-le.wav",
     WavInfo{441, 0.7999982237815857, 44100, 32, 2, true}},
    {"wav/scipy/test-44100Hz-be-1ch-4bytes.wav",
     "'test-44100Hz-be-1ch-4bytes.wav' isn't a WAV file Dovrel can read."},
    {"wav/scipy/test-44100Hz-le-1ch-4bytes-early-eof-no-data.wav",
     "'test-44100Hz-le-1ch-4bytes-early-eof-no-data.wav' has no audio in it."},
    {"wav/scipy/test-44100Hz-le-1ch-4bytes-early-eof.wav",
     WavInfo{236, 0.7048766827210784, 44100, 32, 1, false}},
    {"wav/scipy/test-44100Hz-le-1ch-4bytes-incomplete-chunk.wav",
     "'test-44100Hz-le-1ch-4bytes-incomplete-chunk.wav' has no audio in it."},
    {"wav/scipy/test-44100Hz-le-1ch-4bytes.wav",
     WavInfo{4410, 0.7049955883994699, 44100, 32, 1, false}},
    {"wav/scipy/test-48000Hz-2ch-64bit-float-le-wavex.wav",
     WavInfo{480, 0.800000011920929, 48000, 64, 2, true}},
    {"wav/scipy/test-8000Hz-be-3ch-5S-24bit.wav",
     "'test-8000Hz-be-3ch-5S-24bit.wav' isn't a WAV file Dovrel can read."},
    {"wav/scipy/test-8000Hz-le-1ch-10S-20bit-extra.wav",
     "'test-8000Hz-le-1ch-10S-20bit-extra.wav' is in a WAV format Dovrel can't read (20 bit, "
     "format 1)."},
    {"wav/scipy/test-8000Hz-le-1ch-1byte-ulaw.wav",
     "'test-8000Hz-le-1ch-1byte-ulaw.wav' is in a WAV format Dovrel can't read (8 bit, format 7)."},
    {"wav/scipy/test-8000Hz-le-2ch-1byteu.wav", WavInfo{800, 0.7109375, 8000, 8, 2, false}},
    {"wav/scipy/test-8000Hz-le-3ch-5S-24bit-inconsistent.wav",
     "'test-8000Hz-le-3ch-5S-24bit-inconsistent.wav' isn't a WAV file Dovrel can read."},
    {"wav/scipy/test-8000Hz-le-3ch-5S-24bit.wav", WavInfo{5, 1.0, 8000, 24, 3, false}},
    {"wav/scipy/test-8000Hz-le-3ch-5S-36bit.wav",
     "'test-8000Hz-le-3ch-5S-36bit.wav' is in a WAV format Dovrel can't read (36 bit, format 1)."},
    {"wav/scipy/test-8000Hz-le-3ch-5S-45bit.wav",
     "'test-8000Hz-le-3ch-5S-45bit.wav' is in a WAV format Dovrel can't read (45 bit, format 1)."},
    {"wav/scipy/test-8000Hz-le-3ch-5S-53bit.wav",
     "'test-8000Hz-le-3ch-5S-53bit.wav' is in a WAV format Dovrel can't read (53 bit, format 1)."},
    {"wav/scipy/test-8000Hz-le-3ch-5S-64bit.wav",
     "'test-8000Hz-le-3ch-5S-64bit.wav' is in a WAV format Dovrel can't read (64 bit, format 1)."},
    {"wav/scipy/test-8000Hz-le-4ch-9S-12bit.wav",
     "'test-8000Hz-le-4ch-9S-12bit.wav' is in a WAV format Dovrel can't read (12 bit, format 1)."},
    {"wav/scipy/test-8000Hz-le-5ch-9S-5bit.wav",
     "'test-8000Hz-le-5ch-9S-5bit.wav' is in a WAV format Dovrel can't read (5 bit, format 1)."},
};

// The table and the folder are checked against each other in both directions: each row must read
// as stated, and each file on disk must have a row. A file added to the corpus therefore fails
// here until its expected result is listed.
TEST(CheckReaderCorpus, EveryWavFile) {
  std::set<std::string> listed;
  for (const auto& [file, expected] : kCorpus) {
    // The names are gathered while the rows are checked, so the set is complete before the folder
    // is walked.
    listed.insert(file);
    expect_info(read_wav_info(corpus(file)), expected, file);
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus("wav"))) {
    // The walk also yields the folders themselves, which have no rows. There is no filter on the
    // extension, so the .bwf file needs its row as well.
    if (!entry.is_regular_file()) continue;
    // The path is taken relative to the corpus root and written with forward slashes, the form of
    // the table's names, such as wav/hound/pop.wav. In another form the lookup would fail.
    auto relative = std::filesystem::relative(entry.path(), corpus("")).generic_string();
    // An EXPECT lets the walk go on, so one run names all the files that have no row.
    EXPECT_TRUE(listed.count(relative)) << relative << " is not in the table";
  }
}

// What read_wav_format must give for a file read_wav_info gives `full` for: the same facts with
// no peak, or the same sentence.
Expected without_peak(const Result<WavInfo>& full) {
  // A refusal passes through as its sentence, so the header-only read has to refuse with the same
  // words.
  if (!full) return full.error();
  WavInfo info = *full;
  // The header-only read decodes no samples, so it must report exactly 0 here, even for a file
  // with a loud peak.
  info.peak = 0;
  return info;
}

// The header-only read stands in for the full one where the samples were checked before, so it
// must agree with it on every file but the peak: built cases, their refusals and the corpus.
TEST_F(CheckReader, FormatReadAgreesWithTheFullReadButThePeak) {
  // The full read serves as the reference here and the expected column isn't used. This test shows
  // that the readers agree; whether they are right is left to BuiltFiles and EveryWavFile.
  for (const auto& c : built_cases()) {
    // One written file serves both reads, so they see the same bytes and put the same name in
    // their messages.
    auto file = write("case.wav", c.bytes);
    expect_info(read_wav_format(file), without_peak(read_wav_info(file)), c.name);
  }
  // The corpus adds headers written by other programs, including damaged ones, where two ways of
  // walking the chunks could come apart.
  for (const auto& [file, expected] : kCorpus) {
    expect_info(read_wav_format(corpus(file)), without_peak(read_wav_info(corpus(file))), file);
  }
  // The sentence is spelled out here, because no row of either table stands for a file that
  // doesn't exist.
  EXPECT_EQ(read_wav_format(path("absent.wav")).error(),
            "Can't open 'absent.wav': No such file or directory (os error 2)");
}

}  // namespace
}  // namespace dovrel::audio
