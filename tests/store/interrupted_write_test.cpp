// A write of a version into a project folder that the process didn't live to finish: stopped
// at every rename and removal it makes, the next command leaves the folder byte for byte the old
// version or the new one, with the settings naming the version the folder holds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>

#include "app/app.h"
#include "commands/command_harness.h"
#include "ids/ids.h"
#include "platform/platform.h"
#include "store/versions_fixtures.h"
#include "support/run_binary.h"
#include "sync/hosted_world.h"
#include "sync/sync.h"

namespace dovrel::testing {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;

constexpr int kStopped = 86;
constexpr int kFinished = 87;

// Runs body in a child process that ends at once, as if killed, just before its nth rename or
// removal of a file or folder; kFinished when body got through all of them.
int stopped_at(int n, const std::function<void()>& body) {
  pid_t child = ::fork();
  if (child == 0) {
    std::atomic<int> seen{0};
    auto step = [&] {
      if (++seen == n) ::_exit(kStopped);
    };
    platform::ScopedRename renames([&](const fs::path& from, const fs::path& to) {
      step();
      if (std::rename(from.c_str(), to.c_str()) != 0) {
        return std::error_code(errno, std::system_category());
      }
      return std::error_code();
    });
    platform::ScopedRemove removes([&](const fs::path& path) {
      step();
      if (std::remove(path.c_str()) != 0) return std::error_code(errno, std::system_category());
      return std::error_code();
    });
    body();
    ::_exit(kFinished);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const std::string kCompleted =
    "; Dovrel has now finished it, so your project folder holds that version.";
const std::string kUndone = "; Dovrel has put every file back where it was before.";

// Two versions that differ in every way a write can: a set replaced, files added and removed,
// a file where a folder was and the other way round, new folders several deep. Ben's folder also
// holds files the scan skips, which no write may touch.
class CutShort : public SharedSong {
 protected:
  records::Save one_, two_;
  std::map<std::string, std::map<std::string, std::string>> folder_at_;  // by save id

  void SetUp() override {
    SharedSong::SetUp();
    write_file(ana_.folder / "Mix", "mix file");
    write_file(ana_.folder / "Keep/a.wav", "a");
    one_ = save(ana_, "One");
    write_new(ana_.folder / "Song.als", live_set({"Bass", "Drums"}));
    fs::remove(ana_.folder / "Samples/kick.wav");
    write_file(ana_.folder / "Samples/snare.wav", "snare");
    fs::remove(ana_.folder / "Mix");
    write_file(ana_.folder / "Mix/take.wav", "take");
    write_file(ana_.folder / "Loops/deep/loop.wav", "loop");
    two_ = save(ana_, "Two");

    ben_goes_to(one_.id);
    write_file(ben_.folder / ".git/config", "git");
    write_file(ben_.folder / "Keep/.DS_Store", "finder");
    folder_at_[one_.id] = snapshot(ben_.folder);
    ben_goes_to(two_.id);
    folder_at_[two_.id] = snapshot(ben_.folder);
  }

  // What the next command sees: the settings as the stopped process left them on disk.
  void reload() {
    ben_.settings = ben_.as([](records::Settings&) { return store::load_settings(); });
  }

  void restore_stopped_at(int n, int& outcome, const records::Save& to) {
    outcome = stopped_at(n, [&] {
      (void)ben_.as(
          [&](records::Settings& s) { return store::go_to_save(s, "Song", to.id, false); });
    });
    reload();
  }

  struct Seen {
    int completed = 0;
    int undone = 0;
  };

  // The next command settles the write; the folder is then one version or the other, the
  // settings say which, and nothing in it counts as a change.
  void expect_settled(const records::Save& from, const records::Save& to, Seen& seen) {
    reload();
    auto settled =
        ben_.as([](records::Settings& s) { return store::settle_interrupted_write(s, "Song"); });
    ASSERT_TRUE(settled) << settled.error();
    auto changes = ben_.as([](records::Settings& s) { return store::local_changes(s, "Song"); });
    ASSERT_TRUE(changes) << changes.error();
    EXPECT_TRUE(changes->added.empty() && changes->modified.empty() && changes->removed.empty());
    const std::string base = ben_.settings.projects.at("Song").base.value_or("");
    std::map<std::string, std::string> now = snapshot(ben_.folder);
    if (now == folder_at_[to.id]) {
      EXPECT_EQ(base, to.id);
      ++seen.completed;
      if (*settled) {
        EXPECT_THAT(**settled, EndsWith(kCompleted));
      }
    } else {
      EXPECT_EQ(now, folder_at_[from.id]);
      EXPECT_EQ(base, from.id);
      ++seen.undone;
      if (*settled) {
        EXPECT_THAT(**settled, EndsWith(kUndone));
      }
    }
  }

  // Brings Ben's folder to the version, whatever state a stopped write left it in.
  void reset_to(const records::Save& save) {
    reload();
    ben_goes_to(save.id);
    ASSERT_EQ(snapshot(ben_.folder), folder_at_[save.id]);
  }
};

TEST_F(CutShort, EveryStopOfARestoreEndsInTheOldVersionOrTheNew) {
  for (auto [from, to] : {std::pair{two_, one_}, std::pair{one_, two_}}) {
    SCOPED_TRACE("to " + to.message);
    Seen seen;
    int outcome = kStopped;
    for (int n = 1; outcome == kStopped; ++n) {
      SCOPED_TRACE(n);
      reset_to(from);
      restore_stopped_at(n, outcome, to);
      ASSERT_TRUE(outcome == kStopped || outcome == kFinished) << outcome;
      expect_settled(from, to, seen);
      if (::testing::Test::HasFailure()) return;
    }
    // Stopped before the settings named the new version, the write is undone; after, finished.
    EXPECT_GE(seen.undone, 5);
    EXPECT_GE(seen.completed, 5);
  }
}

TEST_F(CutShort, SettlingThatIsItselfStoppedIsTakenUpAgain) {
  const fs::path kept = dir_ / "kept";
  const fs::path settings = ben_.config / "settings.json";
  Seen seen;
  int outcome = kStopped;
  int settled_in_pieces = 0;
  for (int n = 1; outcome == kStopped; ++n) {
    reset_to(two_);
    restore_stopped_at(n, outcome, one_);
    if (!fs::exists(ben_.folder / ".dovrel-incoming/journal.json")) continue;
    // The state the stopped restore left, to go back to before each stop of the settling.
    fs::remove_all(kept);
    fs::create_directories(kept);
    fs::copy(ben_.folder, kept / "folder", fs::copy_options::recursive);
    fs::copy_file(settings, kept / "settings.json");
    for (int m = 1;; ++m) {
      SCOPED_TRACE("restore stopped at " + std::to_string(n) + ", settling at " +
                   std::to_string(m));
      fs::remove_all(ben_.folder);
      fs::copy(kept / "folder", ben_.folder, fs::copy_options::recursive);
      fs::copy_file(kept / "settings.json", settings, fs::copy_options::overwrite_existing);
      reload();
      int settling = stopped_at(m, [&] {
        (void)ben_.as(
            [](records::Settings& s) { return store::settle_interrupted_write(s, "Song"); });
      });
      expect_settled(two_, one_, seen);
      if (::testing::Test::HasFailure()) return;
      ++settled_in_pieces;
      if (settling == kFinished) break;
    }
  }
  EXPECT_GT(settled_in_pieces, 100);
}

TEST_F(CutShort, SavingAndTakingWaitUntilAWriteCutShortIsSettled) {
  // Stopped once Song.als is aside; a folder then stands where it must go back.
  int outcome = kStopped;
  for (int n = 1; fs::exists(ben_.folder / "Song.als"); ++n) {
    reset_to(two_);
    restore_stopped_at(n, outcome, one_);
    ASSERT_EQ(outcome, kStopped);
  }
  write_file(ben_.folder / "Song.als/in the way", "x");
  const std::string stuck =
      "Writing \"One\" into your project folder was cut short and Dovrel couldn't put every file "
      "back yet; the rest are in " +
      (ben_.folder / ".dovrel-outgoing").string() + ", so close your DAW and try again.";
  // The refusal of each command, or empty when it went ahead.
  auto refusal = [](const auto& result) { return result ? std::string() : result.error(); };
  struct Case {
    std::string name;
    std::function<std::string(records::Settings&)> run;
  };
  std::vector<Case> cases{
      {"save", [&](auto& s) { return refusal(store::save_version(s, "Song", "x", {}, false)); }},
      {"take", [&](auto& s) { return refusal(store::take_set(s, "Song")); }},
      {"restore", [&](auto& s) { return refusal(store::go_to_save(s, "Song", two_.id, true)); }},
      {"changes", [&](auto& s) { return refusal(store::local_changes(s, "Song")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ben_.as(c.run), stuck);
  }
  EXPECT_EQ(read_file(ben_.folder / "Song.als/in the way"), "x");

  // Once the way is clear, the next command puts everything back and says so.
  fs::remove_all(ben_.folder / "Song.als");
  auto settled =
      ben_.as([](records::Settings& s) { return store::settle_interrupted_write(s, "Song"); });
  ASSERT_TRUE(settled && *settled);
  EXPECT_EQ(**settled, "Writing \"One\" into your project folder was cut short" + kUndone);
  EXPECT_EQ(snapshot(ben_.folder), folder_at_[two_.id]);
}

// The window's commands that name the project settle a write cut short first, as a command-line
// run does, even those whose bodies never look at the folder's files.
TEST_F(CutShort, AWindowCommandNamingTheProjectSettlesItFirst) {
  struct Case {
    std::string command;
    std::string payload;
  };
  const std::vector<Case> cases{
      {"story", R"({"name":"Song"})"},
      {"save_sets", R"({"project":"Song","id":")" + one_.id + R"("})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    int outcome = kStopped;
    for (int n = 1; !fs::exists(ben_.folder / ".dovrel-incoming/journal.json"); ++n) {
      reset_to(two_);
      restore_stopped_at(n, outcome, one_);
      ASSERT_EQ(outcome, kStopped);
    }
    ScopedEnv env{{{"DOVREL_CONFIG_DIR", ben_.config.string()}}};
    app::App app(app::load_settings_with_env(), app::App::Source::SettingsFile);
    commands::testing::ScriptedDesktop desktop;
    {
      commands::Dispatcher window(app, desktop);
      (void)commands::testing::call(window, c.command, commands::testing::json(c.payload));
    }
    EXPECT_FALSE(fs::exists(ben_.folder / ".dovrel-incoming"));
    reload();
    const std::string base = ben_.settings.projects.at("Song").base.value_or("");
    ASSERT_TRUE(folder_at_.contains(base)) << base;
    EXPECT_EQ(snapshot(ben_.folder), folder_at_[base]);
  }
}

TEST_F(CutShort, WhenTheSettingsCantBeWrittenTheFolderGoesBack) {
  records::Settings before = ben_.settings;
  std::string refused;
  {
    // The disk of the configuration folder is full just when the settings are replaced.
    platform::ScopedRename full([](const fs::path& from, const fs::path& to) {
      if (to.filename() == "settings.json")
        return std::make_error_code(std::errc::no_space_on_device);
      if (std::rename(from.c_str(), to.c_str()) != 0) {
        return std::error_code(errno, std::system_category());
      }
      return std::error_code();
    });
    auto gone =
        ben_.as([&](records::Settings& s) { return store::go_to_save(s, "Song", one_.id, false); });
    refused = gone ? std::string("(it worked)") : gone.error();
  }
  EXPECT_EQ(refused,
            "Dovrel couldn't note in its settings that your project folder holds \"One\" because "
            "the disk that holds " +
                ben_.config.string() + " is full, so it put the folder back as it was.");
  EXPECT_EQ(snapshot(ben_.folder), folder_at_[two_.id]);
  EXPECT_EQ(ben_.settings, before);
  reload();
  EXPECT_EQ(ben_.settings.projects.at("Song").base, two_.id);

  // Nothing of the user's counts as changed, so the restore simply works once there is room.
  ben_goes_to(one_.id);
  EXPECT_EQ(snapshot(ben_.folder), folder_at_[one_.id]);
}

TEST_F(CutShort, TheCommandLineSaysHowItSettledTheFolder) {
  int outcome = kStopped;
  for (int n = 1; !fs::exists(ben_.folder / ".dovrel-outgoing/0"); ++n) {
    reset_to(two_);
    restore_stopped_at(n, outcome, one_);
  }
  RunResult changes =
      run_dovrel({"cli", "changes", "Song"}, {{"DOVREL_CONFIG_DIR", ben_.config.string()},
                                              {"DOVREL_STORE", store_.string()},
                                              {"DOVREL_MACHINE", "Ben-PC"},
                                              {"DOVREL_USER", "Ben"},
                                              {"DOVREL_SYNC_URL", std::nullopt},
                                              {"DOVREL_SYNC_TOKEN", std::nullopt}});
  EXPECT_EQ(changes.exit_code, 0) << changes.err;
  EXPECT_EQ(changes.err, "Writing \"One\" into your project folder was cut short" + kUndone + "\n");
  EXPECT_THAT(changes.out, HasSubstr("\"added\": []"));
  EXPECT_EQ(snapshot(ben_.folder), folder_at_[two_.id]);
}

}  // namespace
}  // namespace dovrel::testing

namespace dovrel::testing {
namespace {

TEST_F(SharedSong, ACopyCutShortBlocksNoLaterCopyAndIsClearedADayLater) {
  records::Save start = save(ana_, "Start");
  ben_.settings.projects.clear();
  const fs::path parent = dir_ / "Ben's music";
  auto copy_down = [&] {
    return ben_.as(
        [&](records::Settings& s) { return store::copy_project_down(s, "Song", parent); });
  };
  // Cut short in the middle of its renames and removals. A forked child would draw the random
  // numbers this process draws next, so it draws one first to name its folder apart.
  int outcome = stopped_at(6, [&] {
    (void)ids::random_u64();
    (void)copy_down();
  });
  ASSERT_EQ(outcome, kStopped);
  std::vector<std::string> left = names_in(parent);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_THAT(left[0], ::testing::StartsWith(".Song Project."));
  EXPECT_THAT(left[0], EndsWith(".dovrel-import"));

  auto copied = copy_down();
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(copied->id, start.id);
  EXPECT_EQ(read_file(parent / "Song Project/Samples/kick.wav"), "kick");
  EXPECT_EQ(ben_.settings.projects.at("Song").path, parent / "Song Project");
  // The one left over is less than a day old: it might still be another copy's.
  EXPECT_EQ(names_in(parent), (std::vector<std::string>{left[0], "Song Project"}));

  fs::last_write_time(parent / left[0], fs::file_time_type::clock::now() - std::chrono::hours(25));
  fs::remove_all(parent / "Song Project");
  ASSERT_TRUE(copy_down());
  EXPECT_EQ(names_in(parent), (std::vector<std::string>{"Song Project"}));
}

}  // namespace
}  // namespace dovrel::testing

namespace dovrel::testing {
namespace {

// A save stopped at every rename and removal it makes, then, after the musician worked on (Live
// saved again, a sample came in), the next save: the version goes out once, the folder is on
// it, and the next save goes on from it, whichever step the stop came at.
struct SaveWorld {
  std::function<void()> reset;   // the place and the configuration as they were before the save
  std::function<void()> reload;  // the settings as the next command reads them
  // Saves with that message and the settings in memory.
  std::function<Result<records::Save>(const std::string&)> save;
  fs::path folder;                                    // the project folder
  std::function<std::vector<records::Save>()> saves;  // the history, as the place gives it
  std::function<std::optional<std::string>()> base;   // the version the settings in memory name
  std::string one;                                    // the version "Two" goes on from
};

void expect_every_stop_saves_once(const SaveWorld& w,
                                  const std::shared_ptr<std::atomic<long long>>& seconds) {
  auto with = [&](const std::string& message) {
    std::vector<records::Save> out;
    for (auto& save : w.saves()) {
      if (save.message == message) out.push_back(save);
    }
    return out;
  };
  const fs::path later = w.folder / "Samples/later.wav";
  int adopted = 0, saved_again = 0, finished = 0;
  int outcome = kStopped;
  for (int n = 1; outcome == kStopped; ++n) {
    SCOPED_TRACE(n);
    fs::remove(later);
    w.reset();
    outcome = stopped_at(n, [&] {
      // A forked child would read the clock and draw the random numbers this process reads and
      // draws next, and so make the very id that the save made again makes.
      *seconds += 1000;
      (void)ids::random_u64();
      (void)w.save("Two");
    });
    ASSERT_TRUE(outcome == kStopped || outcome == kFinished) << outcome;
    w.reload();
    const bool went_out = !with("Two").empty();
    const bool noted = w.base() != w.one;
    write_new(later, "recorded after the save " + std::to_string(n));
    auto next = w.save(went_out ? "Three" : "Two");
    ASSERT_TRUE(next) << next.error();
    saved_again += !went_out;
    adopted += went_out && !noted;
    finished += went_out && noted;
    std::vector<records::Save> two = with("Two");
    ASSERT_EQ(two.size(), 1u);
    EXPECT_EQ(two[0].parent, w.one);
    const records::Save& newest = went_out ? *next : two[0];
    if (went_out) {
      EXPECT_EQ(next->parent, two[0].id);
      EXPECT_THAT(next->changes, ::testing::ElementsAre("1 new file(s)"));
    }
    w.reload();
    EXPECT_EQ(w.base(), newest.id);
    std::vector<records::Save> all = w.saves();
    std::vector<const records::Save*> heads = store::branch_heads(all, "main");
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0]->id, newest.id);
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GE(saved_again, 1);
  EXPECT_GE(adopted, 1);
  EXPECT_GE(finished, 1);
}

class SaveCutShort : public SharedSong {
 protected:
  fs::path kept_ = dir_ / "kept";
};

TEST_F(SaveCutShort, EveryStopOfASaveToTheSharedFolderLeavesOneVersionAndTheFolderOnIt) {
  const records::Save one = save(ana_, "One");
  write_new(ana_.folder / "Song.als", live_set({"Bass", "Keys"}));
  write_file(ana_.folder / "Samples/keys.wav", "keys");
  fs::create_directories(kept_);
  fs::copy(store_, kept_ / "store", fs::copy_options::recursive);
  fs::copy(ana_.config, kept_ / "config", fs::copy_options::recursive);
  SaveWorld world;
  world.reload = [&] {
    ana_.settings = ana_.as([](records::Settings&) { return store::load_settings(); });
  };
  world.reset = [&] {
    for (const auto& [place, copy] :
         {std::pair{store_, kept_ / "store"}, std::pair{ana_.config, kept_ / "config"}}) {
      fs::remove_all(place);
      fs::copy(copy, place, fs::copy_options::recursive);
    }
    world.reload();
  };
  world.save = [&](const std::string& message) {
    return ana_.as(
        [&](records::Settings& s) { return store::save_version(s, "Song", message, {}, false); });
  };
  world.folder = ana_.folder;
  world.saves = [&] { return saves(); };
  world.base = [&] { return ana_.settings.projects.at("Song").base; };
  world.one = one.id;
  expect_every_stop_saves_once(world, seconds_);
}

// The same through the hosted service: a save waits in the outbox, where the next command finds
// it as the service will have it.
class HostedSaveCutShort : public HostedWorld {
 protected:
  std::shared_ptr<std::atomic<long long>> seconds_ = std::make_shared<std::atomic<long long>>(0);
  platform::ScopedClock clock_{[seconds = seconds_] {
    return std::chrono::system_clock::time_point(std::chrono::seconds(1767225600 + ++*seconds));
  }};
  records::Settings settings_;
  fs::path folder_ = dir_.path() / "Song Project";
  fs::path kept_ = dir_.path() / "kept";
};

TEST_F(HostedSaveCutShort, EveryStopOfASaveThroughTheOutboxLeavesOneVersionAndTheFolderOnIt) {
  settings_.user = "Ana";
  settings_.machine = "Studio";
  settings_.install = "studio";
  settings_.store_root = dir_.path() / "store";
  settings_.sync = account_;
  auto id = sync::create_sync_project(settings_, "Song");
  ASSERT_TRUE(id) << id.error();
  write_file(folder_ / "Song.als", live_set({"Bass"}));
  auto one = store::create_project(settings_, "Song", folder_);
  ASSERT_TRUE(one) << one.error();
  ASSERT_TRUE(sync::drain_outbox(*settings_.sync, settings_.install, *id));
  write_new(folder_ / "Song.als", live_set({"Bass", "Keys"}));
  write_file(folder_ / "Samples/keys.wav", "keys");
  fs::create_directories(kept_);
  fs::copy(config(), kept_ / "config", fs::copy_options::recursive);

  SaveWorld world;
  world.reload = [&] {
    settings_ = store::load_settings();
    ASSERT_TRUE(settings_.sync);
    settings_.sync->token = account_.token;  // kept in memory only
  };
  world.reset = [&] {
    fs::remove_all(config());
    fs::copy(kept_ / "config", config(), fs::copy_options::recursive);
    forget_hosted_memories();
    world.reload();
  };
  world.save = [&](const std::string& message) {
    return store::save_version(settings_, "Song", message, {}, false);
  };
  world.folder = folder_;
  world.saves = [&] { return store::load_saves(*backend::open_backend(settings_, "Song")).saves; };
  world.base = [&] { return settings_.projects.at("Song").base; };
  world.one = one->id;
  expect_every_stop_saves_once(world, seconds_);
}

}  // namespace
}  // namespace dovrel::testing
