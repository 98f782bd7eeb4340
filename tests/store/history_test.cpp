#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "records/json.h"
#include "store/store.h"
#include "store/store_fixtures.h"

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
      {"merged from itself", [](records::Save& s) { s.merge = records::Merge{s.id, {}, {}}; },
       false},
      {"merged from a bad id", [](records::Save& s) { s.merge = records::Merge{"", {}, {}}; },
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
       "main", {"D"}},
      {"another branch doesn't continue main", {on("A", {}), on("B", "A", "S")}, "main", {"A"}},
      {"and heads its own", {on("A", {}), on("B", "A", "S")}, "S", {"B"}},
      {"a safety copy is never a head", {on("A", {}), safety("S", "A")}, "main", {"A"}},
      {"a merge from another branch",
       {on("L", {}, "S"), on("P", {}), merge("M", "P", "L", "main")}, "main", {"M"}},
      {"leaves that branch's head", {on("L", {}, "S"), on("P", {}), merge("M", "P", "L", "main")},
       "S", {"L"}},
      {"a merge within main continues both",
       {on("L", {}), on("P", {}), merge("M", "P", "L", "main")}, "main", {"M"}},
      {"an unknown id set aside changes nothing", {setting_aside(on("A", {}), {"Z"})}, "main",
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
