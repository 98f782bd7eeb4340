#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "records/json.h"
#include "store/store.h"
#include "support/temp_dir.h"

namespace dovrel::store {
namespace {

using dovrel::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kHash(64, 'a');

records::Save save(std::string id, std::optional<std::string> parent = std::nullopt,
                   std::string branch = "main") {
  records::Save s;
  s.id = std::move(id);
  s.parent = std::move(parent);
  s.branch = std::move(branch);
  return s;
}

std::vector<std::string> ids(const std::vector<const records::Save*>& saves) {
  std::vector<std::string> out;
  for (const auto* s : saves) out.push_back(s->id);
  return out;
}

TEST(SaveIds, AreOneToTwoHundredAsciiLettersDigitsHyphensAndUnderscores) {
  EXPECT_TRUE(is_valid_save_id("20240131T154502123-Studio-PC-0a1b2c3d"));
  EXPECT_TRUE(is_valid_save_id(std::string(200, 'x')));
  EXPECT_TRUE(is_valid_save_id("a_b-C9"));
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
      {"non-ASCII paths that lower-casing keeps apart",
       with_files({{"\xC3\xB6l.wav", kHash, 1}, {"ol.wav", kHash, 1}, {"Ob.WAV", kHash, 1}}), true},
      {"control character", with_files({{"a\x01.wav", kHash, 1}}), false},
      {"delete character", with_files({{"a\x7F.wav", kHash, 1}}), false},
      {"C1 control character", with_files({{"a\xC2\x85.wav", kHash, 1}}), false},
      {"colon", with_files({{"C:/a.wav", kHash, 1}}), false},
      {"backslash", with_files({{"Samples\\a.wav", kHash, 1}}), false},
      {"empty component", with_files({{"Samples//a.wav", kHash, 1}}), false},
      {"dot component", with_files({{"Samples/./a.wav", kHash, 1}}), false},
      {"trailing slash", with_files({{"Samples/", kHash, 1}}), false},
      {"dots inside a name", with_files({{"Samples/..a.wav", kHash, 1}}), true},
      {"hash with a letter past f", with_files({{"a", std::string(63, 'a') + "g", 1}}), false},
      {"hash with a digit and a colon", with_files({{"a", std::string(63, '0') + ":", 1}}), false},
      {"ill-formed UTF-8 in a path", with_files({{"a\xC3.wav", kHash, 1}}), false},
  };
  for (const auto& c : cases) {
    records::Save s = save("s1");
    c.change(s);
    EXPECT_EQ(is_valid_save(s), c.valid) << c.name;
  }
}

TEST(LoadSaves, CountsWhatItLeavesOutAndSortsById) {
  TempDir store;
  backend::FolderBackend backend(store.path(), "Song");
  EXPECT_THAT(load_saves(backend).saves, IsEmpty());
  EXPECT_EQ(load_saves(backend).damaged, 0u);

  ASSERT_TRUE(put_save(backend, "b", save("b", "a")).ok());
  ASSERT_TRUE(put_save(backend, "a", save("a")).ok());
  ASSERT_TRUE(put_save(backend, "self", save("self", "self")).ok());
  ASSERT_TRUE(backend.write_record("saves", "junk", "this is not JSON").ok());
  ASSERT_TRUE(backend.write_record("saves", "trailing", "{\"id\":\"c\"} x").ok());
  SaveHistory history = load_saves(backend);
  EXPECT_THAT(ids([&] {
                std::vector<const records::Save*> p;
                for (const auto& s : history.saves) p.push_back(&s);
                return p;
              }()),
              ElementsAre("a", "b"));
  EXPECT_EQ(history.damaged, 3u);
}

TEST(LoadSaves, AHistoryReadOnSeveralThreadsKeepsItsOrderAndCount) {
  // Enough bytes that the records are read side by side.
  TempDir store;
  backend::FolderBackend backend(store.path(), "Song");
  std::vector<records::FileEntry> files;
  for (int f = 0; f < 4000; ++f) {
    files.push_back({"Samples/Take " + std::to_string(f) + ".wav", kHash, std::uint64_t(f)});
  }
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) {
    char id[8];
    std::snprintf(id, sizeof id, "s%02d", 39 - i);
    records::Save s = save(id);
    s.files = files;
    if (i == 7) s.files.push_back({"samples/take 1.wav", kHash, 1});  // a case twin: dropped
    if (i != 7) expected.push_back(id);
    ASSERT_TRUE(put_save(backend, id, s).ok());
  }
  ASSERT_TRUE(backend.write_record("saves", "junk", "{\"id\": [").ok());
  std::sort(expected.begin(), expected.end());
  SaveHistory history = load_saves(backend);
  std::vector<std::string> got;
  for (const auto& s : history.saves) got.push_back(s.id);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(history.damaged, 2u);
  ASSERT_FALSE(history.saves.empty());
  EXPECT_EQ(history.saves.front().files, files);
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
  auto merge = [&](std::string id, std::string parent, std::string from, std::string branch) {
    records::Save s = on(std::move(id), std::move(parent), std::move(branch));
    s.merge = records::Merge{std::move(from), {}, {}};
    return s;
  };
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
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ids(branch_heads(c.saves, c.branch)), c.heads) << c.name;
  }
}

TEST(HistoryTips, ASafetyCopyNeitherIsNorEndsATip) {
  std::vector<records::Save> saves{save("A"), save("B", "A")};
  saves[1].safety = true;
  EXPECT_THAT(ids(history_tips(saves)), ElementsAre("A"));
}

TEST(FindSave, NamesAVersionThatHasntArrived) {
  std::vector<records::Save> saves{save("A")};
  EXPECT_EQ((*find_save(saves, "A"))->id, "A");
  EXPECT_EQ(find_save(saves, "B").error(),
            "That version isn't on this computer yet: it may still be syncing, or Dovrel can't "
            "reach Dovrel Sync right now. Try again in a bit.");
}

}  // namespace
}  // namespace dovrel::store
