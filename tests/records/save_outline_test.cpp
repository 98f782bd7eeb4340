// The outline reader keeps its buffers from one save to the next; nothing else may carry over.
#include "records/save_outline.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "records/json.h"

namespace dovrel::records {
namespace {

Save plain(std::string id) {
  Save s;
  s.id = std::move(id);
  s.branch = "main";
  s.files = {{"a.wav", std::string(64, 'a'), 1}};
  return s;
}

TEST(SaveOutline, ASaveLeavingFieldsOutDoesntInheritThemFromTheSaveReadBefore) {
  Save full = plain("full");
  full.parent = "p";
  full.set_aside = {"q"};
  full.safety = true;
  full.install = "inst";
  full.merge = Merge{"m", {}, {}};
  full.changes = {"one"};
  full.sets = {{"a.als", SetSummary{}}};
  Save bare = plain("bare");
  SaveOutline outline;
  ASSERT_TRUE(read_save_outline(*to_pretty_json(full), SIZE_MAX, outline));
  ASSERT_TRUE(read_save_outline(*to_pretty_json(bare), SIZE_MAX, outline));
  EXPECT_EQ(save_of_outline(std::move(outline)), [&] {
    Save expected = bare;
    expected.files.clear();
    return expected;
  }());
}

TEST(SaveOutline, CountsEntriesAsTheWholeReaderDoes) {
  Save s = plain("s");
  s.changes = {"a", "b"};  // with the one file: three entries
  std::string bytes = *to_pretty_json(s);
  SaveOutline outline;
  for (std::size_t limit : {2u, 3u}) {
    bool whole = save_from_bytes_within(bytes, limit).ok();
    EXPECT_EQ(read_save_outline(bytes, limit, outline), whole) << limit;
    EXPECT_EQ(whole, limit == 3u) << limit;
  }
}

// A save whose one set has a track of every field, so that each field the outline only checks
// is in the text.
Save with_set() {
  Save s = plain("s");
  Track audio;
  audio.id = "7";
  audio.name = "Bass";
  audio.kind = "audio";
  audio.group = "Low";
  audio.volume_db = -3.5;
  audio.devices = {"EQ Eight"};
  audio.clips["AudioClip:2"] =
      Clip{"Take", "AudioClip", 1.0, 4.0, std::nullopt, std::nullopt, "Samples/take.wav"};
  audio.clips["AudioClip:1"] = Clip{"Riff", "AudioClip", 0.0, 2.0, 3, "0123456789", std::nullopt};
  Track main;
  main.id = "main";
  main.name = "Main";
  main.kind = "main";
  SetSummary summary;
  summary.tempo = 120;
  summary.tracks = {audio, main};
  summary.locators = {{8.0, "Drop"}};
  summary.plugins = {{"VST3", "Verb", "", "Bass", false, "audio"}};
  summary.samples = {{"Samples/take.wav", "/abs/take.wav", "audio"}};
  summary.facts = {{"key", "value"}};
  s.sets = {{"Song.als", summary}};
  return s;
}

TEST(SaveOutline, AcceptsASetSummaryExactlyWhenTheWholeReaderDoes) {
  const std::string bytes = *to_compact_json(with_set());
  // (what is replaced, by what): faults in fields the outline only checks, and changes that
  // still read.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"\"pan\":0.0", "\"pan\":\"x\""},
      {"\"pan\":0.0", "\"pan\":0.0,\"pan\":1"},
      {"\"pan\":0.0,", ""},
      {"\"pan\":0.0", "\"pan\":0.0,\"extra\":[1,{\"a\":[]}]"},
      {"\"group\":\"Low\"", "\"group\":5"},
      {"\"group\":\"Low\"", "\"group\":null"},
      {"\"devices\":[\"EQ Eight\"]", "\"devices\":[1]"},
      {"\"devices\":[\"EQ Eight\"]", "\"devices\":\"EQ Eight\""},
      {"\"EQ Eight\"", "\"EQ \xff\""},
      {"\"EQ Eight\"", "\"EQ \xc3\xa9\""},
      {"\"color\":0", "\"color\":4294967296"},
      {"\"color\":0,", ""},
      {"\"session_clips\":0", "\"session_clips\":-1"},
      {"\"start\":1.0", "\"start\":null"},
      {"\"notes\":3", "\"notes\":3.5"},
      {"\"AudioClip:1\"", "\"AudioClip:2\""},
      {"\"locators\":[[8.0,\"Drop\"]]", "\"locators\":[[8.0]]"},
      {"\"vendor\":\"\"", "\"vendor\":7"},
      {",\"track_kind\":\"audio\"", ""},
      {"\"kind\":\"audio\"}]", "\"kind\":5}]"},
      {"\"detail\":\"full\"", "\"detail\":\"fine\""},
      {"\"detail\":\"full\"", "\"detail\":{\"coarse\":null}"},
      {"\"facts\":{\"key\":\"value\"}", "\"facts\":{\"key\":1}"},
      {"\"tempo\":120.0", "\"tempo\":true"},
  };
  SaveOutline outline;
  for (const auto& [from, to] : cases) {
    std::string changed = bytes;
    auto at = changed.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    changed.replace(at, from.size(), to);
    bool whole = save_from_bytes_within(changed, SIZE_MAX).ok();
    for (bool keep : {false, true}) {
      EXPECT_EQ(read_save_outline(changed, SIZE_MAX, outline, keep), whole) << to << keep;
    }
  }
  // Every list element and map member of the summaries counts towards the limit.
  for (std::size_t limit = 0; limit < 40; ++limit) {
    EXPECT_EQ(read_save_outline(bytes, limit, outline, true),
              save_from_bytes_within(bytes, limit).ok())
        << limit;
  }
}

// The counts a version row shows, from the whole save.
SetCounts counts_of(const Save& save) {
  SetCounts counts;
  for (const auto& [path, summary] : save.sets) {
    std::uint64_t others = 0;
    for (const Track& t : summary.tracks) others += t.kind != "main";
    counts[path] = {others, summary.plugins.size()};
  }
  return counts;
}

TEST(SaveOutline, ReadsSetSummariesThatRepeatTheSummariesBeforeAsTheWholeReaderDoes) {
  Save other = with_set();
  other.sets["Song.als"].tracks.pop_back();
  Save two = with_set();
  two.sets["B.als"] = two.sets["Song.als"];
  const std::string base = *to_compact_json(with_set());
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string changed = base;
    changed.replace(changed.find(from), from.size(), to);
    return changed;
  };
  // Summaries that read, that read to other counts, and that don't read; each written the same
  // way twice and after one another, so that the second of a pair repeats the bytes of the first.
  const std::vector<std::string> written{
      base,
      *to_pretty_json(with_set()),
      *to_compact_json(other),
      *to_compact_json(two),
      replaced("\"pan\":0.0", "\"pan\":\"x\""),
      replaced("\"name\":\"Bass\"", "\"name\":\"Bass\",\"name\":\"Low\""),
      replaced("\"sets\":{", "\"sets\": \n{"),
      replaced("\"sets\":{", "\"sets\":{\"Song.als\":{},"),
      replaced("\"facts\":{\"key\":\"value\"}}}", "\"facts\":{\"key\":\"value\"}}"),
      replaced("\"facts\":{\"key\":\"value\"}}}", "\"facts\":{\"key\":\"value\"}}}}"),
  };
  SaveOutline outline;
  for (const std::string& first : written) {
    for (const std::string& second : written) {
      for (bool keep : {false, true}) {
        for (const std::string* bytes : {&first, &second, &second}) {
          auto whole = save_from_bytes_within(*bytes, SIZE_MAX);
          ASSERT_EQ(read_save_outline(*bytes, SIZE_MAX, outline, keep), whole.ok()) << *bytes;
          if (!whole) continue;
          EXPECT_EQ(outline.sets.counts, counts_of(*whole)) << *bytes;
          EXPECT_EQ(outline.sets.tracks, keep ? set_tracks_of(whole->sets) : SetTracks{});
        }
      }
    }
  }
  // A repeated map counts its entries towards the limit as when it was read.
  for (std::size_t limit = 0; limit < 40; ++limit) {
    ASSERT_TRUE(read_save_outline(base, SIZE_MAX, outline));
    EXPECT_EQ(read_save_outline(base, limit, outline), save_from_bytes_within(base, limit).ok())
        << limit;
  }
}

// The file list as the outline keeps it, in the whole save's terms.
std::vector<FileEntry> files_of(const SaveOutline& outline) {
  std::vector<FileEntry> files;
  for (const auto& row : outline.files.rows) {
    files.push_back(
        {std::string(outline.files.path(row)), std::string(outline.files.hash(row)), row.size});
  }
  return files;
}

TEST(SaveOutline, ReadsEveryWayOfWritingAFileEntryAsTheWholeReaderDoes) {
  Save s = plain("s");
  s.files = {{"Samples/kick.wav", std::string(64, 'b'), 1234},
             {"Song.als", std::string(64, 'c'), 0}};
  const std::string entry =
      "{\"path\":\"Samples/kick.wav\",\"hash\":\"" + std::string(64, 'b') + "\",\"size\":1234}";
  for (const std::string& bytes : {*to_compact_json(s), *to_pretty_json(s)}) {
    SaveOutline outline;
    ASSERT_TRUE(read_save_outline(bytes, SIZE_MAX, outline));
    EXPECT_EQ(files_of(outline), s.files);
  }
  const std::string compact = *to_compact_json(s);
  ASSERT_NE(compact.find(entry), std::string::npos);
  // Each way of writing the first entry, read or refused; when read, with the same values.
  const std::vector<std::string> entries{
      "{ \"path\" : \"Samples/kick.wav\" ,\n\t\"hash\":\"" + std::string(64, 'b') +
          "\", \"size\" :\r 1234 }",
      "{\"hash\":\"" + std::string(64, 'b') + "\",\"path\":\"Samples/kick.wav\",\"size\":1234}",
      "[\"Samples/kick.wav\",\"" + std::string(64, 'b') + "\",1234]",
      "{\"path\":\"Samples/k\\u00efck.wav\",\"hash\":\"" + std::string(64, 'b') +
          "\",\"size\":1234}",
      "{\"path\":\"Samples/k\\\"ick.wav\",\"hash\":\"" + std::string(64, 'b') + "\",\"size\":1234}",
      "{\"path\":\"Samples/k\xc3\xaf"
      "ck.wav\",\"hash\":\"" +
          std::string(64, 'b') + "\",\"size\":1234}",
      "{\"path\":\"Samples/k\xffick.wav\",\"hash\":\"" + std::string(64, 'b') + "\",\"size\":1234}",
      "{\"path\":\"Samples/k\tick.wav\",\"hash\":\"" + std::string(64, 'b') + "\",\"size\":1234}",
      "{\"path\":\"Samples/kick.wav\",\"hash\":\"" + std::string(64, 'b') +
          "\",\"size\":1234,\"x\":1}",
      "{\"path\":\"Samples/kick.wav\",\"hash\":\"" + std::string(64, 'b') +
          "\",\"size\":1234,\"path\":\"a\"}",
      "{\"path\":\"Samples/kick.wav\",\"hash\":\"" + std::string(64, 'b') + "\"}",
      "{\"path\":\"Samples/kick.wav\",\"hash\":7,\"size\":1234}",
      "{\"path\":\"Samples/kick.wav\",\"hash\":\"" + std::string(64, 'b') + "\",\"size\":01234}",
      "{\"path\":\"Samples/kick.wav\",\"hash\":\"" + std::string(64, 'b') + "\",\"size\":0}",
      "{\"path\":\"Samples/kick.wav\",\"hash\":\"" + std::string(64, 'b') + "\",\"size\":-1}",
      "{\"path\":\"Samples/kick.wav\",\"hash\":\"" + std::string(64, 'b') + "\",\"size\":12.5}",
      "{\"path\":\"Samples/kick.wav\",\"hash\":\"" + std::string(64, 'b') + "\",\"size\":1e3}",
      "{\"path\":\"Samples/kick.wav\",\"hash\":\"" + std::string(64, 'b') +
          "\",\"size\":18446744073709551615}",
      "{\"path\":\"Samples/kick.wav\",\"hash\":\"" + std::string(64, 'b') +
          "\",\"size\":18446744073709551616}",
      "{\"path\":\"Samples/kick.wav\",\"hash\":\"" + std::string(64, 'b') + "\",\"size\":1234",
      "{\"path\":\"Samples/kick.wav\",\"hash\":\"" + std::string(64, 'b') + "\",\"size\":1234}}",
      "{\"path\":\"Samples/kick.wav\" \"hash\":\"" + std::string(64, 'b') + "\",\"size\":1234}",
      "{\"path\":\"Samples/kick.wav",
  };
  SaveOutline outline;
  FileTable before;  // the table read last
  auto expect_as_whole = [&](const std::string& bytes, const std::string& written) {
    auto whole = save_from_bytes_within(bytes, SIZE_MAX);
    ASSERT_EQ(read_save_outline(bytes, SIZE_MAX, outline), whole.ok()) << written;
    if (whole) {
      EXPECT_EQ(files_of(outline), whole->files) << written;
      // A row taken as repeated holds what the row at its place in that table holds.
      const FileTable& files = outline.files;
      EXPECT_NE(files.serial, 0u);
      EXPECT_NE(files.serial, before.serial);
      for (std::size_t i = 0; i < files.rows.size(); ++i) {
        if (!files.rows[i].repeated) continue;
        ASSERT_EQ(files.follows, before.serial) << written;
        ASSERT_LT(i, before.rows.size()) << written;
        const auto& was = before.rows[i];
        EXPECT_EQ(files.path(files.rows[i]), before.path(was)) << written;
        EXPECT_EQ(files.hash(files.rows[i]), before.hash(was)) << written;
        EXPECT_EQ(files.rows[i].size, was.size) << written;
      }
      before = files;
    }
  };
  for (const std::string& written : entries) {
    std::string changed = compact;
    changed.replace(compact.find(entry), entry.size(), written);
    // An entry is taken as the one at its place in the list read before when it repeats that
    // entry's bytes: after the plain save, after the same save, and before the plain save again;
    // and in a list where the entries moved up a place.
    std::string moved = changed;
    moved.insert(changed.find("\"files\":[") + 9, entry + ",");
    for (const std::string* bytes : std::initializer_list<const std::string*>{
             &compact, &changed, &changed, &compact, &moved, &changed}) {
      expect_as_whole(*bytes, written);
    }
  }
}

// A list read after a save whose first entry is a prefix of the one read now, or that ends where
// the bytes of the entry read now end.
TEST(SaveOutline, ReadsAnEntryThatRepeatsPartOfTheEntryBeforeAsTheWholeReaderDoes) {
  Save s = plain("s");
  s.files = {{"Samples/kick.wav", std::string(64, 'b'), 1234}};
  const std::string compact = *to_compact_json(s);
  const std::string size = "\"size\":1234}";
  const std::string hash = std::string(64, 'b');
  const std::vector<std::string> after{
      compact.substr(0, compact.find(size) + size.size() - 1) + "5}]}",
      compact.substr(0, compact.find(size) + size.size()),
      compact.substr(0, compact.find(size) + size.size() - 1),
      compact.substr(0, compact.find(hash) + 10),
      compact.substr(0, compact.find(size) + size.size()) + "}]}",
      compact.substr(0, compact.find(size) + size.size()) + "  ,{}]}",
  };
  SaveOutline outline;
  for (const std::string& bytes : after) {
    ASSERT_TRUE(read_save_outline(compact, SIZE_MAX, outline));
    auto whole = save_from_bytes_within(bytes, SIZE_MAX);
    ASSERT_EQ(read_save_outline(bytes, SIZE_MAX, outline), whole.ok()) << bytes;
    if (whole) {
      EXPECT_EQ(files_of(outline), whole->files) << bytes;
    }
  }
}

// Where the object of the k-th file entry starts in a record's bytes.
std::size_t entry_at(const std::string& bytes, std::size_t k) {
  std::size_t at = bytes.find("\"files\"");
  for (std::size_t i = 0; i <= k; ++i) at = bytes.find("\"path\"", at + 1);
  return bytes.rfind('{', at);
}

// A long list read after lists that share runs of its entries, written byte for byte as there:
// entries changed, added or dropped anywhere, other separators, an entry only the general reader
// takes, a list cut short or closed badly, and limits on the entries that fall inside a run. Each
// is read after the plain list and after the case before it, both ways round, exactly when the
// whole reader reads it and to the same files; a row taken as repeated holds what the row at its
// place in the table read before holds.
TEST(SaveOutline, ReadsRunsOfEntriesRepeatedFromTheListBeforeAsTheWholeReaderDoes) {
  Save base = plain("s");
  base.files.clear();
  for (int i = 0; i < 40; ++i) {
    base.files.push_back(
        {"f/" + std::to_string(i) + ".wav", std::string(64, char('a' + i % 6)), std::uint64_t(i)});
  }
  const std::string pretty = *to_pretty_json(base);
  auto changed = [&](auto change) {
    Save s = base;
    change(s.files);
    return *to_pretty_json(s);
  };
  auto edited = [&](std::size_t k, std::size_t skip, std::string_view with) {
    std::string bytes = pretty;
    return bytes.replace(entry_at(bytes, k) + skip, 0, with);
  };
  struct Case {
    std::string name;
    std::string bytes;
    std::size_t limit = SIZE_MAX;
  };
  const std::string escaped = "{\n      \"path\": \"f/1\\u0032.wav\"";
  std::string general = pretty;
  general.replace(entry_at(pretty, 12), escaped.size() - 5, escaped);
  const std::vector<Case> cases{
      {"the same list", pretty},
      {"a hash changed in the middle", changed([](auto& f) { f[20].hash = std::string(64, 'f'); })},
      {"the first size changed", changed([](auto& f) { f[0].size = 99; })},
      {"the last path changed", changed([](auto& f) { f.back().path = "z.wav"; })},
      {"an entry added in the middle", changed([](auto& f) {
         f.insert(f.begin() + 10, {"n.wav", std::string(64, 'e'), 5});
       })},
      {"an entry dropped", changed([](auto& f) { f.erase(f.begin() + 10); })},
      {"an entry added at the end", changed([](auto& f) {
         f.push_back({"n.wav", std::string(64, 'e'), 5});
       })},
      {"the compact form", *to_compact_json(base)},
      {"a separator widened", edited(25, 0, " ")},
      {"a separator of unusual length", edited(25, 0, std::string(70000, ' '))},
      {"an entry of unusual spacing", edited(25, 1, std::string(70000, ' '))},
      {"an entry with an escape", general},
      {"the list cut inside an entry", pretty.substr(0, entry_at(pretty, 30) + 20)},
      {"the list cut after an entry", pretty.substr(0, entry_at(pretty, 31) - 6)},
      {"a trailing comma",
       [&] {
         std::string bytes = pretty;
         return bytes.replace(bytes.find("}\n  ]"), 1, "},");
       }()},
      {"an entry not closed",
       [&] {
         std::string bytes = pretty;
         return bytes.replace(entry_at(bytes, 21) - 7, 1, " ");
       }()},
      {"a missing comma",
       [&] {
         std::string bytes = pretty;
         return bytes.replace(entry_at(bytes, 15) - 6, 1, " ");
       }()},
      {"a limit inside the run", pretty, 20},
      {"a limit at the list's end", pretty, 40},
      {"a limit past the list", pretty, 41},
  };
  SaveOutline outline;
  FileTable before;  // the table read last
  auto expect_as_whole = [&](const Case& c) {
    SCOPED_TRACE(c.name);
    auto whole = save_from_bytes_within(c.bytes, c.limit);
    ASSERT_EQ(read_save_outline(c.bytes, c.limit, outline), whole.ok());
    if (!whole) return;
    EXPECT_EQ(files_of(outline), whole->files);
    const FileTable& files = outline.files;
    for (std::size_t i = 0; i < files.rows.size(); ++i) {
      if (!files.rows[i].repeated) continue;
      ASSERT_EQ(files.follows, before.serial);
      ASSERT_LT(i, before.rows.size());
      EXPECT_EQ(files.path(files.rows[i]), before.path(before.rows[i])) << i;
      EXPECT_EQ(files.hash(files.rows[i]), before.hash(before.rows[i])) << i;
      EXPECT_EQ(files.rows[i].size, before.rows[i].size) << i;
    }
    before = files;
  };
  const Case plain_list{"the plain list", pretty};
  for (const Case& c : cases) {
    expect_as_whole(plain_list);
    expect_as_whole(c);
    expect_as_whole(c);
    expect_as_whole(plain_list);
  }
  for (std::size_t i = 1; i < cases.size(); ++i) {
    expect_as_whole(cases[i - 1]);
    expect_as_whole(cases[i]);
    expect_as_whole(cases[i - 1]);
  }
  // After the plain list, a list that repeats it from its first entry on takes those rows as
  // repeated, and one that changes an entry takes the others so.
  expect_as_whole(plain_list);
  expect_as_whole(plain_list);
  EXPECT_TRUE(std::all_of(outline.files.rows.begin(), outline.files.rows.end(),
                          [](const FileTable::Row& row) { return row.repeated; }));
  expect_as_whole(cases[1]);
  std::size_t repeated = 0;
  for (const auto& row : outline.files.rows) repeated += row.repeated;
  EXPECT_EQ(repeated, outline.files.rows.size() - 1);
  EXPECT_FALSE(outline.files.rows[20].repeated);
}

// A reader given the record read before compares with that record's bytes in place, and only
// while the caller gives that very record: read without it, or given another, it repeats nothing
// the caller may since have overwritten, even where those bytes now repeat the list read.
TEST(SaveOutline, ComparesWithTheRecordReadBeforeOnlyWhileTheCallerGivesIt) {
  Save s = plain("s");
  s.files.clear();
  for (int i = 0; i < 12; ++i) {
    s.files.push_back({"f/" + std::to_string(i) + ".wav", std::string(64, 'a'), std::uint64_t(i)});
  }
  const std::string first = *to_pretty_json(s);
  s.files[5].size = 7;  // written as long as 5 was
  const std::string other = *to_pretty_json(s);
  ASSERT_EQ(first.size(), other.size());
  auto repeated_rows = [](const SaveOutline& outline) {
    std::size_t n = 0;
    for (const auto& row : outline.files.rows) n += row.repeated;
    return n;
  };
  auto expect_read = [&](const std::string& bytes, const ReadBefore* before, SaveOutline& outline) {
    ASSERT_TRUE(read_save_outline(bytes, SIZE_MAX, outline, false, before));
    EXPECT_EQ(files_of(outline), save_from_bytes_within(bytes, SIZE_MAX)->files);
  };
  for (int given : {0, 1, 2}) {
    SCOPED_TRACE(given == 0   ? "read without the record"
                 : given == 1 ? "given an older record"
                              : "given the record");
    SaveOutline outline;
    std::string kept = first;  // the caller's buffer
    std::string next = first;
    expect_read(kept, nullptr, outline);
    const ReadBefore fresh{};
    expect_read(kept, &fresh, outline);
    const ReadBefore older{kept, outline.files.serial};
    expect_read(next, &older, outline);
    EXPECT_EQ(repeated_rows(outline), s.files.size());
    const ReadBefore last{next, outline.files.serial};
    if (given == 2) {
      expect_read(kept, &last, outline);
      EXPECT_EQ(repeated_rows(outline), s.files.size());
      continue;
    }
    // The caller reuses a buffer for the next record, whose bytes now match the list read.
    kept = other;
    next = other;
    expect_read(other, given == 0 ? nullptr : &older, outline);
    EXPECT_EQ(repeated_rows(outline), 0u);
  }
}

TEST(SaveOutline, KeepsTheTracksOfEachSetWhenAsked) {
  Save s = with_set();
  s.sets["Other.als"] = s.sets["Song.als"];
  s.sets["Other.als"].tracks.pop_back();
  s.sets["Other.als"].plugins.clear();
  SaveOutline outline;
  ASSERT_TRUE(read_save_outline(*to_pretty_json(s), SIZE_MAX, outline, true));
  EXPECT_EQ(outline.sets.tracks, set_tracks_of(s.sets));
  const auto& bass = outline.sets.tracks.at("Song.als").front();
  EXPECT_EQ(bass, (TrackOutline{"7", "Bass", "audio", {"AudioClip:1", "AudioClip:2"}}));
  EXPECT_EQ(outline.sets.counts, (SetCounts{{"Other.als", {1, 0}}, {"Song.als", {1, 1}}}));
  // Read again without them, the outline keeps none of the last save's.
  ASSERT_TRUE(read_save_outline(*to_pretty_json(s), SIZE_MAX, outline, false));
  EXPECT_TRUE(outline.sets.tracks.empty());
  EXPECT_EQ(outline.sets.counts.size(), 2u);
}

}  // namespace
}  // namespace dovrel::records
