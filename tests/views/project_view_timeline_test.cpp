// The version rows of the project view: which saves are heads, the version the user is behind,
// forks, and what each row counts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "views/project_view.h"
#include "views/project_view_fixture.h"

namespace dovrel::views {
namespace {

using dovrel::testing::fake_hash;
using dovrel::testing::TwoComputerStore;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// An exchange place that holds the contents it is given and counts what it is asked.
class CountingBackend final : public backend::Backend {
 public:
  // Tests fill this directly, since put_file keeps nothing. Left empty, it makes every content
  // count as missing.
  std::set<std::string> stored;
  // Only missing_hashes adds to this; a question put through has_file leaves no trace here.
  std::vector<std::string> asked;  // every hash asked about, in order

  bool has_file(std::string_view hash, std::uint64_t) override {
    return stored.count(std::string(hash)) > 0;
  }
  Status put_file(const std::filesystem::path&, std::string_view, std::uint64_t) override {
    return {};
  }
  Result<std::unique_ptr<backend::ByteReader>> open_file(std::string_view) override {
    return fail("not here");
  }
  std::vector<backend::NamedRecord> read_records(std::string_view) override { return {}; }
  std::vector<std::string> read_record_data(std::string_view) override { return {}; }
  std::string_view backend_kind() const override { return "folder"; }
  bool is_offline() override { return false; }
  std::optional<std::string> read_record(std::string_view, std::string_view) override {
    return std::nullopt;
  }
  Status write_record(std::string_view, std::string_view, std::string_view) override { return {}; }
  // Keeps the order and any repeats of the request, so a caller that doesn't remove duplicates
  // first shows up in the list of asked hashes. Sizes are ignored.
  std::vector<std::string> missing_hashes(std::span<const backend::HashAndSize> pairs) override {
    std::vector<std::string> missing;
    for (const auto& p : pairs) {
      // Recorded before the lookup, so contents that are present are listed too.
      asked.push_back(p.hash);
      if (!stored.count(p.hash)) missing.push_back(p.hash);
    }
    return missing;
  }
  Status take_turn(std::string_view, std::string_view) override { return {}; }
  Status hand_back_turn(std::string_view, std::string_view) override { return {}; }
};

// Without a parent the save starts a history. Files, sets and install are left at their defaults,
// so tests that look at those fill them in afterwards.
records::Save save(std::string id, std::string branch, std::optional<std::string> parent = {},
                   bool safety = false) {
  records::Save s;
  s.id = std::move(id);
  s.branch = std::move(branch);
  s.parent = std::move(parent);
  s.safety = safety;
  s.machine = "Ana PC";
  return s;
}

// The parent stays the previous save on the save's own branch; the line merged in is named only in
// the merge record.
records::Save merged(std::string id, std::string branch, std::string parent, std::string from) {
  records::Save s = save(std::move(id), std::move(branch), std::move(parent));
  s.merge = records::Merge{std::move(from), {}, {}};
  return s;
}

std::vector<std::string> ids(const std::vector<records::SaveView>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.id);
  return out;
}

std::vector<std::string> heads(const std::vector<records::SaveView>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) {
    if (r.is_head) out.push_back(r.id);
  }
  return out;
}

// A save stops being a head once a later save on the same branch names it as parent. Safety copies
// don't count as continuing it, nor do saves on other branches or merges. In the fork case B1 and
// B2 both continue A, so both are heads. With base B1, the newest head B2 isn't reached by going
// forward from the base, so nothing is behind, and the fork is reported instead.
TEST(VersionRows, HeadsBehindAndForks) {
  struct Case {
    std::string name;
    std::vector<records::Save> saves;  // in id order, as load_saves gives them
    std::optional<std::string> base;
    std::vector<std::string> heads;  // newest first, as the timeline lists them
    std::optional<std::string> behind;
    // In id order, unlike the heads. Empty while the branch has a single head: with A on main and
    // C on "own" there are two heads but no fork of main.
    std::vector<std::string> forked;
  };
  std::vector<Case> cases{
      {"a save continued on its branch is no head",
       {save("A", "main"), save("B", "main", "A")},
       "A",
       {"B"},
       "B",
       {}},
      {"on the newest version nothing is behind",
       {save("A", "main"), save("B", "main", "A")},
       "B",
       {"B"},
       std::nullopt,
       {}},
      {"another branch doesn't continue main",
       {save("A", "main"), save("C", "own", "A")},
       "A",
       {"C", "A"},
       std::nullopt,
       {}},
      {"a merge into main leaves the merged line's head a head",
       {save("A", "main"), save("L", "own", "A"), merged("M", "main", "A", "L")},
       std::nullopt,
       {"M", "L"},
       "M",
       {}},
      {"a safety copy continues nothing and is no head",
       {save("A", "main"), save("B", "main", "A"), save("S", "main", "B", true)},
       "B",
       {"B"},
       std::nullopt,
       {}},
      {"a base on the other side of a fork isn't behind the newer head",
       {save("A", "main"), save("B1", "main", "A"), save("B2", "main", "A")},
       "B1",
       {"B2", "B1"},
       std::nullopt,
       {"B1", "B2"}},
      {"without a base the newest head is behind",
       {save("A", "main"), save("B", "main", "A")},
       std::nullopt,
       {"B"},
       "B",
       {}},
      {"a branch of safety copies only has no latest version",
       {save("A", "main", {}, true)},
       std::nullopt,
       {},
       std::nullopt,
       {}},
  };
  for (const auto& c : cases) {
    CountingBackend backend;
    VersionRows rows(backend, c.saves, TwoComputerStore::ana(), c.base);
    auto timeline = rows.timeline({});
    std::vector<std::string> newest_first;
    // The expected rows are all saves reversed, so safety copies must stay in the timeline even
    // though they are never heads.
    for (auto it = c.saves.rbegin(); it != c.saves.rend(); ++it) newest_first.push_back(it->id);
    EXPECT_EQ(ids(timeline), newest_first) << c.name;
    EXPECT_EQ(heads(timeline), c.heads) << c.name;
    auto behind = rows.behind("main");
    EXPECT_EQ(behind ? std::optional(behind->id) : std::nullopt, c.behind) << c.name;
    EXPECT_EQ(ids(rows.forked("main")), c.forked) << c.name;
  }
}

// Four tracks give a count of 3, because the one of kind "main" is left out; the five identical
// plugins count as 5, not as one.
TEST(VersionRows, RowsCountWhatTheirSaveHolds) {
  records::SetSummary set;
  set.tracks = {testing::track("1", "Kick", "audio"), testing::track("2", "Bass", "midi"),
                testing::track("3", "Pad", "midi"), testing::track("main", "Main", "main")};
  for (int i = 0; i < 5; ++i) set.plugins.push_back(testing::plugin("P", "VST3", "Pad"));
  records::Save first = save("A", "main");
  first.install = "ia";
  first.machine = "Old name";
  first.files = {{"Song.als", fake_hash('1'), 10},
                 {"a.wav", fake_hash('2'), 20},
                 {"b.wav", fake_hash('2'), 20}};
  first.sets = {{"Song.als", set}};
  records::Save second = merged("B", "main", "A", "L");
  second.install = "ib";
  second.machine = "Ana PC";
  second.set_aside = {"X"};
  // Copies the list as it is now, so it has to come after the first save's files are set.
  second.files = first.files;
  second.files.push_back({"c.wav", fake_hash('3'), 5});
  std::vector<records::Save> saves{first, second};

  CountingBackend backend;
  backend.stored = {fake_hash('1')};
  VersionRows rows(backend, saves, TwoComputerStore::ana(), "A");
  // The pair given for a save id becomes that row's audio and open notes. B has no entry and gets
  // zeros.
  auto timeline = rows.timeline({{"A", {2, 1}}});
  ASSERT_EQ(timeline.size(), 2u);
  const records::SaveView& b = timeline[0];
  const records::SaveView& a = timeline[1];

  EXPECT_EQ(a.counts,
            (std::map<std::string, std::pair<std::uint64_t, std::uint64_t>>{{"Song.als", {3, 5}}}));
  EXPECT_THAT(b.counts, IsEmpty());
  EXPECT_EQ(a.files, 3u);
  // 10 + 20 + 20: the content shared by two paths is added once for each path.
  EXPECT_EQ(a.bytes, 50u);
  // Two paths with one missing content are two files waiting.
  EXPECT_EQ(a.waiting_files, 2u);
  // The two paths with content '2' plus c.wav; content '1' is stored, so Song.als isn't waiting.
  EXPECT_EQ(b.waiting_files, 3u);
  // Each content is asked about once, however many rows hold it.
  EXPECT_THAT(backend.asked, ElementsAre(fake_hash('1'), fake_hash('2'), fake_hash('3')));
  // The same install id is this computer whatever the machine is called now; another install id
  // isn't, even under this computer's name.
  EXPECT_TRUE(a.mine);
  EXPECT_FALSE(b.mine);
  EXPECT_TRUE(a.is_base);
  EXPECT_FALSE(b.is_base);
  EXPECT_EQ(b.merged_from, "L");
  EXPECT_EQ(a.merged_from, std::nullopt);
  EXPECT_EQ(a.audio, 2u);
  EXPECT_EQ(a.open_notes, 1u);
  EXPECT_EQ(b.audio, 0u);
  EXPECT_EQ(b.open_notes, 0u);
}

// Going back needs both a local project and a newer version ahead of its base. Each half of the
// test takes away one of the two, while the golden test covers the case where both hold.
TEST(ProjectViewTimeline, WentBackOnlyWhileANewerVersionIsAhead) {
  TwoComputerStore store;
  store.settings().projects["Song"].base = TwoComputerStore::kBass;  // the newest version
  auto view = project_view(store.settings(), "Song", TwoComputerStore::ana());
  ASSERT_TRUE(view.ok()) << view.error();
  EXPECT_EQ(view->behind, std::nullopt);
  EXPECT_FALSE(view->went_back);

  // Not set up here: the newest version of main is ahead, but nobody went back.
  store.settings().projects.clear();
  // The shared folder is found through the store root, not the project entry, so both versions are
  // still there to list.
  view = project_view(store.settings(), "Song", TwoComputerStore::ana());
  ASSERT_TRUE(view.ok()) << view.error();
  ASSERT_TRUE(view->behind);
  EXPECT_EQ(view->behind->id, TwoComputerStore::kBass);
  EXPECT_FALSE(view->went_back);
  EXPECT_EQ(view->local, std::nullopt);
  EXPECT_EQ(view->local_path, std::nullopt);
  // notes.txt is still in the folder, but without a project entry it isn't compared, so the advice
  // to save changes is gone.
  EXPECT_THAT(view->general, IsEmpty());
}

}  // namespace
}  // namespace dovrel::views
