// The cleaning rules of listen records from other computers, and how notes become threads.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "backend/record_access.h"
#include "listen/listen.h"
#include "support/temp_dir.h"

namespace dovrel::listen {
namespace {

// Has the form of a valid hash: 64 lowercase hex digits. The same length in uppercase is refused
// in the cleaning test.
const std::string kHash(64, 'a');

// The limit lies between 255 and 256 bytes. Separators, colons, control characters (C2 85 is
// U+0085 in UTF-8) and invalid UTF-8 (the byte FF) are refused, while ".." passes because it has
// none of these. The U+0085 literal is split so that the "b" after it isn't read as another hex
// digit of the escape.
TEST(ListenRules, FileNames) {
  struct Case {
    std::string name;
    bool usable;
  } cases[] = {
      {"", false},
      {std::string(256, 'x'), false},
      {std::string(255, 'x'), true},
      {"a:b.wav", false},
      {"a/b.wav", false},
      {"a\\b.wav", false},
      {"a\tb.wav", false},
      {"a\xC2\x85"
       "b.wav",
       false},
      {"..", true},
      {"Take 3.WAV", true},
      {"bad\xFF.wav", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_usable_file_name(c.name), c.usable) << c.name;
}

// One bad entry must not cost the rest of its record, so each rejected entry has a single fault
// and sits beside a good one.
TEST(ListenRules, CleaningDropsOnlyTheBadEntries) {
  ListenRecord r{"m", "u", "", {}, {}, {}};
  // Only the first entry stays. The others fail on the capital in "Main", an uppercase hash, a
  // space in the save id and a slash in the file name.
  r.audio = {{"s1", "a.wav", "main", kHash, 1, "t"},
             {"s1", "a.wav", "Main", kHash, 1, "t"},
             {"s1", "a.wav", "stem", std::string(64, 'A'), 1, "t"},
             {"s 1", "a.wav", "stem", kHash, 1, "t"},
             {"s1", "../x", "stem", kHash, 1, "t"}};
  double nan = std::numeric_limits<double>::quiet_NaN();
  // Negative zero passes because it does not compare below zero, while -1 and NaN are dropped. An
  // uppercase hash or a malformed reply id drops the whole note rather than just that field, so
  // "n1" and "n6" remain.
  r.notes = {{"n1", "s1", -0.0, std::nullopt, "x", std::nullopt, "t"},
             {"n2", "s1", -1, std::nullopt, "x", std::nullopt, "t"},
             {"n3", "s1", nan, std::nullopt, "x", std::nullopt, "t"},
             {"n4", "s1", 1, std::string(64, 'F'), "x", std::nullopt, "t"},
             {"n5", "s1", 1, kHash, "x", "bad id", "t"},
             {"n6", "s1", 1, kHash, "x", "n1", "t"}};
  // The second mark goes because its note id, at 201 characters, is too long.
  r.done = {{"n1", true, std::nullopt, "t"}, {std::string(201, 'n'), true, std::nullopt, "t"}};
  auto cleaned = clean_listen_records({r});
  ASSERT_EQ(cleaned.size(), 1u);
  ASSERT_EQ(cleaned[0].audio.size(), 1u);
  ASSERT_EQ(cleaned[0].notes.size(), 2u);
  EXPECT_EQ(cleaned[0].notes[0].id, "n1");
  EXPECT_EQ(cleaned[0].notes[1].id, "n6");
  EXPECT_EQ(cleaned[0].done.size(), 1u);
}

// Threads from two people's records in one shared folder.
TEST(ListenRules, ThreadsAndLatestMarks) {
  dovrel::testing::TempDir dir{"listen-threads"};
  backend::FolderBackend place(dir.path(), "Demo");
  records::Settings me;
  me.machine = "Studio";
  me.user = "ana";
  me.install = "install-a";
  ListenRecord mine{"Studio", "ana", "install-a", {}, {}, {}};
  ListenRecord theirs{"Laptop", "ben", "install-b", {}, {}, {}};
  auto note = [](std::string id, std::string time, std::optional<std::string> reply = {}) {
    return records::Note{id, "s1", 1, std::nullopt, "x", reply, time};
  };
  // The opener is dated after its reply (a clock running behind) and still collects it; a reply
  // to a reply shows nowhere.
  mine.notes = {note("open", "2025-01-01T00:00:02.000Z"), note("old", "2025-01-01T00:00:00.000Z")};
  // "rere" answers "re", which is itself a reply and opens no thread, so it has nowhere to appear.
  theirs.notes = {note("re", "2025-01-01T00:00:01.000Z", "open"),
                  note("rere", "2025-01-01T00:00:03.000Z", "re")};
  // Ben's later mark decides over Ana's earlier one, whichever record is read first.
  mine.done = {{"open", false, std::nullopt, "2025-01-01T00:00:05.000Z"}};
  theirs.done = {{"open", true, std::string("s2"), "2025-01-01T00:00:06.000Z"}};
  ASSERT_TRUE(backend::put_record(place, "listen", "install-a", mine));
  ASSERT_TRUE(backend::put_record(place, "listen", "install-b", theirs));

  auto threads = load_notes(place, me);
  // Four notes make two threads. They are ordered by the opener's time, not by the order in the
  // record, where "open" comes first.
  ASSERT_EQ(threads.size(), 2u);
  EXPECT_EQ(threads[0].id, "old");
  EXPECT_EQ(threads[1].id, "open");
  EXPECT_TRUE(threads[1].mine);
  EXPECT_TRUE(threads[1].done);
  EXPECT_EQ(threads[1].done_by, "ben");
  EXPECT_EQ(threads[1].done_in, "s2");
  ASSERT_EQ(threads[1].replies.size(), 1u);
  EXPECT_EQ(threads[1].replies[0].id, "re");
  EXPECT_FALSE(threads[1].replies[0].mine);

  auto counts = summarize_listening(place, me);
  // Four notes lie on "s1", yet the second number is 1. Indexing adds a missing key as {0, 0}, so
  // a lost entry would fail this comparison instead of throwing.
  EXPECT_EQ(counts["s1"], (std::pair<std::uint64_t, std::uint64_t>{0, 1}));
}

}  // namespace
}  // namespace dovrel::listen
