// Two computers listening to one save through the real command line: attaching a bounce, timed
// notes and replies, done marks, the waveform's length, and two notes written at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "records/json.h"
#include "support/files.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"
#include "support/two_computers.h"

namespace dovrel::cli {
namespace {

namespace fs = std::filesystem;
using records::JsonValue;

// Each step runs a command as 'a' or 'b' and checks what it prints, so what one computer sees of
// the other's work comes out of the commands and not out of the test's own variables. The id of
// the first save ties the steps together: files and notes are put on it, and `listen` reads them
// back. 'a' has to add the project before first_save can find a row. Hashes and note ids printed
// by one step are the arguments of later ones.
class CliListen : public dovrel::testing::TwoComputers {
 protected:
  CliListen() : TwoComputers("cli-listen") {}

  // Expects exit code 1 exactly, not just any failure, and hands back the error text alone so that
  // callers can compare the whole sentence. The words must not be empty, since words[0] labels a
  // failed check.
  std::string refusal(char who, std::vector<std::string> words) {
    auto r = on(who, words);
    EXPECT_EQ(r.exit_code, 1) << words[0];
    return r.err;
  }
  std::string first_save() {
    JsonValue view = ok('a', {"view", "Demo"});
    const auto& rows = view.find("timeline")->as_array();
    EXPECT_FALSE(rows.empty());
    // EXPECT_FALSE records a failure but lets the function go on, so the empty case is tested
    // again here before front() is called.
    return rows.empty() ? "" : rows.front().find("id")->as_string();
  }
};

TEST_F(CliListen, TwoComputersAttachNoteReplyAndMarkDone) {
  ok('a', {"add", "Demo", (root_ / "project").string()});
  ok('b', {"import", "Demo", (root_ / "b-projects").string()});
  const std::string save = first_save();
  const std::string wav = dovrel::testing::corpus_file("wav/bitwig-white-glasses.wav").string();

  JsonValue added = ok('a', {"attach", "Demo", save, "main", wav});
  ASSERT_EQ(added.as_array().size(), 1u);
  const std::string hash = added.as_array()[0].find("hash")->as_string();
  // The same file again is attached already.
  EXPECT_TRUE(ok('a', {"attach", "Demo", save, "main", wav}).as_array().empty());
  // The role is matched with its case: "main" was accepted above, "Main" is not.
  EXPECT_EQ(refusal('a', {"attach", "Demo", save, "Main", wav}),
            "error: Attach as main or stem, not Main.\n");
  EXPECT_EQ(refusal('a', {"attach", "Demo", "nosuch", "main", wav}),
            "error: There's no save nosuch in this project.\n");
  EXPECT_EQ(refusal('a', {"attach", "Demo", save, "stem", (root_ / "project/Song.als").string()}),
            "error: Song.als isn't an audio file Dovrel can play (wav, aif, aiff, flac, mp3, "
            "m4a).\n");

  // The later moment is written first, 12.5 before 3, so the order checked in `listen` below can't
  // simply be the order of writing. The spaces around the text must be gone in what is printed.
  JsonValue late = ok('a', {"note", "Demo", save, "12.5", "  kick too loud  "});
  EXPECT_EQ(late.find("text")->as_string(), "kick too loud");
  JsonValue early = ok('a', {"note", "Demo", save, "3", "nice intro"});
  EXPECT_EQ(refusal('a', {"note", "Demo", save, "-1", "x"}),
            "error: That's not a moment in the song.\n");
  EXPECT_EQ(refusal('a', {"note", "Demo", save}), "error: missing argument\n");
  EXPECT_EQ(refusal('b', {"note", "Demo", save, "1", "hi", "--reply", "nosuch"}),
            "error: The note you're replying to isn't there (yet).\n");

  const std::string late_id = late.find("id")->as_string();
  // The reply is written by the other person and names its note by id, which is how it ends up
  // inside that note below.
  ok('b', {"note", "Demo", save, "12.5", "agreed", "--reply", late_id});
  EXPECT_TRUE(ok('b', {"done", "Demo", late_id, save}).is_null());
  // The same hash that Ana takes off at the end is refused to Ben here, so the refusal depends on
  // who asks.
  EXPECT_EQ(refusal('b', {"detach", "Demo", save, hash}),
            "error: Only the person who attached a file can take it off.\n");

  JsonValue view = ok('b', {"listen", "Demo", save});
  const auto& audio = view.find("audio")->as_array();
  ASSERT_EQ(audio.size(), 1u);
  EXPECT_EQ(audio[0].find("user")->as_string(), "ana");
  // "mine" is answered for the person asking: Ben gets false for the file Ana attached.
  EXPECT_FALSE(audio[0].find("mine")->as_bool());
  EXPECT_TRUE(audio[0].find("ready")->as_bool());
  const auto& notes = view.find("notes")->as_array();
  // Three notes were written, but the reply sits under the note it answers, which leaves two rows.
  // ASSERT stops the test before an index past the end is read.
  ASSERT_EQ(notes.size(), 2u);  // ordered by moment
  EXPECT_EQ(notes[0].find("id")->as_string(), early.find("id")->as_string());
  EXPECT_EQ(notes[1].find("id")->as_string(), late_id);
  EXPECT_TRUE(notes[1].find("done")->as_bool());
  EXPECT_EQ(notes[1].find("done_by")->as_string(), "ben");
  ASSERT_EQ(notes[1].find("replies")->as_array().size(), 1u);
  EXPECT_EQ(notes[1].find("replies")->as_array()[0].find("user")->as_string(), "ben");

  // Reopened by Ana, the note is open again for both.
  ok('a', {"undone", "Demo", late_id});
  EXPECT_FALSE(
      ok('b', {"listen", "Demo", save}).find("notes")->as_array()[1].find("done")->as_bool());

  // Ben's computer fetches and measures the file; the second time comes from its cache.
  for (int round = 0; round < 2; ++round) {
    // `peaks` prints the length as a bare number, so the result is read as a number and not
    // searched for a field.
    JsonValue seconds = ok('b', {"peaks", "Demo", hash});
    EXPECT_GT(seconds.as_number(), 0.0);
  }
  // The cache file is named after the hash and lies in Ben's own config folder.
  EXPECT_TRUE(fs::exists(root_ / "b-config/audio" / (hash + ".peaks.json")));
  EXPECT_EQ(refusal('b', {"peaks", "Demo", "ABC"}), "error: not a file Dovrel stores\n");

  EXPECT_TRUE(ok('a', {"detach", "Demo", save, hash}).is_null());
  EXPECT_TRUE(ok('b', {"listen", "Demo", save}).find("audio")->as_array().empty());
}

TEST_F(CliListen, TwoNotesWrittenAtOnceAreBothKept) {
  ok('a', {"add", "Demo", (root_ / "project").string()});
  const std::string save = first_save();
  std::vector<std::future<int>> writers;
  for (int i = 0; i < 6; ++i) {
    // std::launch::async gives each writer a thread of its own; a deferred call would wait for
    // get() and the notes would be written one after another. `i` is copied because the loop
    // changes it while the threads run.
    writers.push_back(std::async(std::launch::async, [&, i] {
      return on('a', {"note", "Demo", save, std::to_string(i), "note " + std::to_string(i)})
          .exit_code;
    }));
  }
  // get() waits for each writer, so all six have finished before the notes are counted. If one
  // write replaced another's, `listen` would show fewer than six.
  for (auto& w : writers) EXPECT_EQ(w.get(), 0);
  EXPECT_EQ(ok('a', {"listen", "Demo", save}).find("notes")->as_array().size(), 6u);
}

}  // namespace
}  // namespace dovrel::cli
