/*
 * Drives the project journal through real folders in a temporary directory: a test changes the
 * project folder, calls update() and checks both the entry it returns and the journal then read
 * back from disk. The fixture's settings, clock and config variable are shared by these steps, so
 * a changed base or time takes effect at the next update(). Moving the base makes an update record
 * the folder without an entry, which several tests use to compare the written bytes with a whole
 * re-serialisation. The later tests need no project folder: they feed journal text straight to the
 * quick and the whole readers and check that the two agree.
 */
#include "store/journal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "platform/platform.h"
#include "store/store.h"
#include "support/files.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace dovrel::store {
namespace {

using dovrel::testing::read_file;
using dovrel::testing::ScopedEnv;
using dovrel::testing::TempDir;
using dovrel::testing::write_file;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
namespace fs = std::filesystem;
using std::chrono::seconds;

// Real Live sets are needed because a file that merely ends in .als is not recorded among the
// sets, as Broken.als shows further down.
const fs::path kSet = dovrel::testing::corpus_file("als/dawtool/example-120.als");
const fs::path kOtherSet = dovrel::testing::corpus_file("als/dawtool/example-140.als");

// Members are initialised in the order they are declared, and that order matters: the project
// path, the config variable and the settings are all built from dir_, and the clock reads now_.
// Reordering them would use a member before it exists. Destruction runs the other way, so the
// clock and the variable go before the directory they were set up around.
class JournalTest : public ::testing::Test {
 protected:
  TempDir dir_;
  // Only the path is made here, not the folder. The test of missing folders depends on that, and
  // the others create it with their first file.
  fs::path project_ = dir_ / "Song Project";
  // Puts the journals under dir_, so tests can inspect or delete them as "config" inside the
  // temporary directory.
  ScopedEnv env_{{{"DOVREL_CONFIG_DIR", (dir_ / "config").string()}}};
  // This is 2024-01-31 15:45:02 UTC, the same second that the save ids in these tests begin with.
  std::chrono::system_clock::time_point now_{seconds(1706715902)};
  // The lambda reads now_ at each call, so a test moves time on by adding to now_, with no new
  // clock to install.
  platform::ScopedClock clock_{[this] { return now_; }};
  // The project has a path and a branch but no base, so until a test sets one, an update has no
  // save to compare the folder with.
  records::Settings settings_ = [this] {
    records::Settings s;
    s.machine = "Studio";
    s.install = "0123456789abcdef0123456789abcdef";
    s.store_root = dir_ / "Store";
    s.projects["Song"].path = project_;
    s.projects["Song"].branch = "main";
    return s;
  }();

  // A failed update and an update with nothing to report both come back as nullopt, but the
  // failure has already marked the test as failed. That is why EXPECT_FALSE(update().has_value())
  // cannot pass on an error. A test that expects an error must call update_journal itself.
  std::optional<records::Entry> update() {
    auto entry = update_journal(settings_, "Song");
    EXPECT_TRUE(entry.ok()) << entry.error();
    return entry.ok() ? *entry : std::nullopt;
  }
  // copy_file does not create missing folders, so the project folder is made first. Overwriting is
  // allowed so that a test can give an existing set new content under the same name.
  void put_set(const fs::path& from, const std::string& as) {
    fs::create_directories(project_);
    fs::copy_file(from, project_ / as, fs::copy_options::overwrite_existing);
  }
};

TEST_F(JournalTest, AFirstLookAtANeverSavedProjectListsItsFilesButNoNewSets) {
  put_set(kSet, "Song.als");
  write_file(project_ / "Samples" / "Kick.wav", "kick");
  auto entry = update();
  ASSERT_TRUE(entry.has_value());
  // The set is left out of the entry but not out of the journal: journal.sets holds it below, so
  // that a later look can tell a new set from one already there.
  EXPECT_THAT(entry->lines, IsEmpty());
  EXPECT_THAT(entry->files, ElementsAre("+ Samples/Kick.wav"));
  records::Journal journal = read_journal(settings_, "Song");
  EXPECT_THAT(journal.sets, ::testing::SizeIs(1));
  EXPECT_EQ(journal.entries.size(), 1u);

  // Nothing changed: no entry and the file isn't touched.
  fs::path path = journal_path(settings_, "Song");
  std::string bytes = read_file(path);
  // The time is compared as well as the bytes, since a rewrite with identical content would pass
  // the byte comparison alone.
  auto modified = fs::last_write_time(path);
  EXPECT_FALSE(update().has_value());
  EXPECT_EQ(read_file(path), bytes);
  EXPECT_EQ(fs::last_write_time(path), modified);
}

TEST_F(JournalTest, FilesThatCameOrWentAndSetsThatWereAddedOrDeleted) {
  put_set(kSet, "Song.als");
  write_file(project_ / "old.wav", "old");
  (void)update();
  fs::remove(project_ / "old.wav");
  write_file(project_ / "new.wav", "new");
  put_set(kOtherSet, "Other.als");
  auto entry = update();
  ASSERT_TRUE(entry.has_value());
  EXPECT_THAT(entry->lines, ElementsAre("new set Other.als"));
  // ElementsAre checks the order too. The sign for a file that went is U+2212, the minus sign, not
  // the ASCII hyphen, so text that matches these lines must use the same character.
  EXPECT_THAT(entry->files, ElementsAre("+ new.wav", "\u2212 old.wav"));

  // The same name with other content is no entry.
  write_file(project_ / "new.wav", "another take");
  EXPECT_FALSE(update().has_value());

  fs::remove(project_ / "Other.als");
  entry = update();
  ASSERT_TRUE(entry.has_value());
  EXPECT_THAT(entry->lines, ElementsAre("set Other.als deleted"));
  // Three entries from four updates: the first look, the mixed change and the deletion. The new
  // take of new.wav added none.
  EXPECT_EQ(journal_entries_since(settings_, "Song", 30).size(), 3u);
}

TEST_F(JournalTest, ANewBaseRecordsTheFolderWithoutAnEntry) {
  put_set(kSet, "Song.als");
  write_file(project_ / "a.wav", "a");
  ASSERT_TRUE(update().has_value());
  // No save with this id is stored. It is enough that the base differs from the one the journal
  // recorded, which was none.
  settings_.projects["Song"].base = "20240131T154502123-Studio-00000000";
  write_file(project_ / "b.wav", "b");
  EXPECT_FALSE(update().has_value());
  records::Journal journal = read_journal(settings_, "Song");
  EXPECT_EQ(journal.base, settings_.projects["Song"].base);
  // The two files are a.wav and b.wav; Song.als is kept in journal.sets. b.wav is therefore
  // recorded although no entry mentions it, and a later look will not report it as new.
  EXPECT_THAT(journal.files, ::testing::SizeIs(2));
  EXPECT_EQ(journal.entries.size(), 1u);
}

// After the base moved, the folder's state is written from the listing; the file holds exactly
// what the journal read whole writes, with the folder's files and readable sets and the entries
// kept, whatever the names hold and wherever the base moved.
TEST_F(JournalTest, ARebaseWritesTheJournalAsTheWholeJournalIsWritten) {
  // Each base differs from the one before it, and the first from the journal's initial lack of
  // one, so each round is a rebase. Were two neighbours equal, the round would be an ordinary look
  // and a changed folder could produce an entry. The middle value covers a move back to no base.
  const std::vector<std::optional<std::string>> bases = {
      "20240131T154502123-Studio-00000001", std::nullopt, "20240131T154502123-Studio-00000002"};
  put_set(kSet, "Song.als");
  // A file with a set's name that cannot be read as one. It must end up in neither journal.sets
  // nor journal.files, which is why the expected files below skip it.
  write_file(project_ / "Broken.als", "not a set");
  // The quotes have to be escaped in the JSON and the next name is not ASCII, so a writer that
  // copies names from the listing unescaped would fail the byte comparison.
  write_file(project_ / "Samples" / "say \"hi\".wav", "q");
  write_file(project_ / "Samples" / "\u00fcber \u266a.wav", "u");
  ASSERT_TRUE(update().has_value());
  write_file(project_ / "b.wav", "b");
  ASSERT_TRUE(update().has_value());
  const fs::path path = journal_path(settings_, "Song");
  for (const auto& base : bases) {
    const std::vector<records::Entry> entries = read_journal(settings_, "Song").entries;
    settings_.projects["Song"].base = base;
    // The content follows the base, so c.wav has another hash in each round and a hash carried
    // over from the previous journal would be noticed.
    write_file(project_ / "c.wav", base.value_or("none"));
    EXPECT_FALSE(update().has_value());
    const std::string bytes = read_file(path);
    records::Journal journal = read_journal(settings_, "Song");
    // Comparing the parsed journals alone would miss differences in spacing, key order or
    // escaping. Serialising what was read and comparing it with the file's bytes catches them.
    EXPECT_EQ(*records::to_compact_json(journal), bytes);
    EXPECT_EQ(journal.base, base);
    EXPECT_EQ(journal.entries, entries);
    std::map<std::string, std::string> files;
    const std::vector<records::FileEntry> scanned = *scan_project(project_);
    for (const auto& file : scanned) {
      if (file.path != "Song.als" && file.path != "Broken.als") files[file.path] = file.hash;
    }
    EXPECT_EQ(journal.files, files);
    ASSERT_EQ(journal.sets.size(), 1u);
    EXPECT_EQ(journal.sets.begin()->first, "Song.als");
  }
}

// After the base moved, a Live set whose content the journal recorded keeps the recorded summary,
// as a look that finds it unchanged does: its bytes are not read again. Here they could not be:
// the set was overwritten with other bytes of the same size and time, which the scan takes for
// the content it hashed before. A set with new content is read.
TEST_F(JournalTest, ARebaseKeepsTheSummaryOfASetWhoseContentItRecorded) {
  put_set(kSet, "Song.als");
  put_set(kOtherSet, "Other.als");
  (void)update();
  const records::Journal before = read_journal(settings_, "Song");
  ASSERT_EQ(before.sets.size(), 2u);
  const fs::path set = project_ / "Song.als";
  const auto written = fs::last_write_time(set);
  // If the update did read these bytes, they would not parse as a set and Song.als would drop out
  // of journal.sets, so the size check below would fail as well as the summary check.
  write_file(set, std::string(fs::file_size(set), 'x'));
  fs::last_write_time(set, written);
  // The opposite case: Other.als gets new content, so its old summary must not be kept. As the
  // content is that of the original Song.als, the summary expected for it is the one recorded for
  // Song.als before.
  put_set(kSet, "Other.als");
  const std::string other_hash = platform::hash_file(project_ / "Other.als")->hash;
  settings_.projects["Song"].base = "20240131T154502123-Studio-00000004";
  EXPECT_FALSE(update().has_value());
  records::Journal journal = read_journal(settings_, "Song");
  EXPECT_EQ(journal.base, settings_.projects["Song"].base);
  ASSERT_EQ(journal.sets.size(), 2u);
  EXPECT_EQ(journal.sets.at("Song.als"), before.sets.at("Song.als"));
  EXPECT_EQ(journal.sets.at("Other.als").first, other_hash);
  EXPECT_EQ(journal.sets.at("Other.als").second, before.sets.at("Song.als").second);
}

// Sets may lie anywhere among the other files of the listing: first, between them, last, or
// with nothing else.
TEST_F(JournalTest, ARebaseTellsSetsAnywhereInTheListing) {
  const std::vector<std::vector<std::string>> folders = {
      {"a.als", "b.wav", "c.wav"},
      {"a.wav", "m.als", "n.als", "z.wav"},
      {"a.wav", "b.wav", "z.als"},
      {"only.als"},
  };
  for (const auto& names : folders) {
    SCOPED_TRACE(names.front() + " .. " + names.back());
    // Each folder starts from nothing: without removing the journal and resetting the base, the
    // previous round's state would be compared with the new files, and setting the base further
    // down would be no move.
    fs::remove_all(dir_ / "config");
    fs::remove_all(project_);
    settings_.projects["Song"].base.reset();
    for (const std::string& name : names) {
      if (name.ends_with(".als")) {
        put_set(kSet, name);
      } else {
        write_file(project_ / name, name);
      }
    }
    (void)update();
    settings_.projects["Song"].base = "20240131T154502123-Studio-00000003";
    EXPECT_FALSE(update().has_value());
    records::Journal journal = read_journal(settings_, "Song");
    EXPECT_EQ(*records::to_compact_json(journal), read_file(journal_path(settings_, "Song")));
    // Sets are gathered before other files, each group in the order the journal iterates it. The
    // names in each case are already sorted, so filtering them twice gives the expected list:
    // a.wav, m.als, n.als, z.wav becomes m.als, n.als, a.wav, z.wav.
    std::vector<std::string> recorded;
    for (const auto& [path, set] : journal.sets) recorded.push_back(path);
    for (const auto& [path, hash] : journal.files) recorded.push_back(path);
    std::vector<std::string> sets_then_files;
    for (const std::string& name : names) {
      if (name.ends_with(".als")) sets_then_files.push_back(name);
    }
    for (const std::string& name : names) {
      if (!name.ends_with(".als")) sets_then_files.push_back(name);
    }
    EXPECT_EQ(recorded, sets_then_files);
    // The rebased journal is the folder as recorded: another look changes nothing.
    EXPECT_FALSE(update().has_value());
    EXPECT_EQ(*records::to_compact_json(read_journal(settings_, "Song")),
              *records::to_compact_json(journal));
  }
}

// Whether the file still holds the bytes a writer read, compared piece by piece.
TEST_F(JournalTest, HoldsTellsTheSameBytesFromAnyOther) {
  const fs::path path = journal_path(settings_, "Song");
  // 204800 bytes, large enough to need several pieces. The late copy differs at index 204799 and
  // the early one at 71680, so a comparison that checks just the first piece, or just the last,
  // gets one of them wrong.
  const std::string large(200 * 1024, 'j');
  std::string late = large;
  late.back() = 'k';
  std::string early = large;
  early[70 * 1024] = 'k';
  struct Case {
    std::string name;
    std::optional<std::string> file;  // none: no file there
    std::string bytes;
    bool holds;
  };
  // The shorter file is a prefix of the bytes, and the longer one begins with all of them, so
  // matching the common part is not enough. An absent file is not the same as an empty one: with
  // empty bytes the first gives false and the second true.
  const std::vector<Case> cases = {
      {"the same", "{\"a\":1}", "{\"a\":1}", true},
      {"the same, in several pieces", large, large, true},
      {"one byte apart in the last piece", late, large, false},
      {"one byte apart in a middle piece", early, large, false},
      {"shorter", large.substr(0, large.size() - 1), large, false},
      {"longer", large + "j", large, false},
      {"both empty", "", "", true},
      {"no file", std::nullopt, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(path);
    if (c.file) write_file(path, *c.file);
    EXPECT_EQ(journal_holds(settings_, "Song", c.bytes), c.holds);
  }
  fs::remove_all(path);
  // A folder in the journal's place does not hold even the empty bytes.
  fs::create_directories(path);
  EXPECT_FALSE(journal_holds(settings_, "Song", ""));
}

TEST_F(JournalTest, AFirstLookComparesTheFolderWithItsBaseSave) {
  write_file(project_ / "a.wav", "a");
  records::Save base;
  base.id = "20240131T154502123-Studio-00000000";
  base.branch = "main";
  // The scan must come before b.wav is written, so that the save knows a.wav alone. The first look
  // then reports just b.wav, whereas without a base it would list both.
  base.files = *store::scan_project(project_);
  auto backend = backend::open_backend(settings_, "Song");
  ASSERT_TRUE(store::put_save(*backend, base.id, base).ok());
  settings_.projects["Song"].base = base.id;
  write_file(project_ / "b.wav", "b");
  auto entry = update();
  ASSERT_TRUE(entry.has_value());
  EXPECT_THAT(entry->files, ElementsAre("+ b.wav"));
}

TEST_F(JournalTest, EntriesOlderThanSixtyDaysFallAwayAtTheNextWrite) {
  write_file(project_ / "a.wav", "a");
  ASSERT_TRUE(update().has_value());
  // One day past the limit of sixty. The old entry stays in the file until something is written,
  // but reading the last thirty days already leaves it out.
  now_ += seconds(61 * 86400);
  EXPECT_FALSE(update().has_value());  // nothing changed: nothing written, nothing dropped
  EXPECT_EQ(read_journal(settings_, "Song").entries.size(), 1u);
  EXPECT_THAT(journal_entries_since(settings_, "Song", 30), IsEmpty());
  write_file(project_ / "b.wav", "b");
  ASSERT_TRUE(update().has_value());
  records::Journal journal = read_journal(settings_, "Song");
  ASSERT_EQ(journal.entries.size(), 1u);
  EXPECT_THAT(journal.entries[0].files, ElementsAre("+ b.wav"));
}

TEST_F(JournalTest, MissingProjectsFoldersAndJournals) {
  EXPECT_EQ(update_journal(settings_, "Other").error(),
            "'Other' isn't set up on this computer yet");
  EXPECT_FALSE(update().has_value());  // the folder isn't there: nothing happens
  // An update for a folder that is absent must not leave even an empty journal folder behind.
  EXPECT_FALSE(fs::exists(dir_ / "config" / "journal"));
  EXPECT_THAT(journal_entries_since(settings_, "Song", 30), IsEmpty());
  write_file(journal_path(settings_, "Song"), "{damaged");
  // Damaged text reads as an empty journal, not as an error.
  EXPECT_EQ(read_journal(settings_, "Song"), records::Journal{});
}

// A journal whose entries don't read is no journal, even when what it recorded matches the
// folder: the look at the folder starts it over. Entries that do read are kept untouched.
TEST_F(JournalTest, EntriesThatDontReadStartTheJournalOver) {
  struct Case {
    std::string entries;
    bool read;
  };
  // In order: a number for lines, no time, a number among the files, an escape JSON does not have,
  // a byte that is not UTF-8, and an object in place of the list. The fifth case is an ordinary
  // literal because a raw one would hold the four characters of the escape, not the byte. The last
  // case has an unknown member, which is no reason to reject the entry.
  const std::vector<Case> cases = {
      {R"([{"time":"t","lines":5}])", false},
      {R"([{"lines":[]}])", false},
      {R"([{"time":"t","lines":[],"files":[1]}])", false},
      {R"([{"time":"t","lines":["\x"]}])", false},
      {"[{\"time\":\"\xff\",\"lines\":[]}]", false},
      {R"({})", false},
      {R"([{"time":"t","lines":[],"later":{"a":[1]}}])", true},
  };
  write_file(project_ / "a.wav", "a");
  ASSERT_TRUE(update().has_value());
  const fs::path path = journal_path(settings_, "Song");
  const std::string written = read_file(path);
  const std::size_t at = written.find("\"entries\":");
  ASSERT_NE(at, std::string::npos);
  for (const Case& c : cases) {
    // Everything before the entries is kept as the update wrote it, so the recorded state still
    // matches the folder and only the entries can decide the result. Building from the first
    // written text also keeps a journal started over in one round out of the next.
    const std::string bytes = written.substr(0, at) + "\"entries\":" + c.entries + "}";
    write_file(path, bytes);
    auto entry = update();
    if (c.read) {
      EXPECT_FALSE(entry.has_value()) << c.entries;
      EXPECT_EQ(read_file(path), bytes) << c.entries;
    } else {
      ASSERT_TRUE(entry.has_value()) << c.entries;
      EXPECT_THAT(entry->files, ElementsAre("+ a.wav")) << c.entries;
      EXPECT_EQ(read_journal(settings_, "Song").entries.size(), 1u) << c.entries;
    }
  }
}

TEST_F(JournalTest, EntriesReadAfterTheStateAreTheWholeReadersEntries) {
  put_set(kSet, "Song.als");
  write_file(project_ / "a.wav", "a");
  update();
  const fs::path path = journal_path(settings_, "Song");
  const std::string written = read_file(path);
  const std::string entries =
      R"([{"time":"t","lines":["a"]},{"time":"u","lines":[],"files":["+ b"]}])";
  // The cases vary what a reader might take for granted: the order of members, a missing base or
  // files, unknown members, a list in place of the object, repeated keys and values of the wrong
  // type. No outcome is written down for each one; the whole reader sets it.
  const std::vector<std::string> cases = {
      written,
      written.substr(0, written.rfind("\"entries\":")) + "\"entries\":" + entries + "}",
      R"({"base":null,"sets":{},"files":{"a.wav":"h"},"entries":)" + entries + "}",
      R"({"entries":)" + entries + R"(,"files":{},"later":[1,{"x":null}],"sets":{}})",
      R"({"sets":{},"files":{},"entries":)" + entries + "}",
      R"(["b",{},{"a.wav":"h"},)" + entries + "]",
      R"({"base":"b","sets":{},"entries":)" + entries + "}",
      R"({"base":"b","sets":{},"files":{"a":1},"entries":)" + entries + "}",
      R"({"base":"b","sets":{},"files":{},"files":{},"entries":[]})",
      R"({"base":"b","sets":{"x":1},"files":{},"entries":)" + entries + "}",
      R"({"base":"b","sets":{},"files":{"a":"h","b":null},"entries":)" + entries + "}",
  };
  std::size_t with_entries = 0;
  for (const std::string& bytes : cases) {
    write_file(path, bytes);
    // Reading happens in two steps on one JournalFile: first the state, then the entries added to
    // it. Afterwards it must equal what a single whole reading gives, including the bytes.
    JournalFile state = read_journal_state(settings_, "Song");
    read_journal_entries(state);
    JournalFile whole = read_journal_file(settings_, "Song");
    EXPECT_EQ(state.journal, whole.journal) << bytes;
    EXPECT_EQ(state.bytes, whole.bytes) << bytes;
    EXPECT_EQ(journal_of(read_journal_bytes(settings_, "Song")), whole.journal) << bytes;
    // The times "t" and "u" are not dates, yet entries that carry them must still come back from
    // the thirty-day reading.
    EXPECT_EQ(journal_entries_since(settings_, "Song", 30), whole.journal.entries) << bytes;
    with_entries += whole.journal.entries.size() == 2;
  }
  // Guards against agreement by failure: if both readers gave up on every text, the comparisons
  // above would still pass. The journal as first written holds one entry, so it is not counted.
  EXPECT_EQ(with_entries, 5u);
  EXPECT_EQ(journal_of(std::nullopt), records::Journal{});
}

// The quick look at a journal says "as recorded" exactly when the journal read whole records
// the listing against that base; where it can't be sure it says no and the whole reading decides.
TEST(RecordsListing, AnswersAsTheJournalReadWholeDoes) {
  const std::string h1(64, 'a'), h2(64, 'b'), hs(64, 'c');
  const std::vector<records::FileEntry> listed = {
      {"Samples/a.wav", h1, 1}, {"Samples/b.wav", h2, 2}, {"Song.als", hs, 3}};
  const std::string summary = *records::to_compact_json(records::SetSummary{});
  const std::string sets = R"("sets":{"Song.als":[")" + hs + R"(",)" + summary + "]}";
  auto files = [&](const std::string& members) { return R"("files":{)" + members + "}"; };
  const std::string both = R"("Samples/a.wav":")" + h1 + R"(","Samples/b.wav":")" + h2 + R"(")";
  const std::string entries = R"("entries":[{"time":"t","lines":["x"]}])";
  // The base text brings its own comma, so passing an empty string leaves the member out and the
  // rest is still valid JSON.
  auto journal = [&](const std::string& base, const std::string& s, const std::string& f,
                     const std::string& e) { return "{" + base + s + "," + f + "," + e + "}"; };
  const std::string b = R"("base":"B",)";
  struct Case {
    std::string bytes;
    bool quick;  // what the quick look answers
  };
  // The positions matter: the checks after the loop take cases 9 and 10, the repeated key and the
  // keys out of order, by index. A case inserted before them shifts both.
  const std::vector<Case> cases = {
      {journal(b, sets, files(both), entries), true},
      {"{\n  " + b + "\n  " + sets + ",\n  " + files(both) + ",\n  " + entries + "\n}", true},
      {journal(R"("base":"C",)", sets, files(both), entries), false},
      {journal("", sets, files(both), entries), false},
      {journal(b, R"("sets":{})", files(both), entries), false},
      {journal(b, R"("sets":{"Song.als":[")" + h1 + R"(",)" + summary + "]}", files(both), entries),
       false},
      {journal(b, sets, files(R"("Samples/a.wav":")" + h1 + R"(")"), entries), false},
      {journal(b, sets, files(both + R"(,"z.wav":")" + h1 + R"(")"), entries), false},
      {journal(b, sets, files(R"("Samples/a.wav":")" + h2 + R"(","Samples/b.wav":")" + h2 + R"(")"),
               entries),
       false},
      {journal(b, sets, files(both + R"(,"Samples/b.wav":")" + h2 + R"(")"), entries), false},
      {journal(b, sets, files(R"("Samples/b.wav":")" + h2 + R"(","Samples/a.wav":")" + h1 + R"(")"),
               entries),
       false},
      {journal(b, sets, files(both), R"("entries":[{"lines":[]}])"), false},
      {journal(b, sets, files(both), entries).substr(0, 120), false},
      {journal(b, sets, files(R"("Samples/a.wav":1)"), entries), false},
      {R"({"later":1,)" + b + sets + "," + files(both) + "," + entries + "}", true},
      {journal(R"("base":null,)", sets, files(both), entries), false},
      {"{" + sets + "," + files(both) + "," + entries + R"(,"base":"C"})", false},
      {"{" + sets + "," + files(both) + "," + entries + R"(,"base":"B"})", true},
  };
  // The whole reading: the state as the update reads it, compared with the listing.
  auto recorded = [&](const std::string& bytes) {
    records::Journal state = journal_state_of(bytes).journal;
    std::map<std::string, std::string> other;
    std::size_t found_sets = 0;
    for (const auto& file : listed) {
      if (file.path == "Song.als") {
        auto set = state.sets.find(file.path);
        if (set == state.sets.end() || set->second.first != file.hash) return false;
        ++found_sets;
      } else {
        other[file.path] = file.hash;
      }
    }
    // Each listed set was found with its hash; equal counts then rule out a recorded set that is
    // not listed. Comparing the whole maps does the same for the other files in both directions.
    return state.base == std::optional<std::string>("B") && found_sets == state.sets.size() &&
           state.files == other;
  };
  for (const Case& c : cases) {
    EXPECT_EQ(records_listing(c.bytes, std::string("B"), listed), c.quick) << c.bytes;
    // Never "as recorded" where the whole reading says otherwise.
    if (c.quick) {
      EXPECT_TRUE(recorded(c.bytes)) << c.bytes;
    }
  }
  // Keys out of order and a repeated key read whole as the listing; the quick look leaves them
  // to the whole reading.
  EXPECT_TRUE(recorded(cases[9].bytes));
  EXPECT_TRUE(recorded(cases[10].bytes));
  // A journal without a base and one with a null base both match when no base is asked for, while
  // a journal that names one does not.
  EXPECT_TRUE(records_listing(R"({"sets":{},"files":{},"entries":[]})", std::nullopt, {}));
  EXPECT_TRUE(
      records_listing(R"({"base":null,"sets":{},"files":{},"entries":[]})", std::nullopt, {}));
  EXPECT_FALSE(
      records_listing(R"({"base":"B","sets":{},"files":{},"entries":[]})", std::nullopt, {}));
}

// The quick look tells the sets apart wherever they lie in the listing, and finds the folder as
// recorded exactly when the journal read whole does.
TEST(RecordsListing, TellsSetsAnywhereInTheListing) {
  const std::string h1(64, 'a'), h2(64, 'b'), hs(64, 'c');
  // The last listing holds sets alone, so the files recorded for it are empty. The first set of
  // each listing has the hash hs, which the change to h2 below relies on.
  const std::vector<std::vector<records::FileEntry>> listings = {
      {{"a.als", hs, 1}, {"b.wav", h1, 2}, {"c.wav", h2, 3}},
      {{"a.wav", h1, 1}, {"m.als", hs, 2}, {"z.wav", h2, 3}},
      {{"a.wav", h1, 1}, {"b.wav", h2, 2}, {"z.als", hs, 3}},
      {{"a.als", hs, 1}, {"b.als", h1, 2}},
  };
  for (const auto& listed : listings) {
    SCOPED_TRACE(listed.front().path + " .. " + listed.back().path);
    records::Journal journal;
    journal.base = "B";
    for (const auto& file : listed) {
      if (file.path.ends_with(".als")) {
        journal.sets[file.path] = {file.hash, records::SetSummary{}};
      } else {
        journal.files[file.path] = file.hash;
      }
    }
    EXPECT_TRUE(records_listing(*records::to_compact_json(journal), "B", listed));
    EXPECT_FALSE(records_listing(*records::to_compact_json(journal), "C", listed));
    // A set recorded under another hash, or recorded as another file.
    records::Journal other_hash = journal;
    other_hash.sets.begin()->second.first = h2;
    EXPECT_FALSE(records_listing(*records::to_compact_json(other_hash), "B", listed));
    records::Journal as_file = journal;
    // The path and hash stay recorded, just under files instead of sets, so this fails unless the
    // two kinds are told apart. The copy has to be made before the erase, which would leave
    // nothing to copy from.
    as_file.files[as_file.sets.begin()->first] = as_file.sets.begin()->second.first;
    as_file.sets.erase(as_file.sets.begin());
    EXPECT_FALSE(records_listing(*records::to_compact_json(as_file), "B", listed));
  }
}

TEST(JournalPath, KeepsProjectsWithTheSameFileSafeNameApart) {
  records::Settings settings;
  settings.machine = "Studio PC";
  ScopedEnv env({{"DOVREL_CONFIG_DIR", "/config"}});
  // Without an install id the machine name is the prefix, with its space turned into a hyphen.
  // Once there is an id, it takes the machine's place.
  EXPECT_EQ(journal_path(settings, "MySong"), fs::path("/config/journal/Studio-PC-MySong.json"));
  settings.install = "abc";
  fs::path spaced = journal_path(settings, "My Song");
  fs::path hyphened = journal_path(settings, "My-Song");
  EXPECT_EQ(hyphened, fs::path("/config/journal/abc-My-Song.json"));
  // Both names would become My-Song in a file name. The one that is already file-safe keeps it
  // plain, and the altered one gets eight hex digits, so the two projects do not share a journal.
  EXPECT_NE(spaced, hyphened);
  EXPECT_THAT(spaced.filename().string(),
              ::testing::MatchesRegex("abc-My-Song-[0-9a-f]{8}\\.json"));
}

TEST(DeserializeEntry, FilesMayBeMissing) {
  auto entry = deserialize_entry(R"({"time":"t","lines":["a"]})");
  ASSERT_TRUE(entry.ok());
  EXPECT_THAT(entry->files, IsEmpty());
  // Unlike files, lines is required, and the error names the field that is absent.
  EXPECT_EQ(deserialize_entry(R"({"time":"t"})").error().message, "missing field `lines`");
}

}  // namespace
}  // namespace dovrel::store
