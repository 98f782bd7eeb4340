// Long histories as the musician meets them, whole `dovrel cli` commands against git in the same
// run: `state` and `view` of a 2,000-file project with 500 saves whose records carry the set
// summaries of real sets (from the corpus), against `git log -n 500` on a repository of the same
// files and commits; and `save` of one changed file in a project of 5,000 small saves, against
// `git commit` of one changed file in a repository of 5,000 commits. Each command is also timed
// against `cat` of the project's save records on as many processes as our readers have threads
// (up to 8): what a command costs that reads and checks every record, as each did before what
// was learnt of the records was kept, and git reads nothing of the kind. The "nothing known"
// figures remove what was kept before each run, so every record is read again. `state` of 20
// such projects is timed against `ls -f` of their 20 saves folders and `git log` of one, and the
// window's state poll through the command layer in this one long-running process, as the share
// of a core it takes at one poll every 4 s. DOVREL_BENCH_PROJECTS changes the 20. DOVREL_OLD_BIN,
// when set, is timed the same way for the figures before a change. DOVREL_BENCH_DIR picks the
// folder the data is made in. Prints ratios and peak memory, no pass mark. The sample files are
// small: the commands timed read the records, not the files' contents.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "app/settings_env.h"
#include "backend/backend.h"
#include "commands/commands.h"
#include "platform/platform.h"
#include "records/json.h"
#include "store/outline_cache.h"
#include "store/store.h"
#include "support/bench_files.h"
#include "support/command_timing.h"
#include "support/saved_history.h"

namespace fs = std::filesystem;
using namespace dovrel;

namespace {

using bench::Place;
using bench::write_random_file;

// A project folder of `files` files: the corpus sets given, the rest sample files.
void make_folder(const fs::path& folder, std::size_t files, const std::vector<fs::path>& sets,
                 std::mt19937_64& random) {
  fs::create_directories(folder);
  for (std::size_t i = 0; i < sets.size(); ++i) {
    fs::copy_file(sets[i], folder / ("Song " + std::to_string(i + 1) + ".als"));
  }
  for (std::size_t i = sets.size(); i < files; ++i) {
    write_random_file(folder / "Samples" / ("Take " + std::to_string(i) + ".wav"), 1024 + i % 3000,
                      random);
  }
}

long peak_mib_of(const std::string& command) {
  return bench::run_command(command).peak_kib / 1024;
}

// Every save record of the project read by `cat`, the records shared out over as many processes
// as the history's readers have threads.
std::string cat_records(const fs::path& saves, std::size_t records) {
  const std::size_t jobs = std::min<std::size_t>(8, bench::job_count());
  const std::size_t each = (records + jobs - 1) / jobs;
  return "cd '" + saves.string() + "' && ls -f | grep '[.]json$' | xargs -P" +
         std::to_string(jobs) + " -n" + std::to_string(each) + " cat >/dev/null";
}

// A desktop whose pickers are cancelled: the state poll opens none.
class NoDesktop final : public commands::Desktop {
 public:
  std::optional<fs::path> pick_folder(const std::optional<fs::path>&) override {
    return std::nullopt;
  }
  std::optional<std::vector<fs::path>> pick_files(std::string_view,
                                                  const std::vector<std::string>&) override {
    return std::nullopt;
  }
};

double process_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The page's state poll through the command layer in one long-running process, as the window
// answers it: the CPU of the whole process per poll, as a share of one core at one poll every
// 4 s, median and spread over the polls. With `forget`, nothing is known of the records before
// each poll (what every poll cost while each read every record).
void poll_state(const Place& place, const std::string& label, bool forget, int polls) {
  ::setenv("DOVREL_CONFIG_DIR", place.config.c_str(), 1);
  ::setenv("DOVREL_STORE", place.store.c_str(), 1);
  ::setenv("DOVREL_MACHINE", "Bench", 1);
  app::App app{app::load_settings_with_env()};
  NoDesktop desktop;
  commands::Dispatcher dispatcher{app, desktop};
  auto poll = [&] {
    std::promise<void> done;
    dispatcher.invoke_handler("state", records::parse_json("{}").value(), [&](commands::Answer a) {
      if (a.kind != commands::Answer::Kind::Json) std::abort();
      done.set_value();
    });
    done.get_future().wait();
  };
  poll();  // the first poll of the process
  std::vector<double> shares;
  for (int i = 0; i < polls; ++i) {
    if (forget) {
      store::forget_known_outlines();
      fs::remove_all(place.config / "outlines");
    }
    const double before = process_cpu_seconds();
    poll();
    shares.push_back((process_cpu_seconds() - before) / 4.0 * 100);
  }
  const bench::Spread spread = bench::spread_of(shares);
  std::printf("%s: %.2f%% of one core at one poll per 4 s (%.2f-%.2f)\n", label.c_str(),
              spread.median, spread.low, spread.high);
  std::fflush(stdout);
}

void compare(const std::string& label, const std::string& ours, const std::string& peer,
             const std::string& peer_name, const std::string& before_each = "") {
  bench::print_comparison(label, peer_name, bench::compare_commands(ours, peer, 7, before_each));
}

}  // namespace

int main() {
  const char* dir = std::getenv("DOVREL_BENCH_DIR");
  fs::path root = fs::path(dir ? dir : fs::temp_directory_path().c_str()) / "dovrel-history-bench";
  fs::remove_all(root);
  const fs::path corpus = DOVREL_CORPUS_DIR;
  const std::vector<fs::path> sets{corpus / "als/alex7kom/Project.als",
                                   corpus / "als/dawtool/live9-live9-patch-2-0point.als",
                                   corpus / "als/dawtool/live8-live8-patch-markers-auto.als"};
  std::mt19937_64 random(7);
  Place place{root / "config", root / "store"};
  fs::create_directories(place.store);
  std::vector<std::pair<std::string, std::string>> bins{{"now", DOVREL_BIN}};
  if (const char* old = std::getenv("DOVREL_OLD_BIN")) bins.insert(bins.begin(), {"before", old});

  make_folder(root / "Song", 2000, sets, random);
  bench::make_saved_history(place, "Song", root / "Song", root / "song-git", 500, random);
  const std::string log = "git -C '" + (root / "song-git").string() + "' log -n 500 >/dev/null";
  std::printf("git log -n 500 peak %ld MiB\n", peak_mib_of(log));
  std::fflush(stdout);
  {
    // Every record read, as every command did before what was learnt of them was kept.
    const std::string forget = "rm -rf '" + (place.config / "outlines").string() + "'";
    compare("state, 500 saves of 2,000 files (nothing known)", place.cli() + "state", log,
            "git log", forget);
    compare("view, 500 saves of 2,000 files (nothing known)", place.cli() + "view Song", log,
            "git log", forget);
  }
  for (const auto& [when, bin] : bins) {
    const std::string cli = place.cli(bin);
    compare("state, 500 saves of 2,000 files (" + when + ")", cli + "state", log, "git log");
    compare("view, 500 saves of 2,000 files (" + when + ")", cli + "view Song", log, "git log");
  }
  {
    const std::string cli = place.cli();
    const std::string cat = cat_records(place.store / "Song" / "saves", 500);
    compare("state, 500 saves of 2,000 files, against reading the records alone", cli + "state",
            cat, "cat of the records");
    compare("view, 500 saves of 2,000 files, against reading the records alone", cli + "view Song",
            cat, "cat of the records");
  }

  {
    // 20 projects of 500 saves: the first project's records and files linked under 19 more names
    // (records are never changed once written, so the copies share their files).
    const std::size_t projects = bench::size_from_env("DOVREL_BENCH_PROJECTS", 20);
    std::string folders;
    for (std::size_t p = 1; p < projects; ++p) {
      const fs::path copy = place.store / ("Song " + std::to_string(p));
      bench::run_or_exit("cp -al '" + (place.store / "Song").string() + "' '" + copy.string() +
                         "'");
      folders += " '" + (copy / "saves").string() + "'";
    }
    const std::string peer = "ls -f '" + (place.store / "Song" / "saves").string() + "'" + folders +
                             " >/dev/null && " + log;
    const std::string forget = "rm -rf '" + (place.config / "outlines").string() + "'";
    const std::string label = "state, " + std::to_string(projects) + " projects of 500 saves";
    compare(label + " (nothing known)", place.cli() + "state", peer, "ls -f + git log", forget);
    compare(label, place.cli() + "state", peer, "ls -f + git log");
    poll_state(place, "state poll, " + label + " (nothing known)", true, 5);
    poll_state(place, "state poll, " + label, false, 25);
    for (std::size_t p = 1; p < projects; ++p) {
      fs::remove_all(place.store / ("Song " + std::to_string(p)));
    }
  }

  make_folder(root / "Small", 20, {sets[0]}, random);
  bench::make_saved_history(place, "Small", root / "Small", root / "small-git", 5000, random);
  const fs::path sample = root / "Small" / "Samples" / "Take 5.wav";
  const fs::path git_sample = root / "small-git" / "Samples" / "Take 5.wav";
  const std::string change =
      "head -c 2048 /dev/urandom | tee '" + sample.string() + "' > '" + git_sample.string() + "'";
  const std::string commit = "git -C '" + (root / "small-git").string() +
                             "' -c user.name=b -c user.email=b@b commit -qam change";
  for (const auto& [when, bin] : bins) {
    const std::string cli = place.cli(bin);
    compare("save, 5,000 saves (" + when + ")", cli + "save Small change", commit, "git commit",
            change);
  }
  compare("save, 5,000 saves, against reading the records alone", place.cli() + "save Small change",
          cat_records(place.store / "Small" / "saves", 5000), "cat of the records", change);
  // DOVREL_BENCH_KEEP leaves the data for a profiler.
  if (!std::getenv("DOVREL_BENCH_KEEP")) fs::remove_all(root);
  return 0;
}
