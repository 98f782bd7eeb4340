/*
 * Checks how computers sharing one store folder agree on who has the set, and how each describes
 * itself to the others. A computer keeps its own turn record in the store, and the holder is
 * worked out by comparing those records, so the tests write turns directly or through write_turn
 * and claim_turn and then ask who holds. Clock and sleep are replaced where the outcome depends on
 * time, and a wrapping backend slips a rival's take in at the worst moment. The last race uses
 * real threads. Machine records follow the same naming by install id, with the machine name
 * standing in for records that have none.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <barrier>
#include <functional>
#include <thread>

#include "backend/record_access.h"
#include "platform/platform.h"
#include "records/json.h"
#include "store/store.h"
#include "support/files.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace dovrel::store {
namespace {

using dovrel::testing::read_file;
using dovrel::testing::ScopedEnv;
using dovrel::testing::TempDir;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;
namespace fs = std::filesystem;

records::Turn turn(std::string machine, bool holding, std::string time, std::string install = "",
                   std::string user = "u") {
  records::Turn t;
  t.machine = std::move(machine);
  t.user = std::move(user);
  t.holding = holding;
  t.time = std::move(time);
  t.install = std::move(install);
  return t;
}

// Each turn under the name its computer keeps it under.
void store_turns(backend::Backend& backend, const std::vector<records::Turn>& turns) {
  for (const auto& t : turns) {
    // The name comes from the install id or, without one, from the machine name. In the table
    // below, that lets an old and a new record of machine M exist side by side instead of one
    // overwriting the other.
    const std::string name = backend::installation_name(t.install, t.machine);
    ASSERT_TRUE(backend::put_record(backend, "turns", name, t).ok());
  }
}

TEST(CurrentHolder, FollowsTheNewestCountedHoldingTurn) {
  struct Case {
    std::string name;
    std::vector<records::Turn> turns;
    std::optional<std::string> holder;  // machine
    std::optional<std::string> handed_back;
  };
  // Cases three and four use the same pair of records and change just the date of the old one.
  // Dated the 1st, it is superseded by the hand-back of the 2nd, and nobody holds. Dated the 3rd,
  // it is the newer word from that machine and still holds, and the hand-back on file isn't
  // reported.
  std::vector<Case> cases{
      {"nobody took it", {}, std::nullopt, std::nullopt},
      {"the later take wins",
       {turn("A", true, "2024-01-01T10:00:00+00:00", "ia"),
        turn("B", true, "2024-01-01T10:00:00.500+00:00", "ib")},
       "B",
       std::nullopt},
      {"an old record without install id gives way to the same machine's newer one",
       {turn("M", true, "2024-01-01T10:00:00+00:00"),
        turn("M", false, "2024-01-02T10:00:00+00:00", "im")},
       std::nullopt,
       "M"},
      {"but not to an older one",
       {turn("M", true, "2024-01-03T10:00:00+00:00"),
        turn("M", false, "2024-01-02T10:00:00+00:00", "im")},
       "M",
       std::nullopt},
      {"an old record alone still holds",
       {turn("M", true, "2024-01-01T10:00:00+00:00")},
       "M",
       std::nullopt},
      {"the newest hand-back",
       {turn("A", false, "2024-01-01T10:00:00+00:00", "ia"),
        turn("B", false, "2024-01-02T10:00:00+00:00", "ib")},
       std::nullopt,
       "B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir store;
    backend::FolderBackend backend(store.path(), "Song");
    store_turns(backend, c.turns);
    auto holder = current_holder(backend);
    EXPECT_EQ(holder ? std::optional(holder->machine) : std::nullopt, c.holder);
    auto back = last_hand_back(backend);
    EXPECT_EQ(back ? std::optional(back->machine) : std::nullopt, c.handed_back);
  }
}

TEST(CurrentHolder, DamagedTurnRecordsAreIgnored) {
  TempDir store;
  backend::FolderBackend backend(store.path(), "Song");
  ASSERT_TRUE(backend.write_record("turns", "junk", "not json").ok());
  // Valid JSON, but without the fields that say whether and when the turn was taken, so it has to
  // be skipped like the junk above. Otherwise one damaged record could block the set for
  // everybody.
  ASSERT_TRUE(backend.write_record("turns", "half", R"({"machine":"A","user":"a"})").ok());
  EXPECT_FALSE(current_holder(backend).has_value());
  EXPECT_TRUE(check_holder(records::Settings{}, backend).ok());
}

TEST(StaleHoldingTurn, IsAHoldingTurnOtherThanTheHolders) {
  records::Turn holder = turn("A", true, "t1", "ia");
  EXPECT_FALSE(is_stale_holding_turn(holder, holder));
  EXPECT_FALSE(is_stale_holding_turn(holder, turn("B", false, "t2", "ib")));
  // The same computer with another time is an earlier take, not the current one. The next line has
  // the same machine and time, and differs by install id alone.
  EXPECT_TRUE(is_stale_holding_turn(holder, turn("A", true, "t0", "ia")));
  EXPECT_TRUE(is_stale_holding_turn(holder, turn("A", true, "t1", "other")));
  // With no holder at all, a turn that still says it is holding is stale by definition.
  EXPECT_TRUE(is_stale_holding_turn(std::nullopt, holder));
}

// Two computers, each with its own configuration folder, sharing one store folder.
class TwoComputers : public ::testing::Test {
 protected:
  TempDir dir_;
  ScopedEnv env_{{{"DOVREL_STORE", (dir_ / "Store").string()},
                  {"HOME", (dir_ / "home").string()},
                  {"COMPUTERNAME", std::nullopt}}};

  records::Settings computer(const std::string& name, const std::string& user) {
    // The folder is named after the user and not the machine, so two computers with the same
    // machine name still get separate settings and install ids. The variables last only for this
    // call; afterwards the returned settings are what tells the computers apart.
    ScopedEnv here({{"DOVREL_CONFIG_DIR", (dir_ / ("config of " + user)).string()},
                    {"DOVREL_MACHINE", name},
                    {"USER", user}});
    return load_settings();
  }
};

TEST_F(TwoComputers, OneHoldsTheSetAndTheOtherIsRefusedUntilItIsHandedBack) {
  records::Settings ana = computer("Studio", "ana");
  records::Settings bo = computer("Laptop", "bo");
  ASSERT_NE(ana.install, bo.install);
  auto at_ana = backend::open_backend(ana, "Song");
  auto at_bo = backend::open_backend(bo, "Song");

  ASSERT_TRUE(write_turn(ana, *at_ana, true).ok());
  // Read straight from the file, because other computers depend on its place and name: the turns
  // folder of the project, under the install id.
  records::Turn stored = *records::from_json_text<records::Turn>(
      read_file(dir_ / "Store" / "Song" / "turns" / (ana.install + ".json")));
  EXPECT_EQ(stored.machine, "Studio");
  EXPECT_EQ(stored.user, "ana");
  EXPECT_TRUE(stored.holding);
  EXPECT_EQ(stored.install, ana.install);
  EXPECT_THAT(stored.time, MatchesRegex("[0-9-]{10}T[0-9:]{8}(\\.[0-9]+)?\\+00:00"));

  EXPECT_TRUE(check_holder(ana, *at_ana).ok());
  Status refused = check_holder(bo, *at_bo);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "ana has the set right now. Ask them to hand it back first, or save your parts on a "
            "side branch.");
  // Nobody has handed the set back yet, and a turn that is held doesn't count as a hand-back.
  EXPECT_FALSE(last_hand_back(*at_bo).has_value());

  ASSERT_TRUE(write_turn(ana, *at_ana, false).ok());
  EXPECT_TRUE(check_holder(bo, *at_bo).ok());
  // Handing back keeps Ana's record and marks it as not holding, which is how Bo's side can still
  // tell who had the set last.
  EXPECT_EQ(last_hand_back(*at_bo)->user, "ana");
}

TEST_F(TwoComputers, ACloneWithTheSameMachineNameIsSomeoneElse) {
  records::Settings original = computer("Studio", "ana");
  records::Settings clone = computer("Studio", "bo");
  auto backend = backend::open_backend(original, "Song");
  ASSERT_TRUE(write_turn(original, *backend, true).ok());
  // Both computers are called Studio, so a comparison by machine name would take the clone for the
  // holder and let it in.
  EXPECT_EQ(check_holder(clone, *backend).error().substr(0, 24), "ana has the set right no");

  // Without install ids the machine name decides, and the record is named by its slug.
  records::Settings old_style = original;
  old_style.install.clear();
  old_style.machine = "Studio PC";
  ASSERT_TRUE(write_turn(old_style, *backend, true).ok());
  // The space becomes a hyphen in the file name, while the machine name inside the record and in
  // comparisons keeps the space.
  EXPECT_TRUE(fs::exists(dir_ / "Store" / "Song" / "turns" / "Studio-PC.json"));
  EXPECT_TRUE(is_this_installation("", "Studio PC", old_style));
}

TEST_F(TwoComputers, EachPublishesItsMachineRecordOnlyWhenSomethingThatMattersChanged) {
  records::Settings ana = computer("Studio", "ana");
  records::Settings bo = computer("Laptop", "bo");
  auto backend = backend::open_backend(ana, "Song");
  // Named by install id, so renaming the computer still leads to the same file.
  fs::path ana_file = dir_ / "Store" / "Song" / "machines" / (ana.install + ".json");

  int seconds = 0;
  // The clock reads the counter by reference, so raising it gives the next record a new time.
  // Without that, an unchanged file could simply mean that the two records were identical.
  platform::ScopedClock clock([&] {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1706715902 + seconds));
  });
  ASSERT_TRUE(put_machine(*backend, build_machine_record(ana, {"Serum.vst3"}, {"12.1"})).ok());
  ASSERT_TRUE(put_machine(*backend, build_machine_record(bo, {}, {})).ok());
  std::string first = read_file(ana_file);

  ++seconds;  // only a new time and machine name: not worth a write
  records::Settings renamed = ana;
  renamed.machine = "Studio 2";
  ASSERT_TRUE(put_machine(*backend, build_machine_record(renamed, {"Serum.vst3"}, {"12.1"})).ok());
  // The file is compared byte by byte: neither the new time nor the name "Studio 2" reached it. In
  // a synced folder, a needless write would be passed on to the other computers.
  EXPECT_EQ(read_file(ana_file), first);

  ++seconds;
  records::Settings new_user = ana;
  new_user.user = "ana k";
  ASSERT_TRUE(put_machine(*backend, build_machine_record(new_user, {"Serum.vst3"}, {"12.1"})).ok());
  EXPECT_NE(read_file(ana_file), first);

  std::vector<records::Machine> machines = load_machines(*backend);
  std::vector<std::string> users;
  for (const auto& m : machines) users.push_back(m.user);
  // The order in which records are listed isn't part of the contract, so the names are sorted
  // before comparing.
  std::sort(users.begin(), users.end());
  EXPECT_THAT(users, ElementsAre("ana k", "bo"));
}

// A shared folder in which another computer's take can land right after this one's.
class RacingPlace final : public backend::Backend {
 public:
  // Wraps a real folder backend and passes the calls on, so turns are stored as in normal use. The
  // one added step is in take_turn.
  explicit RacingPlace(const fs::path& store) : inner_(store, "Song") {}
  std::function<void()> after_take;

  bool has_file(std::string_view h, std::uint64_t s) override { return inner_.has_file(h, s); }
  Status put_file(const fs::path& p, std::string_view h, std::uint64_t s) override {
    return inner_.put_file(p, h, s);
  }
  Result<std::unique_ptr<backend::ByteReader>> open_file(std::string_view h) override {
    return inner_.open_file(h);
  }
  std::vector<backend::NamedRecord> read_records(std::string_view k) override {
    return inner_.read_records(k);
  }
  std::vector<std::string> read_record_data(std::string_view k) override {
    return inner_.read_record_data(k);
  }
  std::string_view backend_kind() const override { return inner_.backend_kind(); }
  bool is_offline() override { return false; }
  std::optional<std::string> read_record(std::string_view k, std::string_view n) override {
    return inner_.read_record(k, n);
  }
  Status write_record(std::string_view k, std::string_view n, std::string_view c) override {
    return inner_.write_record(k, n, c);
  }
  std::vector<std::string> missing_hashes(std::span<const backend::HashAndSize> p) override {
    return inner_.missing_hashes(p);
  }
  Status take_turn(std::string_view n, std::string_view c) override {
    Status taken = inner_.take_turn(n, c);
    // Runs once the take is on disk but before the caller hears of it, which is the gap a real
    // rival would hit. The hook is emptied before it is called, so it fires for the first take
    // only.
    if (after_take) std::exchange(after_take, nullptr)();
    return taken;
  }
  Status hand_back_turn(std::string_view n, std::string_view c) override {
    return inner_.hand_back_turn(n, c);
  }

 private:
  backend::FolderBackend inner_;
};

// Settings made by hand with a fixed install id, so a test knows the name of the turn record
// without loading anything from disk.
records::Settings installation(const std::string& user, const std::string& install) {
  records::Settings s;
  s.user = user;
  s.machine = user + "-PC";
  s.install = install;
  return s;
}

std::optional<records::Turn> turn_of(backend::Backend& place, const records::Settings& s) {
  auto data = place.read_record("turns", s.install);
  // No record means this computer never wrote a turn, which differs from a record that says it
  // isn't holding.
  if (!data) return std::nullopt;
  return *records::from_json_text<records::Turn>(*data);
}

TEST(ClaimTurn, OfTwoTakesAtTheSameMomentOnlyOneIsToldItHasTheSet) {
  struct Case {
    std::string name;
    std::string rival_time;  // when Ben's take is written right after Ana's; empty: no take
    bool rival_hands_back;   // Ben saw Ana's take and gave way while Ana waited
    bool ana_has_it;
  };
  // Ana's take is stamped 15:45:02 by the fixed clock. Ben's at 15:45:02.500 is newer and wins
  // outright. His at 15:45:01 is older, but he may already have been told he has the set, so Ana
  // gives way as long as his turn still says holding. She keeps the set only if he hands back
  // while she waits.
  std::vector<Case> cases{
      {"nobody else takes it", "", false, true},
      {"Ben's later take wins by the turn rules", "2024-01-31T15:45:02.500+00:00", false, false},
      {"Ben's earlier take read the turns before Ana's was written", "2024-01-31T15:45:01+00:00",
       false, false},
      {"Ben's earlier take gave way on seeing Ana's", "2024-01-31T15:45:01+00:00", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir store;
    RacingPlace place(store.path());
    records::Settings ana = installation("ana", "ia");
    records::Settings ben = installation("ben", "ib");
    platform::ScopedClock clock(
        [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1706715902)); });
    auto ben_writes = [&](bool holding, std::string time) {
      // Written as a plain record and not through take_turn, with a time of the test's choosing
      // instead of the fixed clock's.
      records::Turn t = turn("ben-PC", holding, std::move(time), "ib", "ben");
      ASSERT_TRUE(backend::put_record(place, "turns", "ib", t).ok());
    };
    if (!c.rival_time.empty()) place.after_take = [&] { ben_writes(true, c.rival_time); };
    // Stands in for the pause between Ana's take and her second look at the turns. Ben's hand-back
    // has to be written here: any earlier and there would be no conflict, any later and Ana would
    // already have given way.
    platform::ScopedSleep sleep([&](std::chrono::milliseconds) {
      if (c.rival_hands_back) ben_writes(false, "2024-01-31T15:45:02.100+00:00");
    });

    Status taken = claim_turn(ana, place);
    EXPECT_EQ(taken.ok(), c.ana_has_it);
    if (!taken.ok()) {
      EXPECT_EQ(taken.error(),
                "ben took the set at the same moment, so they have it now; ask them to hand it "
                "back first, or save your parts on a side branch.");
    }
    auto holder = current_holder(place);
    ASSERT_TRUE(holder.has_value());
    // Ana's take was written before she learned of Ben's, so losing means marking it as not
    // holding again. Left as it was, it would count again the moment Ben hands back.
    EXPECT_EQ(holder->user, c.ana_has_it ? "ana" : "ben");
    // A loser's turn must not become the holder once the winner hands back.
    EXPECT_EQ(turn_of(place, ana)->holding, c.ana_has_it);
  }
}

TEST(ClaimTurn, ATakeThatLandedWhileThisOneWasOnItsWayIsNotOverwritten) {
  TempDir store;
  backend::FolderBackend place(store.path(), "Song");
  records::Settings ana = installation("ana", "ia");
  // Ben took the set after Ana's command first looked, while her folder was being brought up to
  // date.
  store_turns(place, {turn("ben-PC", true, "2024-01-31T15:45:02+00:00", "ib", "ben")});
  Status taken = claim_turn(ana, place);
  ASSERT_FALSE(taken.ok());
  EXPECT_THAT(taken.error(), ::testing::StartsWith("ben has the set right now."));
  // The refusal comes from a look at the turns before anything is written, so Ana leaves no record
  // behind, not even one marked as handed back.
  EXPECT_FALSE(turn_of(place, ana).has_value());
}

// Two computers take the set at once, over and over, through one shared folder.
TEST(ClaimTurn, TwoComputersTakingAtOnceAreNeverBothToldTheyHaveIt) {
  TempDir store;
  const std::vector<records::Settings> computers{installation("ana", "ia"),
                                                 installation("ben", "ib")};
  // Short waits keep the rounds quick; a rival that gives way does so at once here.
  platform::ScopedSleep sleep(
      [](std::chrono::milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
  constexpr int kRounds = 100;
  // One separate vector per thread. vector<bool> packs its values into shared words, so two
  // threads writing to the same one would race even at different positions.
  std::vector<std::vector<bool>> told(2, std::vector<bool>(kRounds));
  std::barrier start(2);
  auto take_each_round = [&](int who) {
    // Each thread opens the folder for itself, as two computers would, so the files are all they
    // share.
    backend::FolderBackend place(store.path(), "Song");
    for (int round = 0; round < kRounds; ++round) {
      (void)write_turn(computers[who], place, false);
      // Three meetings make up a round. The first lets both takes start together after both have
      // handed back. The second waits until both have their answers. The third holds back the next
      // round's hand-backs until the first thread has looked at the holder; without it, the set
      // could be handed back in the middle of that check.
      start.arrive_and_wait();
      told[who][round] = claim_turn(computers[who], place).ok();
      start.arrive_and_wait();
      if (who == 0) {
        auto holder = current_holder(place);
        for (int c : {0, 1}) {
          // Both may be refused in the same round, which is allowed. What must not happen is a yes
          // for someone whom the turns don't show as the holder.
          if (!told[c][round]) continue;
          EXPECT_EQ(holder ? holder->user : "", computers[c].user) << "round " << round;
        }
      }
      start.arrive_and_wait();
    }
  };
  std::thread ben(take_each_round, 1);
  take_each_round(0);
  // The join comes before the answers are compared, so both threads have finished writing them.
  ben.join();
  for (int round = 0; round < kRounds; ++round) {
    EXPECT_FALSE(told[0][round] && told[1][round]) << "round " << round;
  }
}

TEST(MachineRecord, PluginNamesDropTheLastExtensionAndAdjacentRepeats) {
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> plugins;
  };
  // Alpha.vst3 and Alpha.dll stand next to each other and become one name, but the second A comes
  // after B and stays, since a name is compared just with its neighbour. Only the last extension
  // goes, so the 9.1 in a name survives. A file called just ".vst3" gives an empty name, where
  // std::filesystem's stem would return ".vst3".
  std::vector<Case> cases{
      {{"Alpha.vst3", "Alpha.dll", "Beta Two.vst3"}, {"Alpha", "Beta Two"}},
      {{"A.vst3", "B.vst3", "A.dll"}, {"A", "B", "A"}},
      {{"Plain", ".vst3", "Ozone 9.1.vst3"}, {"Plain", "", "Ozone 9.1"}},
  };
  records::Settings settings;
  settings.machine = "Studio";
  settings.user = "ana";
  settings.install = "i";
  for (const auto& c : cases) {
    records::Machine m = build_machine_record(settings, c.files, {"12.1.5 Suite"});
    EXPECT_EQ(m.plugins, c.plugins);
    // The file names are kept whole, in order and with repeats, next to the shortened ones.
    EXPECT_EQ(m.plugin_files, c.files);
  }
  records::Machine m = build_machine_record(settings, {}, {"12.1.5 Suite"});
  EXPECT_EQ(m.machine, "Studio");
  EXPECT_EQ(m.os, platform::os_name());
  EXPECT_EQ(m.live, std::vector<std::string>{"12.1.5 Suite"});
  EXPECT_TRUE(m.daws.empty());
  EXPECT_TRUE(m.account.empty());
  EXPECT_EQ(m.install, "i");
}

TEST(MachineRecord, OldRecordsWithoutInstallIdHideBehindTheirMachinesNewOne) {
  TempDir store;
  backend::FolderBackend backend(store.path(), "Song");
  auto put = [&](const std::string& name, const std::string& machine, const std::string& install) {
    records::Machine m;
    m.machine = machine;
    m.install = install;
    ASSERT_TRUE(backend::put_record(backend, "machines", name, m).ok());
  };
  // The record without an id and the next one share the machine name Studio, so the one with an id
  // replaces it. Laptop and Tower have no newer record and must still be listed, or computers that
  // haven't been updated would disappear from view.
  put("Studio", "Studio", "");
  put("i1", "Studio", "i1");
  put("Laptop", "Laptop", "");
  put("Tower", "Tower", "");
  // An unreadable record is passed over and doesn't keep the others from loading.
  ASSERT_TRUE(backend.write_record("machines", "junk", "{").ok());
  std::vector<std::string> seen;
  for (const auto& m : load_machines(backend)) seen.push_back(m.machine + "/" + m.install);
  std::sort(seen.begin(), seen.end());
  EXPECT_THAT(seen, ElementsAre("Laptop/", "Studio/i1", "Tower/"));
}

}  // namespace
}  // namespace dovrel::store
