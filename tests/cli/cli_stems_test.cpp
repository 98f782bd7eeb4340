// Two computers and one song's stems through the real command line: the contract agreed, one
// bounces, the other sees the part states, the instructions and receives the stems into its set.
#include <gtest/gtest.h>

#include <filesystem>

#include "records/json.h"
#include "support/files.h"
#include "support/run_binary.h"
#include "support/two_computers.h"

namespace dovrel::cli {
namespace {

namespace fs = std::filesystem;
using records::JsonValue;

// Plays one song's stems through from contract to received audio, with Ana ('a') and Ben ('b') as
// separate computers that meet only through the shared project. The order matters: the contract
// names the parts, a bounce needs a part to belong to, and receiving needs a bounce. Ana's later
// "touched" mark changes what Ben is told but not which audio he gets. Refused commands are
// checked between the steps, so the later expectations also show that they left nothing behind.
class CliStems : public dovrel::testing::TwoComputers {
 protected:
  CliStems() : TwoComputers("cli-stems") {}

  std::string refusal(char who, std::vector<std::string> words) {
    auto r = on(who, words);
    EXPECT_EQ(r.exit_code, 1) << words[0] << ": " << r.out;
    return r.err;
  }
  // The result points into `rows`, so the rows must outlive it. A nested call such as
  // part(ok(...), "Keys") works only because it is read within the same full expression.
  const JsonValue* part(const JsonValue& rows, const std::string& name) {
    for (const auto& row : rows.as_array())
      if (row.find("name")->as_string() == name) return &row;
    ADD_FAILURE() << name;
    return nullptr;
  }
};

TEST_F(CliStems, ContractBounceStatesAndReceive) {
  ok('a', {"add", "Demo", (root_ / "project").string()});
  // Before anyone agrees a contract the command still succeeds and answers null, while the draft
  // already offers a song name.
  EXPECT_TRUE(ok('a', {"contract", "Demo"}).is_null());
  JsonValue draft = ok('a', {"contract-draft", "Demo"});
  EXPECT_EQ(draft.find("song")->as_string(), "Song");

  // Two bars of 4/4 at 155 BPM at 44.1 kHz, 16 bit: the corpus file's own length.
  const fs::path contract = root_ / "contract.json";
  // to_bar is exclusive: bars 1 and 2 hold 8 beats, and 8 * 60 / 155 is about 3.097 seconds, or
  // roughly 136,568 samples at 44.1 kHz before the one-second tail.
  dovrel::testing::write_file(
      contract,
      R"({"song": "Night Drive", "tempo": 155, "time_signature": "4/4", "sample_rate": 44100,
          "bit_depth": 16, "from_bar": 1, "to_bar": 3, "tail_seconds": 1,
          "parts": [{"name": "Keys", "owner": "ana", "daw": "Live", "tracks": ["1-MIDI"]},
                    {"name": "Guitar", "owner": "ben", "daw": "Reaper"}]})");
  JsonValue version = ok('a', {"contract", "Demo", contract.string()});
  // Handing in the same contract again answers with the same id.
  EXPECT_EQ(ok('a', {"contract", "Demo", contract.string()}).find("id")->as_string(),
            version.find("id")->as_string());
  dovrel::testing::write_file(root_ / "bad.json", "{\"song\": ");
  EXPECT_TRUE(
      refusal('a', {"contract", "Demo", (root_ / "bad.json").string()}).starts_with("error: "));
  ok('b', {"import", "Demo", (root_ / "b-projects").string()});

  const fs::path take = root_ / "keys take.wav";
  fs::copy_file(dovrel::testing::corpus_file("wav/bitwig-white-glasses.wav"), take);
  EXPECT_EQ(refusal('a', {"bounce"}), "error: missing argument\n");
  EXPECT_EQ(refusal('a', {"bounce", "Demo", take.string(), "--part"}), "error: missing argument\n");
  // An unknown part is no refusal: the command succeeds and the row's null "bounce" says that
  // nothing was bounced.
  JsonValue wrong = ok('a', {"bounce", "Demo", take.string(), "--part", "Tuba"});
  EXPECT_TRUE(wrong.as_array()[0].find("bounce")->is_null());
  // With no --part given, both the file name and Ana's ownership point to Keys.
  JsonValue checks = ok('a', {"bounce", "Demo", take.string()});
  ASSERT_EQ(checks.as_array().size(), 1u);
  const std::string bounce = checks.as_array()[0].find("bounce")->as_string();

  // Ben sees Ana's part bounced and watched, and is told how to bounce his own.
  JsonValue parts = ok('b', {"stem-parts", "Demo"});
  EXPECT_EQ(part(parts, "Keys")->find("state")->as_string(), "bounced");
  EXPECT_EQ(part(parts, "Keys")->find("why")->as_string(), "Bounced by ana.");
  EXPECT_EQ(part(parts, "Guitar")->find("state")->as_string(), "needs bounce");
  JsonValue how = ok('b', {"bounce-how", "Demo"});
  ASSERT_EQ(how.as_array().size(), 1u);
  EXPECT_EQ(how.as_array()[0].find("daw")->as_string(), "Reaper");
  JsonValue view = ok('b', {"stems-view", "Demo"});
  EXPECT_EQ(view.find("new_for_me")->as_array().size(), 1u);
  EXPECT_EQ(view.find("versions")->as_uint(), 1u);
  EXPECT_TRUE(ok('b', {"touched", "Demo"}).as_array().empty());

  // Ana marks her part changed; Ben receives the last bounce with that said.
  JsonValue touched = ok('a', {"touched", "Demo", "keys"});
  // The part was typed "keys" and comes back in the contract's spelling.
  EXPECT_EQ(touched.find("parts")->as_array()[0].as_string(), "Keys");
  EXPECT_EQ(part(ok('b', {"stem-parts", "Demo"}), "Keys")->find("why")->as_string(),
            "ana changed it after the bounce.");
  const fs::path set = root_ / "b-projects/project/Song.als";
  ASSERT_TRUE(fs::exists(set));
  // Live marks the root of a project with this folder.
  fs::create_directories(set.parent_path() / "Ableton Project Info");
  JsonValue report = ok('b', {"receive", "Demo", set.string()});
  EXPECT_EQ(report.find("placed")->as_array()[0].as_string(), "Keys (ana)");
  // A part changed since its bounce is listed twice, under "placed" because its audio went in and
  // here with the reason to expect a newer one.
  EXPECT_EQ(report.find("skipped")->as_array()[0].as_string(),
            "Keys: ana changed it after the bounce. The last bounce goes in for now.");
  EXPECT_FALSE(report.find("backup")->is_null());
  // The name is built from the contract's song, not the project's name, and the first 15
  // characters of the bounce id tie the file to that bounce.
  EXPECT_TRUE(fs::exists(set.parent_path() / "Received stems" /
                         ("Night Drive_01_Keys_" + bounce.substr(0, 15) + ".wav")));
  // The set still reads: its next save summarises it with the stem's track.
  JsonValue again = ok('b', {"receive", "Demo", set.string()});
  // Receiving again finds the bounce in place and adds nothing.
  EXPECT_TRUE(again.find("placed")->as_array().empty());

  JsonValue after = ok('a', {"stem-parts", "Demo"});
  // Ben received twice but counts once, and Ana sees it from her computer.
  EXPECT_EQ(part(after, "Keys")->find("received_by")->as_array().size(), 1u);
  // x.txt was never created, yet the refusal is about the kind of file and names it without its
  // folder.
  EXPECT_EQ(refusal('b', {"receive", "Demo", (root_ / "x.txt").string()}),
            "error: 'x.txt' isn't a set Dovrel can put stems into.\n");
}

}  // namespace
}  // namespace dovrel::cli
