// The DAWproject package of received stems, read back by other programs: Python's zipfile and
// ElementTree, and xmllint against the public DAWproject schemas.
#include "stems/dawproject.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/platform.h"
#include "support/files.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "xml/xml.h"

// The program's own crc32, which libzip and every other library in the process bind to in place
// of zlib's.
extern "C" unsigned long crc32(unsigned long crc, const unsigned char* buf, unsigned int len);

namespace dovrel::stems {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::RunResult;
using testing::TempDir;
using testing::write_file;

const fs::path kCorpus = DOVREL_CORPUS_DIR;

// Debian's own interpreter and xmllint (scripts/deps.sh installs both), not a wrapper on PATH.
RunResult python(const std::string& code, std::vector<std::string> args) {
  // After "-c" Python puts the caller's arguments from sys.argv[1] on, which is where the scripts
  // look for them.
  args.insert(args.begin(), {"-c", code});
  return testing::run_program("/usr/bin/python3", args);
}

// One entry's bytes as the archive holds them.
std::string entry_bytes(const fs::path& package, const std::string& name) {
  // The bytes go to sys.stdout.buffer because print would encode them as text and add a newline.
  // Python's zipfile also compares the entry's CRC while reading, so a damaged entry ends in a
  // non-zero exit code.
  RunResult r = python(
      "import sys, zipfile\n"
      "sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))\n",
      {package.string(), name});
  // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value. A
  // caller goes on with whatever was printed.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

// One line per entry from the central directory, with the ZIP64 sizes of its local header (or
// "-"), then the result of checking every entry's CRC.
constexpr const char* kEntries = R"py(
import struct, sys, zipfile
path = sys.argv[1]
z = zipfile.ZipFile(path)
raw = open(path, "rb")
for i in z.infolist():
    raw.seek(i.header_offset)
    fields = struct.unpack("<IHHHHHIIIHH", raw.read(30))
    raw.read(fields[9])
    extra = raw.read(fields[10])
    zip64 = "-"
    at = 0
    while at + 4 <= len(extra):
        tag, size = struct.unpack("<HH", extra[at:at + 4])
        if tag == 1:
            zip64 = "%d/%d" % struct.unpack("<QQ", extra[at + 4:at + 20])
        at += 4 + size
    print(i.filename, i.compress_type, "%04d-%02d-%02d %02d:%02d:%02d" % i.date_time,
          oct(i.external_attr >> 16), i.create_system, i.flag_bits & 1, i.file_size, zip64)
print("bad entry:", z.testzip())
)py";

// Every attribute and text of a document, so that names can be compared as a reader decodes them.
constexpr const char* kValues = R"py(
import sys, xml.etree.ElementTree as ET
for e in ET.parse(sys.argv[1]).getroot().iter():
    for k, v in e.attrib.items():
        if k in ("name", "path"):
            sys.stdout.buffer.write(("%s@%s=%s\0" % (e.tag, k, v)).encode())
    if e.text and e.text.strip():
        sys.stdout.buffer.write(("%s=%s\0" % (e.tag, e.text)).encode())
)py";

// The frame count is made up and not read from the file. With the default, 441000 frames at 44100
// Hz are exactly 10 s, which keeps the expected durations short.
ReceivedStem stem(std::string part, std::string owner, std::string file_name, fs::path path,
                  std::uint64_t frames = 441000, std::uint16_t channels = 2) {
  ReceivedStem s;
  s.part = part;
  s.owner = owner;
  s.label = part + " (" + owner + ")";
  s.file_name = file_name;
  s.rel_path = "Received stems/" + file_name;
  s.path = path.string();
  s.frames = frames;
  // Some failure cases pass a missing file or a folder. file_size would throw on a missing one, so
  // anything but a regular file gets size 0 and the error is left to write_dawproject.
  s.size = fs::is_regular_file(path) ? fs::file_size(path) : 0;
  s.sample_rate = 44100;
  s.channels = channels;
  return s;
}

// Ids don't follow the order of the text. The master track and its channel have id1 and id2
// although they are written last, and the group's channel names id2 as its destination. Each stem
// takes eight in a row, here id10 to id17: five for its track and channel, three for its clip
// lane. The master's parameters follow the last stem as id18 to id20. A new element with an id
// therefore shifts the ids after it.
constexpr const char* kGoldenProject =
    R"x(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Project version="1.0">
  <Application name="Dovrel" version="0.1.4"/>
  <Transport>
    <Tempo max="666.000000" min="20.000000" unit="bpm" value="120.000000" id="id3" name="Tempo"/>
    <TimeSignature denominator="4" numerator="4" id="id4"/>
  </Transport>
  <Structure>
    <Track contentType="tracks" loaded="true" id="id5" name="Stems from anna">
      <Channel audioChannels="2" destination="id2" role="submix" solo="false" id="id6">
        <Mute value="false" id="id7" name="Mute"/>
        <Pan max="1.000000" min="0.000000" unit="normalized" value="0.500000" id="id8" name="Pan"/>
        <Volume max="2.000000" min="0.000000" unit="linear" value="1.000000" id="id9" name="Volume"/>
      </Channel>
      <Track contentType="audio" loaded="true" id="id10" name="Bass (anna)">
        <Channel audioChannels="2" destination="id6" role="regular" solo="false" id="id11">
          <Mute value="false" id="id12" name="Mute"/>
          <Pan max="1.000000" min="0.000000" unit="normalized" value="0.500000" id="id13" name="Pan"/>
          <Volume max="2.000000" min="0.000000" unit="linear" value="1.000000" id="id14" name="Volume"/>
        </Channel>
      </Track>
    </Track>
    <Track contentType="audio notes" loaded="true" id="id1" name="Master">
      <Channel audioChannels="2" role="master" solo="false" id="id2">
        <Mute value="false" id="id18" name="Mute"/>
        <Pan max="1.000000" min="0.000000" unit="normalized" value="0.500000" id="id19" name="Pan"/>
        <Volume max="2.000000" min="0.000000" unit="linear" value="1.000000" id="id20" name="Volume"/>
      </Channel>
    </Track>
  </Structure>
  <Arrangement id="id21">
    <Lanes timeUnit="beats" id="id22">
      <Lanes track="id10" id="id15">
        <Clips id="id16">
          <Clip time="0" duration="20" contentTimeUnit="seconds" playStart="0.0" playStop="10" name="Bass">
            <Audio channels="2" duration="10" sampleRate="44100" id="id17">
              <File path="audio/Night Drive_01_Bass_anna.wav"/>
            </Audio>
          </Clip>
        </Clips>
      </Lanes>
    </Lanes>
  </Arrangement>
  <Scenes/>
</Project>
)x";

constexpr const char* kGoldenMetadata =
    R"x(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<MetaData>
  <Title>Night Drive</Title>
  <Comment>Stems put together by Dovrel.</Comment>
</MetaData>
)x";

// Tests write to one package path inside a temporary folder and read the result back with Python,
// so what they compare is what another program sees, not what the writer holds in memory.
class DawprojectPackage : public ::testing::Test {
 protected:
  fs::path package() const { return dir_ / "Received stems" / "Night Drive stems.dawproject"; }
  fs::path wav(const std::string& name) const { return kCorpus / "wav" / "cpython-3.11" / name; }
  // Writes the package and answers its project.xml; an empty text when writing failed.
  std::string written(const std::vector<ReceivedStem>& stems, double tempo = 120,
                      std::uint32_t numerator = 4, std::uint32_t denominator = 4, double start = 0,
                      const std::string& song = "Night Drive") {
    // The start counts quarter notes, not seconds or bars, and becomes the time of every clip as
    // it is.
    Status s = write_dawproject(package(), song, tempo, numerator, denominator, start, stems);
    EXPECT_TRUE(s) << s.error();
    // A failed write gives an empty text, so callers that can't go on without a package assert
    // that the answer isn't empty.
    return s ? entry_bytes(package(), "project.xml") : "";
  }
  // write_dawproject doesn't create the folder it writes to, so without this every write here
  // would fail.
  void SetUp() override { fs::create_directories(dir_ / "Received stems"); }

  TempDir dir_{"dawproject"};
};

// The clip carries two units: 10 s of audio at 120 BPM last 10 * 120 / 60 = 20 beats, so its
// duration is 20 while playStop and the audio's duration stay at 10 seconds.
TEST_F(DawprojectPackage, OneStemMatchesTheGoldenTexts) {
  std::string project =
      written({stem("Bass", "anna", "Night Drive_01_Bass_anna.wav", wav("pluck-pcm16.wav"))});
  EXPECT_EQ(project, kGoldenProject);
  EXPECT_EQ(entry_bytes(package(), "metadata.xml"), kGoldenMetadata);
  EXPECT_EQ(entry_bytes(package(), "audio/Night Drive_01_Bass_anna.wav"),
            read_file(wav("pluck-pcm16.wav")));
}

// The lines that show how tracks group and in which order the clip lanes follow them.
std::vector<std::string> track_and_lane_lines(const std::string& project) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < project.size()) {
    std::size_t end = project.find('\n', at);
    std::string line = project.substr(at, end - at);
    // The blank after "<Track" and after "<Clip" matters: it keeps closing tags and the
    // surrounding <Clips> element out. "<Lanes track" likewise passes over the outer <Lanes
    // timeUnit>. Lines keep their indentation, so comparing them also compares the nesting.
    if (line.find("<Track ") != std::string::npos ||
        line.find("<Lanes track") != std::string::npos ||
        line.find("<Clip ") != std::string::npos) {
      out.push_back(line);
    }
    at = end + 1;
  }
  return out;
}

TEST_F(DawprojectPackage, GroupsStemsBySenderInOrderOfFirstAppearance) {
  // Anna's second stem comes after Ben's in the list but sits in her group, and the clip lanes
  // follow the tracks, not the list; "Anna" is someone else than "anna".
  std::string project = written({stem("Bass", "anna", "b.wav", wav("pluck-pcm16.wav")),
                                 stem("Keys", "ben", "k.wav", wav("pluck-pcm24.wav"), 22050, 1),
                                 stem("Drums", "anna", "d.wav", wav("pluck-pcm8.wav")),
                                 stem("Vox", "Anna", "v.wav", wav("pluck-pcm32.wav"))},
                                92.5, 7, 8, 7.0 * 4 * 4 / 8);
  // A bar of 7/8 is 7 * 4 / 8 = 3.5 quarter notes, so four bars put the clips at 14. At 92.5 BPM
  // the 10 s stems last 10 * 92.5 / 60 = 15.41666… beats, and Keys, with 22050 frames or 0.5 s,
  // lasts 0.77083… Drums gets id18, straight after the eight ids of Bass, because ids are given
  // out group by group too.
  std::vector<std::string> expected = {
      R"x(    <Track contentType="tracks" loaded="true" id="id5" name="Stems from anna">)x",
      R"x(      <Track contentType="audio" loaded="true" id="id10" name="Bass (anna)">)x",
      R"x(      <Track contentType="audio" loaded="true" id="id18" name="Drums (anna)">)x",
      R"x(    <Track contentType="tracks" loaded="true" id="id26" name="Stems from ben">)x",
      R"x(      <Track contentType="audio" loaded="true" id="id31" name="Keys (ben)">)x",
      R"x(    <Track contentType="tracks" loaded="true" id="id39" name="Stems from Anna">)x",
      R"x(      <Track contentType="audio" loaded="true" id="id44" name="Vox (Anna)">)x",
      R"x(    <Track contentType="audio notes" loaded="true" id="id1" name="Master">)x",
      R"x(      <Lanes track="id10" id="id15">)x",
      R"x(          <Clip time="14" duration="15.416666666666666" contentTimeUnit="seconds" playStart="0.0" playStop="10" name="Bass">)x",
      R"x(      <Lanes track="id18" id="id23">)x",
      R"x(          <Clip time="14" duration="15.416666666666666" contentTimeUnit="seconds" playStart="0.0" playStop="10" name="Drums">)x",
      R"x(      <Lanes track="id31" id="id36">)x",
      R"x(          <Clip time="14" duration="0.7708333333333334" contentTimeUnit="seconds" playStart="0.0" playStop="0.5" name="Keys">)x",
      R"x(      <Lanes track="id44" id="id49">)x",
      R"x(          <Clip time="14" duration="15.416666666666666" contentTimeUnit="seconds" playStart="0.0" playStop="10" name="Vox">)x",
  };
  EXPECT_EQ(track_and_lane_lines(project), expected);
  EXPECT_NE(project.find(R"x(value="92.500000" id="id3")x"), std::string::npos);
  EXPECT_NE(project.find(R"x(<TimeSignature denominator="8" numerator="7" id="id4"/>)x"),
            std::string::npos);
  // Ben's group is id26 and its channel id27, so Keys plays into its own sender's group and not
  // straight into the master. The channel count is the stem's own, 1.
  EXPECT_NE(project.find(R"x(<Channel audioChannels="1" destination="id27" role="regular")x"),
            std::string::npos);
  EXPECT_NE(project.find(R"x(<Audio channels="1" duration="0.5" sampleRate="44100" id="id38">)x"),
            std::string::npos);
  // The ids before this one add up to 54: four for the master, tempo and time signature, five for
  // each of three groups, eight for each of four stems and three for the master's parameters.
  EXPECT_NE(project.find(R"x(<Arrangement id="id55">)x"), std::string::npos);
  EXPECT_NE(project.find(R"x(<Lanes timeUnit="beats" id="id56">)x"), std::string::npos);
}

// The input is taken as plain text, so "&amp;" is escaped once more. Tab, newline and carriage
// return become numeric references, because an XML reader turns bare ones in an attribute into
// blanks. Characters XML 1.0 forbids even as references become U+FFFD, while 0x7F is allowed and
// stays. Broken UTF-8 gives one U+FFFD for each bad byte here: 0xFF and the cut-off 0xC3 make two.
TEST(DawprojectEscaping, AttributeTexts) {
  struct Case {
    // The case with a NUL needs its length spelled out, or the text would end at the NUL and the
    // case would test only "a".
    std::string text, escaped;
  } cases[] = {
      {"Tom & Jerry <live> \"mix\"", "Tom &amp; Jerry &lt;live&gt; &quot;mix&quot;"},
      {"&amp;", "&amp;amp;"},
      {"Anna's", "Anna's"},
      {"Déjà vu", "Déjà vu"},
      {"a\tb\nc\rd", "a&#9;b&#10;c&#13;d"},
      {std::string("a\0b", 3) + "\x01\x1F\x7F", "a\uFFFDb\uFFFD\uFFFD\x7F"},
      {"x\uFFFEy\uFFFFz", "x\uFFFDy\uFFFDz"},
      {"bad\xFF\xC3", "bad\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(xml::escape_dawproject_xml(c.text), c.escaped) << c.text;
}

TEST(DawprojectEscaping, ChannelParametersTakeThreeIds) {
  // One id is used up first, so the parameters have to start at id2. That shows they draw on the
  // counter they are given and don't start their own.
  IdCounter ids;
  (void)ids.next();
  EXPECT_EQ(write_channel_params(ids),
            "        <Mute value=\"false\" id=\"id2\" name=\"Mute\"/>\n"
            "        <Pan max=\"1.000000\" min=\"0.000000\" unit=\"normalized\" value=\"0.500000\" "
            "id=\"id3\" name=\"Pan\"/>\n"
            "        <Volume max=\"2.000000\" min=\"0.000000\" unit=\"linear\" value=\"1.000000\" "
            "id=\"id4\" name=\"Volume\"/>\n");
  // The counter moved on by exactly three, so whatever is written next can't repeat an id.
  EXPECT_EQ(ids.next(), "id5");
}

TEST_F(DawprojectPackage, NamesWithMarkupAndControlCharactersReadBackAsWritten) {
  ReceivedStem s = stem("Bass & <Sub>", "Anna \"A\" O'Neil\tx", "Mix & \"Bass\" <1>.wav",
                        wav("pluck-pcm16.wav"));
  // The label, part and file name are three different texts here, because each goes somewhere
  // else: the label to the track's name, the part to the clip's name and the file name to the path
  // under audio/.
  s.label = "Bass\nline\r\x01 (anna)";
  ASSERT_FALSE(written({s}, 120, 4, 4, 0, "Night & Day \"live\"\x02").empty());
  fs::path out = dir_ / "project.xml";
  // The script parses files on disk, so both documents are taken out of the package first.
  write_file(out, entry_bytes(package(), "project.xml"));
  write_file(dir_ / "metadata.xml", entry_bytes(package(), "metadata.xml"));
  RunResult project = python(kValues, {out.string()});
  RunResult metadata = python(kValues, {(dir_ / "metadata.xml").string()});
  ASSERT_EQ(project.exit_code, 0) << project.err;
  ASSERT_EQ(metadata.exit_code, 0) << metadata.err;
  std::string values = project.out + metadata.out;
  for (std::string v :
       {"Track@name=Stems from Anna \"A\" O'Neil\tx", "Track@name=Bass\nline\r\uFFFD (anna)",
        "Clip@name=Bass & <Sub>", "File@path=audio/Mix & \"Bass\" <1>.wav",
        "Title=Night & Day \"live\"\uFFFD"}) {
    // The script ends each value with a NUL, since the names themselves hold newlines. Searching
    // with the NUL included means the value must end there: a longer one that only begins the same
    // doesn't count.
    EXPECT_NE(values.find(v + '\0'), std::string::npos) << v;
  }
  // The apostrophe is written as it is, and the entry keeps the file's own name.
  EXPECT_NE(read_file(out).find("O'Neil"), std::string::npos);
  EXPECT_EQ(entry_bytes(package(), "audio/Mix & \"Bass\" <1>.wav"),
            read_file(wav("pluck-pcm16.wav")));
}

TEST_F(DawprojectPackage, PackagesValidateAgainstTheSchemas) {
  ReceivedStem odd =
      stem("Bass & <Sub>", "Anna \"A\"", "Déjà vu_01_Bass.wav", wav("pluck-pcm8.wav"));
  odd.label = "Bass\tline\n\x01";
  // The three shapes are one stem, two senders whose stems alternate with mono and stereo mixed,
  // and names that need escaping.
  const std::vector<std::vector<ReceivedStem>> packages = {
      {stem("Bass", "anna", "b.wav", wav("pluck-pcm16.wav"))},
      {stem("Bass", "anna", "b.wav", wav("pluck-pcm16.wav")),
       stem("Keys", "ben", "k.wav", wav("pluck-pcm24.wav"), 22050, 1),
       stem("Drums", "anna", "d.wav", wav("pluck-pcm32.wav"), 1)},
      {odd},
  };
  fs::path schemas = kCorpus / "dawproject" / "schema";
  for (std::size_t i = 0; i < packages.size(); ++i) {
    // A start of 3 quarter notes is one bar of 6/8, so the schemas also see clips that don't begin
    // at 0.
    ASSERT_FALSE(written(packages[i], 92.5, 6, 8, 3).empty());
    for (auto [entry, schema] :
         {std::pair{"project.xml", "Project.xsd"}, std::pair{"metadata.xml", "MetaData.xsd"}}) {
      // The package is overwritten on each round, so its documents are copied out under the
      // round's number.
      fs::path file = dir_ / (std::to_string(i) + "-" + entry);
      write_file(file, entry_bytes(package(), entry));
      // With --noout xmllint doesn't print the document back. A document that breaks the schema
      // gives a non-zero exit code, and the reasons are in the error output.
      RunResult r = testing::run_program(
          "/usr/bin/xmllint", {"--noout", "--schema", (schemas / schema).string(), file.string()});
      EXPECT_EQ(r.exit_code, 0) << "package " << i << ": " << r.err;
    }
  }
}

TEST_F(DawprojectPackage, EntriesAreStoredDatedAndOrdered) {
  std::uint64_t pcm16 = fs::file_size(wav("pluck-pcm16.wav"));
  std::uint64_t pcm24 = fs::file_size(wav("pluck-pcm24.wav"));
  std::string project =
      written({stem("Bass", "anna", "Déjà vu_01_Bass_anna.wav", wav("pluck-pcm16.wav")),
               stem("Keys", "ben", "Keys.wav", wav("pluck-pcm24.wav"))});
  std::string metadata = entry_bytes(package(), "metadata.xml");
  RunResult r = python(kEntries, {package().string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The fixed middle reads: method 0, stored without compression; the earliest date a ZIP entry
  // can have, so the time of writing leaves no trace; a regular file with mode 644; made on Unix,
  // which is 3; and encryption flag 0.
  auto line = [](const std::string& name, std::uint64_t size, const std::string& zip64) {
    return name + " 0 1980-01-01 00:00:00 0o100644 3 0 " + std::to_string(size) + " " + zip64 +
           "\n";
  };
  std::string s16 = std::to_string(pcm16), s24 = std::to_string(pcm24);
  // The two documents come first, then the stems in the order of the list. Stems have ZIP64 sizes
  // in their local headers even when they are small, and the documents don't. Both sizes are equal
  // because nothing is compressed. "None" is zipfile's answer when no entry's CRC is wrong.
  EXPECT_EQ(r.out, line("project.xml", project.size(), "-") +
                       line("metadata.xml", metadata.size(), "-") +
                       line("audio/Déjà vu_01_Bass_anna.wav", pcm16, s16 + "/" + s16) +
                       line("audio/Keys.wav", pcm24, s24 + "/" + s24) + "bad entry: None\n");
}

// Stems are read and the archive written through buffers of 1 MiB, and libzip moves 8 KiB at a
// time: stems of sizes on either side of both come back whole, their checksums right.
TEST_F(DawprojectPackage, StemsOfSizesAroundTheBuffersComeBackWhole) {
  // Nothing at all, a single byte, one byte on either side of 8 KiB and of 1 MiB, and a size that
  // fills the large buffer three times and leaves a rest.
  const std::size_t sizes[] = {
      0, 1, 8191, 8192, 8193, (1 << 20) - 1, 1 << 20, (1 << 20) + 1, (3 << 20) + 12345};
  std::vector<ReceivedStem> stems;
  std::vector<std::string> contents;
  std::string expected = "project.xml\nmetadata.xml\n";
  // A fixed seed gives the same bytes on every run, so a failure can be repeated. It mustn't be
  // zero, because shifting and xoring zero only gives zero again. The state runs on from file to
  // file, so the stems differ from one another.
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (std::size_t size : sizes) {
    std::string bytes(size, '\0');
    for (char& c : bytes) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      c = char(x);
    }
    std::string name = std::to_string(size) + ".wav";
    // The file has to be there before stem() is called, which reads its size from the disk.
    write_file(dir_ / name, bytes);
    stems.push_back(stem("Part " + name, "anna", name, dir_ / name));
    contents.push_back(std::move(bytes));
    expected += "audio/" + name + " " + std::to_string(size) + "/" + std::to_string(size) + "\n";
  }
  ASSERT_FALSE(written(stems).empty());
  RunResult r = python(kEntries, {package().string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string listed;
  for (std::size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = r.out.substr(at, end - at);
    if (line.starts_with("bad entry:")) {
      EXPECT_EQ(line, "bad entry: None");
      continue;
    }
    // The sizes are the last field of a line and the name the first. Cutting at blanks works
    // because none of these entry names holds one.
    std::string zip64 = line.substr(line.rfind(' ') + 1);
    // An entry without ZIP64 sizes is listed by its name alone, which matches the first two lines
    // of the expected text.
    listed += line.substr(0, line.find(' ')) + (zip64 == "-" ? "" : " " + zip64) + "\n";
  }
  EXPECT_EQ(listed, expected);
  // These three are compared byte for byte: one below 1 MiB, one above it and the largest, 3158073
  // bytes. For the others the size and the CRC checked by the script have to do.
  for (std::size_t i : {std::size_t(5), std::size_t(7), std::size_t(8)}) {
    EXPECT_EQ(entry_bytes(package(), "audio/" + stems[i].file_name), contents[i]) << sizes[i];
  }
}

// The script notes for each tag which parents it has in the example files and then looks up every
// tag of our package. A tag the examples lack is printed as new, a known tag under a parent it
// doesn't have there as moved. The root element has no parent and isn't compared.
TEST_F(DawprojectPackage, StructureFollowsTheRealPackages) {
  // Every element that the DAWproject files of other programs use sits under a parent it has
  // there too; group tracks inside tracks are the one nesting they don't show.
  constexpr const char* kCompare = R"py(
import glob, os, sys, zipfile, xml.etree.ElementTree as ET
examples = sys.argv[1]
docs = [ET.parse(f).getroot() for f in glob.glob(os.path.join(examples, "*.xml"))]
docs += [ET.fromstring(zipfile.ZipFile(f).read("project.xml"))
         for f in glob.glob(os.path.join(examples, "*.dawproject"))]
parents = {}
def walk(e, into):
    for c in e:
        into.setdefault(c.tag, set()).add(e.tag)
        walk(c, into)
for d in docs:
    walk(d, parents)
ours = {}
walk(ET.fromstring(zipfile.ZipFile(sys.argv[2]).read("project.xml")), ours)
for tag, under in sorted(ours.items()):
    known = parents.get(tag)
    if known is None:
        print("new:", tag)
    else:
        for p in sorted(under - known - ({"Track"} if tag == "Track" else set())):
            print("moved:", tag, "under", p)
)py";
  ASSERT_FALSE(written({stem("Bass", "anna", "b.wav", wav("pluck-pcm16.wav")),
                        stem("Keys", "ben", "k.wav", wav("pluck-pcm24.wav"))})
                   .empty());
  RunResult r =
      python(kCompare, {(kCorpus / "dawproject" / "examples").string(), package().string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The schema allows these; the example files just don't use them.
  EXPECT_EQ(r.out, "new: Mute\nnew: Scenes\nnew: TimeSignature\n");
}

TEST_F(DawprojectPackage, WritingAgainReplacesThePackageWhole) {
  ASSERT_FALSE(written({stem("Bass", "anna", "b.wav", wav("pluck-pcm16.wav")),
                        stem("Keys", "ben", "k.wav", wav("pluck-pcm24.wav"))})
                   .empty());
  // The same entry name with another file behind it: a writer that kept old entries would show the
  // earlier contents or still list Keys.
  std::string project = written({stem("Bass", "anna", "b.wav", wav("pluck-pcm32.wav"))});
  EXPECT_EQ(project.find("Keys"), std::string::npos);
  RunResult r = python("import sys, zipfile\nprint(zipfile.ZipFile(sys.argv[1]).namelist())\n",
                       {package().string()});
  // The exact list of entries shows that nothing was appended to the earlier archive.
  EXPECT_EQ(r.out, "['project.xml', 'metadata.xml', 'audio/b.wav']\n");
  EXPECT_EQ(entry_bytes(package(), "audio/b.wav"), read_file(wav("pluck-pcm32.wav")));
  // The package is the only file in the folder, so a successful write leaves no temporary file
  // behind either.
  EXPECT_EQ(testing::files_below(dir_ / "Received stems"),
            std::vector<std::string>{"Night Drive stems.dawproject"});
}

// The cases fail at different points: on the second stem after a good first one, on reading a
// folder, on the file name itself, and at the last step, when the finished file is to take the
// package's place.
TEST_F(DawprojectPackage, AFailedWriteLeavesTheEarlierPackageAndNoTemporaryFile) {
  fs::path stems_folder = dir_ / "Received stems";
  struct Case {
    std::string what;
    bool earlier_package;
    std::vector<ReceivedStem> stems;
    std::string message;
    // Has a default so that only the last case needs to give it.
    bool rename_fails = false;
  } cases[] = {
      {"a stem file that is gone",
       false,
       {stem("Bass", "anna", "b.wav", wav("pluck-pcm16.wav")),
        stem("Keys", "ben", "k.wav", dir_ / "gone.wav")},
       "No such file or directory (os error 2)"},
      {"a stem file that is a folder",
       true,
       {stem("Keys", "ben", "k.wav", dir_.path())},
       "Is a directory (os error 21)"},
      {"a file name that climbs out of audio/",
       true,
       {stem("Keys", "ben", "../k.wav", wav("pluck-pcm16.wav"))},
       "'../k.wav' isn't a plain file name, so it can't go into the package."},
      {"a rename the system refuses",
       true,
       {stem("Bass", "anna", "b.wav", wav("pluck-pcm16.wav"))},
       platform::os_error_text(EACCES),
       true},
  };
  for (const Case& c : cases) {
    // Each case starts with a new folder, so what one leaves behind can't hide or cause a failure
    // in the next.
    fs::remove_all(stems_folder);
    fs::create_directories(stems_folder);
    if (c.earlier_package) write_file(package(), "the earlier package");
    // The folder is compared as a whole afterwards, which shows a leftover temporary file as well
    // as a change to the earlier package.
    auto before = testing::snapshot(stems_folder);
    // Declared outside the block so that the answer is still there once the replaced rename and
    // sleep are gone.
    Status s;
    {
      platform::ScopedRename refuse([&](const fs::path& from, const fs::path& to) {
        // permission_denied has the value of EACCES, so the sentence expected above is the
        // system's text for that number. The other cases go on to the real rename.
        if (c.rename_fails) return std::make_error_code(std::errc::permission_denied);
        std::error_code ec;
        fs::rename(from, to, ec);
        return ec;
      });
      // A refused rename is tried again a few times; the waits needn't be real.
      platform::ScopedSleep no_wait([](std::chrono::milliseconds) {});
      s = write_dawproject(package(), "Night Drive", 120, 4, 4, 0, c.stems);
    }
    ASSERT_FALSE(s) << c.what;
    EXPECT_EQ(s.error(), c.message) << c.what;
    EXPECT_EQ(testing::snapshot(stems_folder), before) << c.what;
  }
}

// The system's own text comes back unchanged, and the missing folder isn't created along the way.
TEST_F(DawprojectPackage, AMissingFolderIsTheSystemsText) {
  Status s = write_dawproject(dir_ / "nowhere" / "Song stems.dawproject", "Song", 120, 4, 4, 0,
                              {stem("Bass", "anna", "b.wav", wav("pluck-pcm16.wav"))});
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
}

// The CRC-32 of zlib, one bit at a time, to check the program's against.
std::uint32_t crc32_by_bits(std::uint32_t crc, const std::string& bytes) {
  // zlib hands out its checksum inverted. Inverting it back here and again at the end lets a
  // result be passed in to carry on with more bytes, and makes 0 the right start for a new
  // checksum.
  crc = ~crc;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    // 0u - (crc & 1) is all ones when the lowest bit is set and zero when it isn't, so the
    // polynomial is mixed in only when a 1 is shifted out. It is in its bit-reversed form because
    // the bits leave from the low end.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// Every archive's checksums come from this function, so it must be zlib's to the bit: known
// values, zlib's answer for no buffer, and running checksums over pieces of every length up to
// well past the sizes a vectorised loop handles apart.
TEST(ZipChecksum, GivesZlibsCrc32) {
  auto bytes = [](const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
  };
  const std::string check = "123456789";
  // The well-known check value of CRC-32 for these nine digits. It tests the function without
  // relying on the bitwise one above.
  EXPECT_EQ(crc32(0, bytes(check), 9), 0xCBF43926u);
  EXPECT_EQ(crc32(0, bytes(check), 0), 0u);
  EXPECT_EQ(crc32(0x12345678, nullptr, 0), 0u);
  // For a null buffer zlib answers 0, the value to start from, whatever checksum and length are
  // passed. The function has to see the null before it reads any of the nine bytes.
  EXPECT_EQ(crc32(0x12345678, nullptr, 9), 0u);

  std::string data(70000, '\0');
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (char& c : data) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    c = char(x);
  }
  // The lengths lie on and beside 16 and 64, and 65537 is just past 64 KiB, so both whole blocks
  // and short rests are covered.
  for (std::size_t length : {1u, 3u, 15u, 16u, 17u, 63u, 64u, 255u, 4096u, 65537u, 70000u}) {
    std::string piece = data.substr(0, length);
    EXPECT_EQ(crc32(0, bytes(piece), unsigned(length)), crc32_by_bits(0, piece)) << length;
    // A running checksum carried over from an earlier piece, as libzip computes one per read.
    std::uint32_t head = crc32_by_bits(0, "head");
    // Starting from the checksum of "head" must give the checksum of "head" and the piece
    // together, so the value passed in has to be used at every length.
    EXPECT_EQ(crc32(head, bytes(piece), unsigned(length)), crc32_by_bits(head, piece)) << length;
  }
}

}  // namespace
}  // namespace dovrel::stems
