// The file-by-file layer of a merge and the track keys, as golden texts.
#include <gtest/gtest.h>

#include "lines/lines.h"

namespace dovrel::lines {
namespace {

// Builds an entry whose hash is the content padded on the left with zeros to 64 characters: "k1"
// becomes 62 zeros and "k1", with size 2. The content must not be longer than 64 characters,
// because the subtraction is unsigned and would wrap.
records::FileEntry file(const std::string& path, const std::string& content) {
  return {path, std::string(64 - content.size(), '0') + content, content.size()};
}

// Fills in just the user, branch and files; the id and parent stay at their defaults, so these
// tests do not depend on any stored history.
records::Save side(const std::string& user, const std::string& branch,
                   std::vector<records::FileEntry> files) {
  records::Save s;
  s.user = user;
  s.branch = branch;
  s.files = std::move(files);
  return s;
}

// Shows a file as its path and the last four of its 64 hash characters, so "k1" reads as "00k1"
// and the expected lists tell at a glance whose content won.
std::vector<std::string> listed(const MergedFiles& merged) {
  std::vector<std::string> out;
  for (const auto& f : merged.files) out.push_back(f.path + "=" + f.hash.substr(60));
  return out;
}

// The letter in a content names the file and the digit the side: 0 for base, 1 for this side, 2
// for incoming. A path missing from a list is a file that side does not have, so pad.wav with p0,
// p1 and p0 was changed here alone and keeps p1.
TEST(MergeNotes, EveryRowOfTheFileRules) {
  MergeContext c;
  c.line = "ana's line";
  // target (this side), incoming (ana) and base, one path per row of the rules.
  c.base = side("base", "main",
                {file("both-removed.wav", "b0"), file("changed-here-removed-there.wav", "c0"),
                 file("kick.wav", "k0"), file("pad.wav", "p0"), file("removed-there.wav", "r0"),
                 file("removed-there-used.wav", "u0"), file("removed-here.wav", "h0"),
                 file("removed-here-changed.als", "s0"), file("same.wav", "m0"),
                 file("song.als", "a0"), file("taken.wav", "t0")});
  c.target = side("ben", "main",
                  {file("changed-here-removed-there.wav", "c1"), file("kick.wav", "k1"),
                   file("new-both.als", "n1"), file("notes.txt", "x1"), file("pad.wav", "p1"),
                   file("removed-there.wav", "r0"), file("removed-there-used.wav", "u0"),
                   file("same.wav", "m0"), file("song.als", "a1"), file("taken.wav", "t0")});
  c.incoming = side("ana", "ana's line",
                    {file("added-there.wav", "d2"), file("kick.wav", "k2"),
                     file("new-both.als", "n2"), file("notes.txt", "x2"), file("pad.wav", "p0"),
                     file("removed-here.wav", "h0"), file("removed-here-changed.als", "s2"),
                     file("same.wav", "m0"), file("song.als", "a2"), file("taken.wav", "t2")});
  // Of the three .als files, song.als alone is in all three versions and differs on both sides.
  // new-both.als has no base and removed-here-changed.als is gone from this side, so those two are
  // settled as whole files.
  EXPECT_EQ(sets_to_merge(c), std::vector<std::string>{"song.als"});

  // Stands in for the text of a merged set. It names one of the two files that the incoming side
  // removed, which is why that one stays and removed-there.wav goes.
  const std::vector<std::string> merged_texts = {
      "<SampleRef><FileRef><Path Value=\"removed-there-used.wav\" /></FileRef></SampleRef>"};
  // The map gives the name under which the incoming side's file is kept next to this side's. It
  // covers the two conflicts that end with both files in the list.
  MergedFiles merged =
      merge_notes(c, {{"kick.wav", "kick (from ana).wav"}, {"notes.txt", "notes (from ana).txt"}},
                  merged_texts);
  // song.als is not listed, since its content comes from merging the set. removed-here-changed.als
  // is also absent: keeping this side's means it stays removed, although the incoming side changed
  // it to s2.
  EXPECT_EQ(listed(merged), (std::vector<std::string>{
                                "added-there.wav=00d2", "changed-here-removed-there.wav=00c1",
                                "kick (from ana).wav=00k2", "kick.wav=00k1", "new-both.als=00n1",
                                "notes (from ana).txt=00x2", "notes.txt=00x1", "pad.wav=00p1",
                                "removed-there-used.wav=00u0", "same.wav=00m0", "taken.wav=00t2"}));
  EXPECT_EQ(merged.notes,
            (std::vector<std::string>{
                "kick.wav changed on both sides; kept this side's, and ana's as kick (from "
                "ana).wav.",
                "new-both.als: both sides made it new; kept this side's.",
                "notes.txt changed on both sides; kept this side's, and ana's as notes (from "
                "ana).txt.",
                "removed-here-changed.als: both sides changed or removed it; kept this side's.",
                "ana removed removed-there-used.wav, but the merged set still uses it: kept."}));

  // The preview has no copies and no merged sets: the same rows, fewer words.
  MergedFiles preview = merge_notes(c, {}, {});
  // With no copy name to give, the note stops after this side's file. Four notes are left of five,
  // because without a merged text nothing shows that removed-there-used.wav is still used.
  EXPECT_EQ(preview.notes[0], "kick.wav changed on both sides; kept this side's.");
  EXPECT_EQ(preview.notes.size(), 4u);
}

// A reference gives the path either in one value or as folder elements with a separate name. Both
// must lead to the same answer, with the ampersand escaped in the XML and plain in the path asked
// for.
TEST(MergeNotes, AFileIsUsedWhereEitherLayoutOfAReferenceNamesIt) {
  const std::string live11 =
      "<FileRef><RelativePath Value=\"Samples/Imported/kick &amp; snare.wav\" />"
      "<Path Value=\"/Users/ana/Song Project/Samples/Imported/kick &amp; snare.wav\" />"
      "</FileRef>";
  // No single value here holds the path. It has to be put together from the Dir values in order
  // and then the name: Samples, Imported, kick & snare.wav.
  const std::string live10 =
      "<FileRef><HasRelativePath Value=\"true\" /><RelativePath>"
      "<RelativePathElement Id=\"0\" Dir=\"Samples\" />"
      "<RelativePathElement Id=\"1\" Dir=\"Imported\" /></RelativePath>"
      "<Name Value=\"kick &amp; snare.wav\" /></FileRef>";
  struct Case {
    const std::string* text;
    const char* path;
    bool used;
  };
  // The misses are near ones: kick.wav shares the folders and the start of the name, and hat.wav
  // shares the folders alone, so neither a partial name nor a matching folder may count as use.
  const Case cases[] = {
      {&live11, "Samples/Imported/kick & snare.wav", true},
      {&live10, "Samples/Imported/kick & snare.wav", true},
      {&live11, "Samples/Imported/kick.wav", false},
      {&live10, "Samples/Imported/hat.wav", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(set_uses_file({*c.text}, c.path), c.used);
  }
}

// A copy name puts the user before the extension and adds a number, starting at 2, while the name
// is taken. Path parts in the user name are dropped, and if nothing is left, "someone" takes its
// place.
TEST(MergeNotes, CopyNamesStayInTheFolderAndFreeOfOtherFiles) {
  struct Case {
    const char* path;
    const char* user;
    std::set<std::string_view> taken;
    const char* name;
  };
  // In "a.b/c" the dot belongs to the folder, so the file has no extension and the suffix goes at
  // the very end.
  const Case cases[] = {
      {"notes.txt", "ana", {}, "notes (from ana).txt"},
      {"notes.txt", "ana", {"notes (from ana).txt"}, "notes (from ana 2).txt"},
      {"notes.txt",
       "ana",
       {"notes (from ana).txt", "notes (from ana 2).txt"},
       "notes (from ana 3).txt"},
      // No trailing dot, and the extension is the file's own.
      {"README", "ana", {}, "README (from ana)"},
      {"a.b/c", "ana", {}, "a.b/c (from ana)"},
      // Whatever a user name holds, the copy stays beside the file it copies.
      {"Samples/kick.wav", "/../../x", {}, "Samples/kick (from x).wav"},
      {"Samples/kick.wav", "../..", {}, "Samples/kick (from someone).wav"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(copy_name(c.path, c.user, c.taken), c.name) << c.path << " " << c.user;
  }
}

// The path asked for is plain while the set holds &amp; and &quot;, so the two match only once one
// is converted. "Samples/a&b" is just the start of the stored path and must not match, and with no
// texts no file is used.
TEST(MergeNotes, ASetUsesAFileOnlyByItsEscapedPath) {
  const std::vector<std::string> texts = {R"(<Path Value="Samples/a&amp;b &quot;x&quot;.wav" />)"};
  EXPECT_TRUE(set_uses_file(texts, "Samples/a&b \"x\".wav"));
  EXPECT_FALSE(set_uses_file(texts, "Samples/a&b"));
  EXPECT_FALSE(set_uses_file({}, "Samples/a&b \"x\".wav"));
}

// Puts the tracks into song.als alone, in the order given. With no ids the set gets no entry at
// all.
records::Save with_tracks(const std::string& user, const std::string& branch,
                          const std::vector<std::string>& ids) {
  records::Save s = side(user, branch, {});
  for (const auto& id : ids) {
    records::Track t;
    t.id = id;
    t.kind = "midi";
    s.sets["song.als"].tracks.push_back(t);
  }
  return s;
}

// Merging compares tracks by key, so tracks of the shared version that were paired earlier are
// renamed to the line's ids, while the line's own tracks keep theirs.
TEST(MergeKeys, SharedTracksTakeTheLinesIdsAndNeverACollidingOne) {
  MergeContext c;
  // Each pair reads line id, then shared id. Shared 20 becomes "5", so the shared version's own
  // track 5 has to move aside to "main:5" or two tracks would have one key. Of the two line ids
  // paired with 12, the expected key is "8". Track 30 has no pair and no clash, so it gets no
  // entry.
  c.line = "ana's line";
  // Two merges paired line ids 3 and 8 with the shared track 12; line id 5 is another track.
  c.key_maps = {{"song.als", {{"3", "12"}, {"5", "20"}, {"8", "12"}}}};
  c.target = with_tracks("ben", "main", {"5", "12", "20", "30"});
  c.base = with_tracks("ben", "main", {"12"});
  c.incoming = with_tracks("ana", "ana's line", {"3", "5"});
  // Makers are looked up by set and shared id, but the tracks to ask about come out under their
  // new keys: ben's 12 as "8" and cleo's 5 as "main:5". Track 20 has no maker here and is not
  // asked about, and the entry for other.als has no effect on song.als.
  c.makers = {{{"song.als", "12"}, "ben"},
              {{"song.als", "30"}, "ana"},
              {{"song.als", "5"}, "cleo"},
              {{"other.als", "1"}, "ben"}};
  auto keys = merge_keys(c, "song.als");
  EXPECT_EQ(keys.target,
            (std::map<std::string, std::string>{{"12", "8"}, {"20", "5"}, {"5", "main:5"}}));
  // The pair for 20 is here although the base has no such track, as the pairs come from the map.
  // "main:5" is missing because the base has no track 5 to clash.
  EXPECT_EQ(keys.base, (std::map<std::string, std::string>{{"12", "8"}, {"20", "5"}}));
  EXPECT_TRUE(keys.incoming.empty());
  // Tracks other people made are asked about; the incoming user's own are not.
  EXPECT_EQ(keys.ask_on_removal, (std::set<std::string>{"8", "main:5"}));

  // A set no merge paired has no keys; bringing the shared version in asks nothing.
  EXPECT_TRUE(keys_for_save(c.target, c.line, "other.als", c.key_maps).empty());
  // The questions rest on the makers alone: with none known, the same tracks and pairs give an
  // empty set.
  c.makers.clear();
  EXPECT_TRUE(merge_keys(c, "song.als").ask_on_removal.empty());
}

}  // namespace
}  // namespace dovrel::lines
