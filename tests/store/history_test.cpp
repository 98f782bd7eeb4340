/*
 * Checks how save records are judged, read back, counted and linked into a history. Most tests
 * make a FolderBackend over a fresh temporary folder, lay records in it with put_save or, where
 * the raw bytes or the name matter, with write_record, and then read them as whole saves and as
 * outlines. Those two readings have to keep and refuse the same records, so several tests run both
 * and compare. Some outline tests also rest on the order of reading, because a save is checked
 * against the one before it. The questions about validity, branch heads, tips and finding a save
 * work on saves built in memory, without a backend.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>

#include "platform/platform.h"
#include "records/json.h"
#include "store/base_files.h"
#include "store/new_saves.h"
#include "store/outline_cache.h"
#include "store/store.h"
#include "support/ordinary_user.h"
#include "support/temp_dir.h"

namespace dovrel::store {
namespace {

namespace fs = std::filesystem;
using dovrel::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Sixty-four lower-case hex digits, the form a file entry's hash must have: the cases below refuse
// 63 or 65 characters, a capital A, a g and a colon.
const std::string kHash(64, 'a');

// A save with nothing but its links set. It passes is_valid_save as it stands, so a test that
// changes one field knows that field is the cause of a refusal.
records::Save save(std::string id, std::optional<std::string> parent = std::nullopt,
                   std::string branch = "main") {
  records::Save s;
  s.id = std::move(id);
  s.parent = std::move(parent);
  s.branch = std::move(branch);
  return s;
}

// Keeps the order of the pointers, so a comparison with the result checks order as well as
// membership. The pointers lead into the caller's saves, which must outlive the call.
std::vector<std::string> ids(const std::vector<const records::Save*>& saves) {
  std::vector<std::string> out;
  for (const auto* s : saves) out.push_back(s->id);
  return out;
}

TEST(SaveIds, AreOneToTwoHundredAsciiLettersDigitsHyphensAndUnderscores) {
  EXPECT_TRUE(is_valid_save_id("20240131T154502123-Studio-PC-0a1b2c3d"));
  // The upper bound is inclusive: 200 characters pass here and 201 are refused in the list below.
  EXPECT_TRUE(is_valid_save_id(std::string(200, 'x')));
  EXPECT_TRUE(is_valid_save_id("a_b-C9"));
  // One way to fail per entry: no characters, one too many, a space, a dot, a letter outside
  // ASCII, and a path that climbs out of its folder. An id also names the record's file, as b.json
  // further down shows, so dots and slashes matter.
  for (std::string bad : {std::string(), std::string(201, 'x'), std::string("a b"),
                          std::string("a.b"), std::string("J\xC3\xB6rg"), std::string("../x")}) {
    EXPECT_FALSE(is_valid_save_id(bad)) << bad;
  }
}

TEST(ValidSave, RefusesSavesThatCantTakePartInTheHistory) {
  struct Case {
    std::string name;
    std::function<void(records::Save&)> change;
    bool valid;
  };
  // The inner lambda keeps its own copy of the list, because it is stored in the table and runs
  // long after this parameter is gone.
  auto with_files = [](std::vector<records::FileEntry> files) {
    return [files](records::Save& s) { s.files = files; };
  };
  std::vector<Case> cases{
      {"plain", [](records::Save&) {}, true},
      {"parent missing from the list is fine", [](records::Save& s) { s.parent = "gone"; }, true},
      {"own parent", [](records::Save& s) { s.parent = s.id; }, false},
      {"parent not an id", [](records::Save& s) { s.parent = "a/b"; }, false},
      {"merged from itself",
       [](records::Save& s) {
         // The save under test has the id s1, so this merge names the save itself, which is
         // refused just as being one's own parent is.
         s.merge = records::Merge{s.id, {}, {}};
       },
       false},
      {"merged from a bad id",
       [](records::Save& s) {
         s.merge = records::Merge{"", {}, {}};
       },
       false},
      {"branch of spaces", [](records::Save& s) { s.branch = " \t\u3000"; }, false},
      {"branch with spaces around", [](records::Save& s) { s.branch = " main "; }, true},
      {"safe files", with_files({{"Samples/Kick.wav", kHash, 1}, {"Song.als", kHash, 2}}), true},
      {"path leaving the folder", with_files({{"../Kick.wav", kHash, 1}}), false},
      {"absolute path", with_files({{"/etc/passwd", kHash, 1}}), false},
      {"upper-case hash", with_files({{"a", std::string(64, 'A'), 1}}), false},
      {"short hash", with_files({{"a", std::string(63, 'a'), 1}}), false},
      {"long hash", with_files({{"a", std::string(65, 'a'), 1}}), false},
      {"paths that differ only in case",
       with_files({{"Samples/Kick.wav", kHash, 1}, {"samples/kick.wav", kHash, 1}}), false},
      {"paths that differ only in non-ASCII case",
       with_files({{"\xC3\x96l.wav", kHash, 1}, {"\xC3\xB6l.wav", kHash, 1}}), false},
      {"case twins far apart in the list",
       with_files(
           {{"A.wav", kHash, 1}, {"B.wav", kHash, 1}, {"C/d.wav", kHash, 1}, {"a.wav", kHash, 1}}),
       false},
      {"the same path twice", with_files({{"a.wav", kHash, 1}, {"a.wav", kHash, 2}}), false},
      {"a Kelvin sign lower-cases to a plain k",
       with_files({{"\xE2\x84\xAA.wav", kHash, 1}, {"k.wav", kHash, 1}}), false},
      // A capital I with a dot lower-cases to three bytes from two: the second path's copy
      // lies past the room the paths' own bytes give.
      {"case twins that lower-casing lengthens",
       with_files({{"\xC4\xB0\xC4\xB0\xC4\xB0.wav", kHash, 1},
                   {"\xC4\xB0\xC4\xB0\xC4\xB0.WAV", kHash, 1}}),
       false},
      {"paths that lower-casing lengthens and keeps apart",
       with_files({{"\xC4\xB0\xC4\xB0\xC4\xB0.wav", kHash, 1},
                   {"\xC4\xB0\xC4\xB0\xC4\xB0.mp3", kHash, 1}}),
       true},
      {"non-ASCII paths that lower-casing keeps apart",
       with_files({{"\xC3\xB6l.wav", kHash, 1}, {"ol.wav", kHash, 1}, {"Ob.WAV", kHash, 1}}), true},
      {"a Kelvin sign and capitals against the same name in lower case",
       with_files({{"A/\xE2\x84\xAA.WAV", kHash, 1}, {"a/k.wav", kHash, 1}}), false},
      {"a capital ASCII path against a Kelvin sign",
       with_files({{"K.WAV", kHash, 1}, {"\xE2\x84\xAA.wav", kHash, 1}}), false},
      {"a sharp s is not a double s",
       with_files({{"Stra\xC3\x9F"
                    "e",
                    kHash, 1},
                   {"STRASSE", kHash, 1}}),
       true},
      {"ASCII paths of one length that differ past their capitals",
       with_files({{"Take 1/Kick.wav", kHash, 1},
                   {"take 1/kick.waw", kHash, 1},
                   {"TAKE 2/KICK.WAV", kHash, 1},
                   {"Take_1/Kick.wav", kHash, 1}}),
       true},
      {"case twins among many paths",
       [](records::Save& s) {
         // Makes "Folder 0/Clip.wav" to "Folder 2999/Clip.wav", paths that stay apart in lower
         // case.
         for (int i = 0; i < 3000; ++i) {
           s.files.push_back({"Folder " + std::to_string(i) + "/Clip.wav", kHash, 1});
         }
         // In lower case this equals "Folder 2999/Clip.wav", the last path of the loop, so one
         // pair among 3001 paths has to be found.
         s.files.push_back({"folder 2999/clip.WAV", kHash, 1});
       },
       false},
      {"many paths without a twin",
       [](records::Save& s) {
         // The same 3000 paths without the extra one must pass, which shows that the case above
         // fails for its twin and not for the length of its list.
         for (int i = 0; i < 3000; ++i) {
           s.files.push_back({"Folder " + std::to_string(i) + "/Clip.wav", kHash, 1});
         }
       },
       true},
      {"control character", with_files({{"a\x01.wav", kHash, 1}}), false},
      {"delete character", with_files({{"a\x7F.wav", kHash, 1}}), false},
      {"C1 control character", with_files({{"a\xC2\x85.wav", kHash, 1}}), false},
      {"colon", with_files({{"C:/a.wav", kHash, 1}}), false},
      {"backslash", with_files({{"Samples\\a.wav", kHash, 1}}), false},
      {"empty component", with_files({{"Samples//a.wav", kHash, 1}}), false},
      {"dot component", with_files({{"Samples/./a.wav", kHash, 1}}), false},
      {"trailing slash", with_files({{"Samples/", kHash, 1}}), false},
      {"dots inside a name", with_files({{"Samples/a..b.wav", kHash, 1}}), true},
      // The scan leaves hidden names out of saves, so a version may not name one.
      {"a name starting with dots", with_files({{"Samples/..a.wav", kHash, 1}}), false},
      {"hash with a letter past f", with_files({{"a", std::string(63, 'a') + "g", 1}}), false},
      {"hash with a digit and a colon", with_files({{"a", std::string(63, '0') + ":", 1}}), false},
      {"ill-formed UTF-8 in a path", with_files({{"a\xC3.wav", kHash, 1}}), false},
  };
  // Starts from a fresh valid save for each case, so no change carries over to the next one.
  for (const auto& c : cases) {
    records::Save s = save("s1");
    c.change(s);
    EXPECT_EQ(is_valid_save(s), c.valid) << c.name;
  }
}

TEST(LoadSaves, CountsWhatItLeavesOutAndSortsById) {
  TempDir store;
  backend::FolderBackend backend(store.path(), "Song");
  // Nothing has been written for this project yet: that reads as an empty history with no damage,
  // not as a failure.
  EXPECT_THAT(load_saves(backend).saves, IsEmpty());
  EXPECT_EQ(load_saves(backend).damaged, 0u);

  // The child b goes in before its parent a, so the order a, b expected below has to come from the
  // sorting and not from the order of writing.
  ASSERT_TRUE(put_save(backend, "b", save("b", "a")).ok());
  ASSERT_TRUE(put_save(backend, "a", save("a")).ok());
  // put_save stores a save that is its own parent without complaint; the refusal comes when the
  // history is read, where it adds to the damaged count.
  ASSERT_TRUE(put_save(backend, "self", save("self", "self")).ok());
  ASSERT_TRUE(backend.write_record("saves", "junk", "this is not JSON").ok());
  // A complete JSON value with something other than white space after it is refused as a whole;
  // the reader doesn't settle for the part that parses.
  ASSERT_TRUE(backend.write_record("saves", "trailing", "{\"id\":\"c\"} x").ok());
  SaveHistory history = load_saves(backend);
  EXPECT_THAT(ids([&] {
                std::vector<const records::Save*> p;
                for (const auto& s : history.saves) p.push_back(&s);
                return p;
              }()),
              ElementsAre("a", "b"));
  // The three are self, junk and trailing.
  EXPECT_EQ(history.damaged, 3u);
}

// A record or a saves folder this user may not read is no missing one: the history it leaves
// out counts as not readable yet, for the whole reader and the outline reader alike.
TEST(LoadSaves, ARecordOrFolderThatMayNotBeReadIsNotReadableYet) {
  // Turns the counts into one line of text, so the whole reader and the outline reader can be
  // compared with the table in a single expectation. Damaged records are a list here, of which the
  // size is shown.
  auto unread = [](const UnreadRecords& u) {
    return std::to_string(u.arriving) + " arriving, " + std::to_string(u.damaged.size()) +
           " damaged" + (u.unlisted ? ", unlisted" : "");
  };
  // The first permission goes to the file of save b, the second to the saves folder around it.
  struct Case {
    std::string name;
    fs::perms record, folder;
    std::string expected;
  };
  // A closed record still shows up in the listing, so it counts as one arriving. A closed folder
  // can't be listed, so no number can be given and the unlisted flag stands in for it. The last
  // row is the control with everything open.
  for (const Case& c : std::vector<Case>{
           {"a record", fs::perms::none, fs::perms::all, "1 arriving, 0 damaged"},
           {"the folder", fs::perms::owner_all, fs::perms::none, "0 arriving, 0 damaged, unlisted"},
           {"neither", fs::perms::all, fs::perms::all, "0 arriving, 0 damaged"}}) {
    TempDir store;
    backend::FolderBackend backend(store.path(), "Song");
    ASSERT_TRUE(put_save(backend, "a", save("a")).ok());
    ASSERT_TRUE(put_save(backend, "b", save("b", "a")).ok());
    const fs::path saves = store.path() / "Song" / "saves";
    // The record's permission must be set before the folder's: once the folder is closed, an
    // ordinary user can't reach b.json through it any more.
    fs::permissions(saves / "b.json", c.record);
    fs::permissions(saves, c.folder);
    // Permission bits don't hold back root, so the reading runs as an ordinary user; otherwise the
    // closed record would simply be read.
    EXPECT_EQ(testing::as_ordinary_user([&] {
                // Outlines already known from an earlier reading could answer in place of the
                // files, so they are dropped first.
                forget_known_outlines();
                SaveHistory whole = load_saves(backend);
                SaveOutlines outlines = load_save_outlines(backend, false);
                return unread(whole.on_the_way) + " / " + unread(outlines.on_the_way);
              }),
              c.expected + " / " + c.expected)
        << c.name;
    // Opens the folder again, as its contents can't be removed while it is closed.
    fs::permissions(saves, fs::perms::owner_all);
  }
}

TEST(LoadSaves, AHistoryReadOnSeveralThreadsKeepsItsOrderAndCount) {
  // Enough bytes that the records are read side by side.
  TempDir store;
  backend::FolderBackend backend(store.path(), "Song");
  std::vector<records::FileEntry> files;
  // The hashes alone come to 4000 times 64 bytes, 256,000 a record, so the 40 records hold more
  // than 10 MB between them.
  for (int f = 0; f < 4000; ++f) {
    files.push_back({"Samples/Take " + std::to_string(f) + ".wav", kHash, std::uint64_t(f)});
  }
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) {
    char id[8];
    // Counts down from s39 to s00, so records are written in the reverse of the order in which
    // they must come back. The two-digit padding makes the order of the text the order of the
    // numbers.
    std::snprintf(id, sizeof id, "s%02d", 39 - i);
    records::Save s = save(id);
    s.files = files;
    if (i == 7) s.files.push_back({"samples/take 1.wav", kHash, 1});  // a case twin: dropped
    // Round 7 is s32. Its extra path matches "Samples/Take 1.wav" but for case, so the save is
    // refused and 39 ids remain to be expected.
    if (i != 7) expected.push_back(id);
    ASSERT_TRUE(put_save(backend, id, s).ok());
  }
  ASSERT_TRUE(backend.write_record("saves", "junk", "{\"id\": [").ok());
  std::sort(expected.begin(), expected.end());
  SaveHistory history = load_saves(backend);
  std::vector<std::string> got;
  for (const auto& s : history.saves) got.push_back(s.id);
  EXPECT_EQ(got, expected);
  // One is s32 with its case twin, the other is junk, whose JSON breaks off in the middle.
  EXPECT_EQ(history.damaged, 2u);
  ASSERT_FALSE(history.saves.empty());
  // The first save is s00, which was written last. Comparing its files whole shows that reading on
  // several threads neither reorders nor loses rows inside a record.
  EXPECT_EQ(history.saves.front().files, files);
}

// Records from another computer that must not take part in the history, each written beside
// one good save "g": what stays, and how many are counted as damaged.
TEST(LoadSaves, LeavesOutAndCountsRecordsThatCantBeTrusted) {
  auto pretty = [](const records::Save& s) { return *records::to_pretty_json(s); };
  // Song.als stands beside the path in question, so the save is one of a Live project. The case
  // with the peaks folder depends on that: the name belongs to another DAW and is accepted here.
  auto live_save = [&](std::string id, std::string path) {
    records::Save s = save(std::move(id));
    s.files = {{"Song.als", kHash, 1}, {std::move(path), kHash, 2}};
    return s;
  };
  // The set is listed among the files as well as summed up, so a refusal is due to the kind of
  // file and not to a summary without its file. The name is copied into the files first and moved
  // into the sets last; the other way round the file entry would get an emptied name.
  auto summing_up = [&](std::string id, std::string set) {
    records::Save s = live_save(std::move(id), "Samples/Kick.wav");
    s.files.push_back({set, kHash, 3});
    s.sets = {{std::move(set), records::SetSummary{}}};
    return s;
  };
  // Gives a record of exactly the wanted size. The size must be larger than the record itself, as
  // resize would otherwise cut the JSON short.
  auto padded_to = [&](std::size_t size) {
    std::string bytes = pretty(save("big"));
    bytes.resize(size, ' ');  // white space after the value reads
    return bytes;
  };
  // Empty lines keep the record small, so the number of entries is what decides. The case with
  // exactly the permitted number is kept, which shows that the size limit isn't reached first.
  auto with_change_lines = [&](std::size_t count) {
    records::Save s = save("many");
    s.changes.assign(count, "");
    return pretty(s);
  };
  // The kept ids are in the sorted order load_saves gives, so "big" comes before "g" and "many"
  // after it.
  struct Case {
    std::string name;
    std::string record_name;
    std::string bytes;
    std::vector<std::string> kept;
    std::size_t damaged;
    // Records under a name that isn't their id aren't damaged: a sync client's copies, named
    // unless they copy a save that is there.
    std::vector<std::string> strays = {};
  };
  // A record that is refused raises the damaged count, while one whose name and id don't agree is
  // a stray or, if it copies a save that is there, isn't mentioned at all. The limits come in
  // pairs, one row exactly at the limit and one just past it.
  const std::vector<Case> cases{
      {"a repository's configuration", "x", pretty(live_save("x", ".git/config")), {"g"}, 1},
      {"the staging folder of a restore",
       "x",
       pretty(live_save("x", ".dovrel-outgoing/0")),
       {"g"},
       1},
      {"received stems", "x", pretty(live_save("x", "Received stems/Bass.wav")), {"g"}, 1},
      {"Live's backups", "x", pretty(live_save("x", "Backup/Song [2024-01-31].als")), {"g"}, 1},
      {"Live's analysis files", "x", pretty(live_save("x", "Samples/Kick.wav.asd")), {"g"}, 1},
      {"a folder thumbnail cache", "x", pretty(live_save("x", "Samples/Thumbs.db")), {"g"}, 1},
      {"a temporary file", "x", pretty(live_save("x", "Song.als.dovrel-tmp")), {"g"}, 1},
      {"a folder another DAW keeps for itself is fine in a Live project",
       "x",
       pretty(live_save("x", "peaks/Kick.reapeaks.txt")),
       {"g", "x"},
       0},
      {"a summary of a Live set", "x", pretty(summing_up("x", "Night.als")), {"g", "x"}, 0},
      {"a summary of a file that Live doesn't open as a set",
       "x",
       pretty(summing_up("x", "Night.desktop")),
       {"g"},
       1},
      {"a copy of a save that is there", "other", pretty(save("g", "elsewhere")), {"g"}, 0},
      {"a record named for an id of its own", "x", pretty(save("y")), {"g"}, 0, {"saves/x.json"}},
      {"a record named with what can't be an id",
       "x.y",
       pretty(save("x.y")),
       {"g"},
       0,
       {"saves/x.y.json"}},
      {"a conflicted copy that doesn't read",
       "g (conflicted copy)",
       "{",
       {"g"},
       0,
       {"saves/g (conflicted copy).json"}},
      {"64 MiB", "big", padded_to(kMaxSaveRecordBytes), {"big", "g"}, 0},
      {"a byte over 64 MiB", "big", padded_to(kMaxSaveRecordBytes + 1), {"g"}, 1},
      {"a million entries", "many", with_change_lines(kMaxSaveEntries), {"g", "many"}, 0},
      {"an entry more", "many", with_change_lines(kMaxSaveEntries + 1), {"g"}, 1},
  };
  for (const auto& c : cases) {
    TempDir store;
    backend::FolderBackend backend(store.path(), "Song");
    records::Save good = save("g");
    // The copy stored as "other" has the id g too, but no message. This text tells the two apart
    // and proves that the record under its own name is the one kept.
    good.message = "the real one";
    ASSERT_TRUE(put_save(backend, "g", good).ok());
    ASSERT_TRUE(backend.write_record("saves", c.record_name, c.bytes).ok()) << c.name;
    SaveHistory history = load_saves(backend);
    std::vector<std::string> kept;
    for (const auto& s : history.saves) kept.push_back(s.id);
    EXPECT_EQ(kept, c.kept) << c.name;
    EXPECT_EQ(history.damaged, c.damaged) << c.name;
    EXPECT_EQ(history.strays, c.strays) << c.name;
    auto real = std::find_if(history.saves.begin(), history.saves.end(),
                             [](const records::Save& s) { return s.id == "g"; });
    // Stops the test here if g is missing, because the next line reads through the iterator.
    ASSERT_NE(real, history.saves.end()) << c.name;
    EXPECT_EQ(real->message, "the real one") << c.name;
  }
}

// The light reading must take and refuse exactly the records the whole reading does, and show
// the same of each; records of every shape, good and bad, lie side by side in one place.
TEST(LoadSaveOutlines, AgreeWithTheWholeSavesRecordForRecord) {
  TempDir store;
  backend::FolderBackend backend(store.path(), "Song");
  // A failed ASSERT in a lambda leaves the lambda and not the test, so the name is printed to show
  // which record couldn't be written.
  auto put = [&](const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(backend.write_record("saves", name, bytes).ok()) << name;
  };
  records::SetSummary summary;
  // Three tracks, one of them of the kind main. The counts leave that kind out, so this summary
  // must come to two tracks and, with the plugin below, one plugin.
  for (const char* kind : {"audio", "midi", "main"}) {
    records::Track track;
    track.id = track.name = track.kind = kind;
    summary.tracks.push_back(track);
  }
  records::PluginUse diva;
  diva.name = "Diva";
  summary.plugins = {diva};
  const std::string hash_a(64, 'a');
  const std::string hash_b(64, 'b');
  // Six saves in a chain, s0 without a parent and each later one continuing the one before. Their
  // Song.als differs in size, from 100 to 105, so facts taken from a neighbour would show in the
  // byte totals.
  for (int i = 0; i < 6; ++i) {
    records::Save s = save("s" + std::to_string(i),
                           i ? std::optional("s" + std::to_string(i - 1)) : std::nullopt);
    s.user = "Ana";
    s.message = "take " + std::to_string(i);
    s.files = {{"Song.als", hash_a, 100u + i}, {"Samples/Kick.wav", hash_b, 7}};
    s.sets = {{"Song.als", summary}};
    s.changes = {"Bass: louder"};
    // Every other save has the fields that may be left out, so a reading that kept them from
    // the save before would show.
    if (i % 2 == 0) {
      s.set_aside = {"x"};
      s.safety = true;
      s.install = "inst";
      s.merge = records::Merge{"s0", {{"Song.als", {{"1", "9"}}}}, {}};
      // In s0 the merge would name the save itself and get it refused, so it is taken out again;
      // s2 and s4 keep theirs.
      if (i == 0) s.merge.reset();
    }
    put(s.id, *records::to_pretty_json(s));
  }
  // The same fields as a JSON array, by position instead of by name. It isn't among the damaged
  // records below, and the two readings have to agree on it.
  put("arr", R"(["arr", null, "main", "u", "m", "t", "msg", [["a.wav", ")" + hash_a +
                 R"(", 3]], {}, []])");
  // A key the record format doesn't have, with a nested value, placed before the id: a reader has
  // to step over the whole value and still find the fields after it.
  put("unknown", R"({"zz": {"deep": [1, 2]}, "id": "unknown", "branch": "main", "user": "u",
      "machine": "m", "time": "t", "message": "", "files": [], "sets": {}, "changes": []})");
  // The creator is a number where text belongs. The light reading gives only counts of a set, yet
  // it must notice this and refuse the record as the whole reading does.
  put("badset", R"({"id": "badset", "branch": "main", "user": "u", "machine": "m", "time": "t",
      "message": "", "files": [], "sets": {"Song.als": {"creator": 5}}, "changes": []})");
  // The file entry has no size. That one missing field is enough to refuse the whole record.
  put("badfile", R"({"id": "badfile", "branch": "main", "user": "u", "machine": "m", "time": "t",
      "message": "", "files": [{"path": "a", "hash": ")" +
                     hash_a + R"("}], "sets": {}, "changes": []})");
  // The same set path twice, first without tracks and then with one. Unlike a repeated field of
  // the record itself, this isn't counted as damage, so both readings must settle on the same
  // summary or their track counts would differ.
  put("twosets", R"({"id": "twosets", "branch": "main", "user": "u", "machine": "m", "time": "t",
      "message": "", "files": [], "sets": {"S.als": {"creator": "", "tempo": 1, "tracks": [],
      "locators": [], "plugins": [], "samples": []}, "S.als": {"creator": "", "tempo": 1,
      "tracks": [{"id": "1", "name": "A", "kind": "audio", "group": null, "muted": false,
      "volume_db": null, "pan": 0, "frozen": false, "devices": [], "clips": {},
      "session_clips": 0, "color": 0, "named": true}], "locators": [], "plugins": [],
      "samples": []}}, "changes": []})");
  put("dupkey", R"({"id": "dupkey", "id": "dupkey", "branch": "main", "user": "u",
      "machine": "m", "time": "t", "message": "", "files": [], "sets": {}, "changes": []})");
  // Two files share one content under different sizes. The plain total is 3 + 5 + 1 = 9, while by
  // content the later size stands and the sum is 5 + 1 = 6, so the two sums can't be mistaken for
  // each other.
  put("twins", *records::to_pretty_json([&] {
        records::Save s = save("twins");
        s.files = {{"a.wav", hash_a, 3}, {"b.wav", hash_a, 5}, {"c.wav", hash_b, 1}};
        return s;
      }()));
  // The second path has a hidden folder in it, which no save may list. The light reading returns
  // no paths and must still check them.
  put("skipped", *records::to_pretty_json([&] {
        records::Save s = save("skipped");
        s.files = {{"Song.als", hash_a, 1}, {".git/config", hash_b, 2}};
        return s;
      }()));

  put("notaset", *records::to_pretty_json([&] {
        records::Save s = save("notaset");
        s.files = {{"Song.als", hash_a, 1}, {"Night.desktop", hash_b, 2}};
        s.sets = {{"Night.desktop", summary}};
        return s;
      }()));

  SaveHistory whole = load_saves(backend);
  SaveOutlines light = load_save_outlines(backend, true);
  EXPECT_EQ(light.damaged, whole.damaged);
  EXPECT_EQ(whole.damaged, 5u);  // badset, badfile, dupkey, skipped, notaset
  // Both sizes have to match before the loop, which uses one index for the whole saves, the
  // outlines and their facts.
  ASSERT_EQ(light.saves.size(), whole.saves.size());
  ASSERT_EQ(light.facts.size(), whole.saves.size());
  for (std::size_t i = 0; i < whole.saves.size(); ++i) {
    const records::Save& w = whole.saves[i];
    // What an outline should be: the whole save with its files and sets emptied and everything
    // else equal, including the optional fields.
    records::Save outline_of_whole = w;
    outline_of_whole.files.clear();
    outline_of_whole.sets.clear();
    EXPECT_EQ(light.saves[i], outline_of_whole) << w.id;
    const OutlineFacts& f = light.facts[i];
    EXPECT_EQ(f.files, w.files.size()) << w.id;
    // Adds up each row, so a content listed twice counts twice here; the sum by content follows
    // further down.
    std::uint64_t bytes = 0;
    for (const auto& file : w.files) bytes += file.size;
    EXPECT_EQ(f.bytes, bytes) << w.id;
    records::SetCounts counts;
    for (const auto& [path, set] : w.sets) {
      auto tracks = std::count_if(set.tracks.begin(), set.tracks.end(),
                                  [](const records::Track& t) { return t.kind != "main"; });
      counts[path] = {std::uint64_t(tracks), set.plugins.size()};
    }
    EXPECT_EQ(f.counts, counts) << w.id;
    EXPECT_EQ(load_whole_save(backend, w.id), w) << w.id;
    // Keyed by hash, with the size of the last row for that hash winning, which is the rule
    // load_distinct_bytes has to follow.
    std::map<std::string, std::uint64_t> by_hash;
    for (const auto& file : w.files) by_hash.insert_or_assign(file.hash, file.size);
    std::uint64_t distinct = 0;
    for (const auto& [hash, size] : by_hash) distinct += size;
    EXPECT_EQ(load_distinct_bytes(backend, w.id), distinct) << w.id;
    // The compact table of the files holds what the whole save lists, row by row.
    auto table = load_save_files(backend, w.id);
    ASSERT_TRUE(table.has_value()) << w.id;
    ASSERT_EQ(table->rows.size(), w.files.size()) << w.id;
    for (std::size_t r = 0; r < w.files.size(); ++r) {
      const auto& row = table->rows[r];
      // The table is asked for the path and hash of a row, and both are copied into strings to
      // build an entry that compares with the whole save's.
      EXPECT_EQ(records::FileEntry(
                    {std::string(table->path(row)), std::string(table->hash(row)), row.size}),
                w.files[r])
          << w.id;
    }
  }
  // A refused record and one that was never written, "nothing", look the same to a caller that
  // asks for a single save: no value comes back.
  for (const char* gone : {"badset", "badfile", "dupkey", "skipped", "nothing"}) {
    EXPECT_FALSE(load_whole_save(backend, gone).has_value()) << gone;
    EXPECT_FALSE(load_save_files(backend, gone).has_value()) << gone;
    EXPECT_FALSE(load_distinct_bytes(backend, gone).has_value()) << gone;
  }
}

// A thread checks only the rows of a save that differ from the save it checked before; runs of
// records where that save was refused, or never checked, or where the rows left as they were
// meet a changed row in the rules over the whole list, keep and refuse what the whole reading
// does.
TEST(LoadSaveOutlines, CheckTheRowsASaveRepeatsFromTheSaveBeforeAsTheWholeSavesAre) {
  const std::string hash_a(64, 'a'), hash_b(64, 'b');
  // The right length but with one capital letter, so a row that has it is refused for its hash
  // alone.
  const std::string capital_hash = std::string(63, 'a') + "A";
  // Returns the bytes of a record and not a save, because the name it is stored under may differ
  // from the id inside, as with c0, which holds the id zz.
  auto with_files = [](std::string id, std::vector<records::FileEntry> files,
                       std::optional<std::string> parent = std::nullopt) {
    records::Save s = save(std::move(id), std::move(parent));
    s.files = std::move(files);
    return *records::to_pretty_json(s);
  };
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> records;  // in the order they are read
    std::vector<std::string> kept;
  };
  // In the first three groups a bad row comes back unchanged, and being equal to a row seen before
  // must not count as having passed: a2 changes only B.wav but still has the bad hash. In group d,
  // the changed row of d1 collides with the repeated Kick.wav, and d2 must recover from that. In
  // group e, e1 and e2 add a twin, e3 and e4 a bad hash, and e5 is good again.
  const std::vector<Case> cases{
      {"after a save refused for a hash",
       {{"a0", with_files("a0", {{"Song.als", capital_hash, 1}, {"B.wav", hash_b, 2}})},
        {"a1", with_files("a1", {{"Song.als", capital_hash, 1}, {"B.wav", hash_b, 2}})},
        {"a2", with_files("a2", {{"Song.als", capital_hash, 1}, {"B.wav", hash_b, 3}})}},
       {}},
      {"after a save refused for its links",
       {{"b0", with_files("b0", {{"../Song.als", hash_a, 1}, {"B.wav", hash_b, 2}}, "b0")},
        {"b1", with_files("b1", {{"../Song.als", hash_a, 1}, {"B.wav", hash_b, 2}})}},
       {}},
      {"after a record of another id",
       {{"c0", with_files("zz", {{".git/config", hash_a, 1}, {"B.wav", hash_b, 2}})},
        {"c1", with_files("c1", {{".git/config", hash_a, 1}, {"B.wav", hash_b, 2}})}},
       {}},
      {"a changed row meeting a repeated one in case",
       {{"d0", with_files("d0", {{"Kick.wav", hash_a, 1}, {"Snare.wav", hash_b, 2}})},
        {"d1", with_files("d1", {{"Kick.wav", hash_a, 1}, {"kick.wav", hash_b, 2}})},
        {"d2", with_files("d2", {{"Kick.wav", hash_a, 1}, {"Snare.wav", hash_b, 2}})}},
       {"d0", "d2"}},
      {"an added row meeting a repeated one",
       {{"e0", with_files("e0", {{"Kick.wav", hash_a, 1}})},
        {"e1", with_files("e1", {{"Kick.wav", hash_a, 1}, {"KICK.wav", hash_b, 2}})},
        {"e2", with_files("e2", {{"Kick.wav", hash_a, 1}, {"Kick.wav", hash_b, 2}})},
        {"e3", with_files("e3", {{"Kick.wav", hash_a, 1}, {"Hat.wav", capital_hash, 2}})},
        {"e4", with_files("e4", {{"Kick.wav", hash_a, 1}, {"Hat.wav", capital_hash, 2}})},
        {"e5", with_files("e5", {{"Kick.wav", hash_a, 1}})}},
       {"e0", "e5"}},
  };
  for (const Case& c : cases) {
    TempDir store;
    backend::FolderBackend backend(store.path(), "Song");
    for (const auto& [name, bytes] : c.records) {
      ASSERT_TRUE(backend.write_record("saves", name, bytes).ok()) << c.name;
    }
    std::vector<std::string> whole, light;
    // The loop runs over a member of the returned history. Binding to that member keeps the whole
    // temporary alive until the loop ends.
    for (const auto& s : load_saves(backend).saves) whole.push_back(s.id);
    for (const auto& s : load_save_outlines(backend, true).saves) light.push_back(s.id);
    EXPECT_EQ(whole, c.kept) << c.name;
    EXPECT_EQ(light, c.kept) << c.name;
    // One record at a time on this thread, as the base of a folder is read.
    std::vector<std::string> one_by_one;
    // Asks in the order of the table, so the save checked before is the record just above it in
    // the case.
    for (const auto& [name, bytes] : c.records) {
      if (load_save_files(backend, name)) one_by_one.push_back(name);
    }
    EXPECT_EQ(one_by_one, c.kept) << c.name;
  }
}

// Whole saves are checked by the same rules on the same thread between two outlines: the second
// outline, which repeats a row of the first, is checked against its own paths, not the whole
// save's.
TEST(LoadSaveOutlines, CheckAnOutlineAfterAWholeSaveAgainstItsOwnPaths) {
  TempDir store;
  backend::FolderBackend backend(store.path(), "Song");
  const std::string hash_a(64, 'a');
  auto put = [&](std::string id, std::vector<records::FileEntry> files) {
    records::Save s = save(id);
    s.files = std::move(files);
    ASSERT_TRUE(put_save(backend, id, s).ok());
  };
  put("c0", {{"Kick.wav", hash_a, 1}, {"Song.als", hash_a, 2}});
  put("w", {{"Hat.wav", hash_a, 1}, {"Song.als", hash_a, 2}});
  // The first row repeats c0 and the second is its twin in case. Measured against the paths of w,
  // which has Hat.wav in the first place, kick.wav would meet no twin and the save would wrongly
  // pass.
  put("c1", {{"Kick.wav", hash_a, 1}, {"kick.wav", hash_a, 2}});
  // The order of these three calls is the test: an outline, a whole save, then the outline that
  // must be refused, all on this thread.
  ASSERT_TRUE(load_save_files(backend, "c0").has_value());
  ASSERT_TRUE(load_whole_save(backend, "w").has_value());
  EXPECT_FALSE(load_save_files(backend, "c1").has_value());
}

TEST(LoadSaveOutlines, CountTheFilesThePlaceLacks) {
  TempDir store;
  backend::FolderBackend backend(store.path(), "Song");
  // Stores some bytes as the backend would hold a sample and returns their hash. The scratch file
  // is reused by each call, and its stream has a block of its own so that it is closed, and the
  // bytes written out, before the file is hashed.
  auto content = [&](const std::string& bytes) {
    auto path = store.path() / "content";
    { std::ofstream(path, std::ios::binary) << bytes; }
    std::string hash = platform::hash_file(path)->hash;
    EXPECT_TRUE(backend.put_file(path, hash, bytes.size()).ok());
    return hash;
  };
  std::string kick = content("kick");
  std::string snare = content("snare");
  records::Save s = save("a");
  // Present, present twice, present under another size, and never stored.
  s.files = {{"Kick.wav", kick, 4},
             {"Kick copy.wav", kick, 4},
             {"Snare.wav", snare, 99},
             {"Song.als", std::string(64, 'e'), 1}};
  ASSERT_TRUE(put_save(backend, "a", s).ok());
  SaveOutlines counted = load_save_outlines(backend, true);
  ASSERT_EQ(counted.facts.size(), 1u);
  // The two are Snare.wav, stored with 5 bytes but listed with 99, and Song.als, which was never
  // stored. Both rows of the kick are there.
  EXPECT_EQ(counted.facts[0].waiting, 2u);
  // Without the request to count, the number stays at zero even though files are lacking, so a
  // zero from such a reading says nothing about the place.
  EXPECT_EQ(load_save_outlines(backend, false).facts[0].waiting, 0u);
}

// Each thread compares a save's files with the save it counted before; every count still says
// what a question about that save alone would, whatever its neighbours list.
TEST(LoadSaveOutlines, CountTheFilesThePlaceLacksInSavesThatFollowEachOther) {
  TempDir store;
  backend::FolderBackend backend(store.path(), "Song");
  auto content = [&](const std::string& bytes) {
    auto path = store.path() / "content";
    { std::ofstream(path, std::ios::binary) << bytes; }
    std::string hash = platform::hash_file(path)->hash;
    EXPECT_TRUE(backend.put_file(path, hash, bytes.size()).ok());
    return hash;
  };
  const std::string kick = content("kick"), snare = content("snare");
  const std::string gone(64, 'e'), other(64, 'f');
  struct Case {
    std::vector<records::FileEntry> files;
    std::uint64_t waiting;
    bool damaged = false;  // stored under another id, so never counted
  };
  // A row counts when its content is missing or stored under another size. The third save has
  // both: snare is listed with 6 bytes instead of 5, and gone isn't there, which makes 2. The last
  // save lists gone under two sizes, and that counts twice.
  const std::vector<Case> cases{
      {{{"A.wav", kick, 4}, {"B.wav", snare, 5}, {"C.wav", gone, 1}}, 1},
      {{{"A.wav", kick, 4}, {"B.wav", snare, 5}, {"C.wav", gone, 1}}, 1},
      {{{"A.wav", kick, 4}, {"B.wav", snare, 6}, {"C.wav", gone, 1}}, 2},
      {{{"A.wav", gone, 4}, {"B.wav", snare, 5}}, 1},
      {{{"A.wav", kick, 4}}, 0},
      {{{"A.wav", kick, 4}, {"B.wav", other, 5}, {"C.wav", snare, 5}, {"D.wav", kick, 9}}, 2},
      {{}, 0},
      {{{"A.wav", kick, 4}, {"B.wav", snare, 5}, {"C.wav", gone, 1}}, 1},
      // A save after a record that was read but not counted repeats that record's rows, which
      // differ from those of the save counted before it.
      {{{"A.wav", gone, 4}, {"B.wav", kick, 4}, {"C.wav", gone, 1}}, 0, true},
      {{{"A.wav", gone, 4}, {"B.wav", kick, 4}, {"C.wav", gone, 1}}, 2},
  };
  std::vector<std::uint64_t> expected;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The damaged case gets the id x8 but is stored as s8, so it is read between s7 and s9 and
    // then left out.
    records::Save s = save((cases[i].damaged ? "x" : "s") + std::to_string(i));
    s.files = cases[i].files;
    // With ten cases the one-digit names sort in the order of the table. An eleventh, s10, would
    // sort right after s1 and no longer match its expected count.
    ASSERT_TRUE(put_save(backend, "s" + std::to_string(i), s).ok());
    if (!cases[i].damaged) expected.push_back(cases[i].waiting);
  }
  SaveOutlines counted = load_save_outlines(backend, true);
  ASSERT_EQ(counted.facts.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(counted.facts[i].waiting, expected[i]) << counted.saves[i].id;
  }
}

// Enough saves for several reading threads, which ask about their contents together: each count
// is still the one for that save alone, also where a damaged record or a save of other files
// breaks the run.
TEST(LoadSaveOutlines, CountTheFilesThePlaceLacksAcrossReadingThreads) {
  TempDir store;
  backend::FolderBackend backend(store.path(), "Song");
  auto path = store.path() / "content";
  { std::ofstream(path, std::ios::binary) << "kick"; }
  const std::string kick = platform::hash_file(path)->hash;
  ASSERT_TRUE(backend.put_file(path, kick, 4).ok());
  // Hashes of contents that are never stored: 63 times e and one hex digit. Called with i / 40, it
  // gives 40 neighbours the same missing content before moving on.
  auto gone = [](std::size_t n) { return std::string(63, 'e') + "0123456789abcdef"[n % 16]; };
  std::vector<std::uint64_t> expected;
  for (std::size_t i = 0; i < 300; ++i) {
    char id[16];
    // Four padded digits keep the reading order equal to the order in which the expected counts
    // are collected.
    std::snprintf(id, sizeof id, "s%04zu", i);
    // True for 5, 102, 199 and 296, the four damaged records expected below. They add nothing to
    // the expected counts, so 296 saves remain.
    if (i % 97 == 5) {
      ASSERT_TRUE(backend.write_record("saves", id, "{").ok());
      continue;
    }
    records::Save s = save(id);
    // Every save lists the stored kick, most a missing content shared with their neighbours,
    // some the kick under another size, and each tenth one content of its own.
    s.files = {{"A.wav", kick, 4}, {"B.wav", gone(i / 40), 1}};
    if (i % 7 == 0) s.files.push_back({"C.wav", kick, 5});
    // Skipping the s at the front of the id leaves its four digits, which with 60 times d make a
    // full hash of 64 characters that no other save lists.
    if (i % 10 == 0) s.files.push_back({"D.wav", std::string(60, 'd') + (id + 1), 1});
    // The missing B.wav always counts. Save 70 also lists the kick under a wrong size and a
    // content of its own, which makes 3.
    expected.push_back(1 + (i % 7 == 0) + (i % 10 == 0));
    ASSERT_TRUE(put_save(backend, s.id, s).ok());
  }
  SaveOutlines counted = load_save_outlines(backend, true);
  EXPECT_EQ(counted.damaged, 4u);
  ASSERT_EQ(counted.facts.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(counted.facts[i].waiting, expected[i]) << counted.saves[i].id;
  }
}

// A run whose later saves list many more contents than its first one: the counts still hold
// for every save, with the stored and the missing contents mixed and listed in other orders.
TEST(LoadSaveOutlines, CountTheFilesThePlaceLacksWhenLaterSavesListManyNewContents) {
  TempDir store;
  backend::FolderBackend backend(store.path(), "Song");
  const auto path = store.path() / "content";
  std::vector<records::FileEntry> all;
  // One content in three is stored, which makes 200 stored and 400 missing among the 600.
  for (std::size_t j = 0; j < 600; ++j) {
    std::string name = "F" + std::to_string(j) + ".wav";
    // The file's name serves as its bytes too, so each stored file has a content and a hash of its
    // own.
    if (j % 3 == 0) {
      { std::ofstream(path, std::ios::binary) << name; }
      std::string hash = platform::hash_file(path)->hash;
      ASSERT_TRUE(backend.put_file(path, hash, name.size()).ok());
      all.push_back({name, hash, name.size()});
    } else {
      // Room for 64 hex digits and the closing zero. The number is padded on the left, so each
      // missing file gets a different hash.
      char hash[65];
      std::snprintf(hash, sizeof hash, "%064zx", j);
      all.push_back({name, hash, 1});
    }
  }
  std::vector<records::FileEntry> reversed(all.rbegin(), all.rend());
  std::vector<records::FileEntry> evens;
  // Takes 300 files, those with an even number. The stored ones among them are the multiples of 6,
  // which are 100, so 200 are missing.
  for (std::size_t j = 0; j < all.size(); j += 2) evens.push_back(all[j]);
  struct Case {
    std::vector<records::FileEntry> files;
    std::uint64_t waiting;
  };
  // The first save lists a single stored content, so the next one brings 599 that the run hasn't
  // met. The reversed list and the even half then ask about known contents in other places, and
  // the repeat of the full list must give 400 again.
  const std::vector<Case> cases{
      {{all[0]}, 0}, {all, 400}, {reversed, 400}, {evens, 200}, {all, 400}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    records::Save s = save("s" + std::to_string(i));
    s.files = cases[i].files;
    ASSERT_TRUE(put_save(backend, s.id, s).ok());
  }
  SaveOutlines counted = load_save_outlines(backend, true);
  ASSERT_EQ(counted.facts.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(counted.facts[i].waiting, cases[i].waiting) << counted.saves[i].id;
  }
}

TEST(PutSave, RefusesARecordThatWouldBeLeftOutAsTooLarge) {
  TempDir store;
  backend::FolderBackend backend(store.path(), "Song");
  records::Save s = save("big");
  // The message alone is as long as a whole record may be, so the fields around it take the record
  // past the limit.
  s.message.assign(kMaxSaveRecordBytes, 'x');
  Status put = put_save(backend, "big", s);
  ASSERT_FALSE(put.ok());
  EXPECT_EQ(put.error(),
            "This version is too large to store as one record (over 64 MiB), so it wasn't saved.");
  // The refusal comes before anything is written, so no oversized record is left for a later
  // reading to count as damaged.
  EXPECT_FALSE(backend.read_record("saves", "big").has_value());
  // A save lays its record out ahead of the write, with the same refusal.
  Result<std::string> laid_out = save_record_bytes(s);
  ASSERT_FALSE(laid_out.ok());
  EXPECT_EQ(laid_out.error(), put.error());
}

TEST(BranchHeads, FollowParentsMergesAndSetAsideIds) {
  auto on = [](std::string id, std::optional<std::string> parent, std::string branch = "main") {
    return save(std::move(id), std::move(parent), std::move(branch));
  };
  auto safety = [&](std::string id, std::string parent) {
    records::Save s = on(std::move(id), std::move(parent));
    s.safety = true;
    return s;
  };
  // The parent is the save that is continued, and from is the other side that is merged in; the
  // branch is that of the merge itself.
  auto merge = [&](std::string id, std::string parent, std::string from, std::string branch) {
    records::Save s = on(std::move(id), std::move(parent), std::move(branch));
    s.merge = records::Merge{std::move(from), {}, {}};
    return s;
  };
  // Takes a save and returns it with the ids added, so it can wrap any of the builders above
  // inside the table.
  auto setting_aside = [&](records::Save s, std::vector<std::string> aside) {
    s.set_aside = std::move(aside);
    return s;
  };
  struct Case {
    std::string name;
    std::vector<records::Save> saves;
    std::string branch;
    std::vector<std::string> heads;
  };
  // A save stops being a head when another save on its own branch names it as parent, merges it or
  // sets it aside. In the resolved fork, D continues C and sets B aside, so D alone is left. A
  // merge on main ends P but not L, which stays the head of S. In the last case the later A is on
  // S, so B on main doesn't continue it and the A on main remains a head.
  std::vector<Case> cases{
      {"a chain", {on("A", {}), on("B", "A")}, "main", {"B"}},
      {"a fork", {on("A", {}), on("B", "A"), on("C", "A")}, "main", {"B", "C"}},
      {"a fork resolved",
       {on("A", {}), on("B", "A"), on("C", "A"), setting_aside(on("D", "C"), {"B"})},
       "main",
       {"D"}},
      {"another branch doesn't continue main", {on("A", {}), on("B", "A", "S")}, "main", {"A"}},
      {"and heads its own", {on("A", {}), on("B", "A", "S")}, "S", {"B"}},
      {"a safety copy is never a head", {on("A", {}), safety("S", "A")}, "main", {"A"}},
      {"a merge from another branch",
       {on("L", {}, "S"), on("P", {}), merge("M", "P", "L", "main")},
       "main",
       {"M"}},
      {"leaves that branch's head",
       {on("L", {}, "S"), on("P", {}), merge("M", "P", "L", "main")},
       "S",
       {"L"}},
      {"a merge within main continues both",
       {on("L", {}), on("P", {}), merge("M", "P", "L", "main")},
       "main",
       {"M"}},
      {"an unknown id set aside changes nothing",
       {setting_aside(on("A", {}), {"Z"})},
       "main",
       {"A"}},
      {"branch names are exact", {on("A", {}, " main ")}, "main", {}},
      // Two saves of one id: the later one's branch decides whether a child continues the id,
      // and an id continued ends every save of it.
      {"a twin id continued on the later one's branch",
       {on("A", {}, "S"), on("A", {}), on("B", "A")},
       "main",
       {"B"}},
      {"a twin id not continued on the earlier one's branch",
       {on("A", {}), on("A", {}, "S"), on("B", "A")},
       "main",
       {"A", "B"}},
  };
  // The heads are pointers into the saves of the case, which live as long as the table does.
  for (const auto& c : cases) {
    EXPECT_EQ(ids(branch_heads(c.saves, c.branch)), c.heads) << c.name;
  }
}

TEST(HistoryTips, ASafetyCopyNeitherIsNorEndsATip) {
  std::vector<records::Save> saves{save("A"), save("B", "A")};
  // B continues A but is a safety copy. So A remains a tip despite having a child, and B, which
  // has none, isn't one.
  saves[1].safety = true;
  EXPECT_THAT(ids(history_tips(saves)), ElementsAre("A"));
}

TEST(FindSave, NamesAVersionThatHasntArrived) {
  std::vector<records::Save> saves{save("A")};
  // A found save comes back as a pointer inside the result, hence the two steps to reach its id.
  EXPECT_EQ((*find_save(saves, "A"))->id, "A");
  // An unknown id gives an error meant for the user to read, so its wording is compared in full
  // and has to change here together with the code.
  EXPECT_EQ(find_save(saves, "B").error(),
            "That version isn't on this computer yet: it may still be syncing, or Dovrel can't "
            "reach Dovrel Sync right now. Try again in a bit.");
}

}  // namespace
}  // namespace dovrel::store
