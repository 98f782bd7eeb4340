// The commands that look at a whole project folder, timed as the musician meets them (whole
// `dovrel cli` processes) against the peer commands people know, interleaved in the same run:
//   - 50,000 small files, nothing changed: `changes`, `save` (on the branch, so an unchanged
//     folder saves) and `view` against `git status` on a commit of the same tree;
//   - the first save of 1 GiB in 2,000 files into an empty shared folder against `cp -r` of the
//     folder and against the floor (bench/save_floor.cpp: read, hash and write each byte once),
//     on every core and on two (`taskset -c 0,1`);
//   - the first `changes` after a restore wrote the whole folder, against a warm `changes`.
// DOVREL_BENCH_BIN runs another build of the program; DOVREL_OLD_BIN adds the figures of an
// earlier build, measured in the same run on the same data as "before" lines (each build with
// its own configuration and shared folder); DOVREL_BENCH_DIR puts the data elsewhere (/dev/shm
// shows the code's own cost). Parts may be named on the command line (small, gig, restore) to
// run only those.
// Prints ratios with their spread; no pass mark.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/bench_files.h"
#include "support/command_timing.h"

namespace fs = std::filesystem;
using namespace dovrel::bench;

namespace {

fs::path g_root;
std::string g_bin;
// The builds measured: a label for the figures and the computer that runs it.
struct Build {
  std::string label;
  std::string bin;
  std::string computer;
};
std::vector<Build> g_builds;

std::string in_quotes(const fs::path& path) {
  return "'" + path.string() + "'";
}

// `dovrel cli ...` as one computer of the benchmark runs it.
std::string dovrel(const std::string& computer, const std::string& words) {
  return "env DOVREL_CONFIG_DIR=" + in_quotes(g_root / (computer + "-config")) +
         " DOVREL_STORE=" + in_quotes(g_root / (computer + "-store")) +
         " DOVREL_MACHINE=Bench DOVREL_USER=bench " + in_quotes(g_bin) + " cli " + words;
}

// Runs body once per build, with g_bin set to it; the label goes in front of its figures.
template <class Body>
void for_each_build(const Body& body) {
  for (const Build& build : g_builds) {
    g_bin = build.bin;
    body(build.label.empty() ? std::string() : build.label + ": ", build.computer);
  }
}

void write_set(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "<Ableton Creator=\"Live 12\"><LiveSet><Tracks><MidiTrack Id=\"1\"><Name>"
                         "<EffectiveName Value=\"Bass\" /><UserName Value=\"Bass\" /></Name>"
                         "<DeviceChain /></MidiTrack></Tracks></LiveSet></Ableton>";
}

using dovrel::bench::write_bytes;

void many_small_files() {
  fs::path folder = g_root / "Many";
  for (int i = 0; i < 50000; ++i) {
    fs::path file =
        folder / ("Folder " + std::to_string(i / 100)) / ("clip " + std::to_string(i) + ".txt");
    if (i % 100 == 0) fs::create_directories(file.parent_path());
    std::ofstream(file) << "small file " << i << "\n";
  }
  write_set(folder / "Song.als");
  // Old modification times keep git from re-reading "racily clean" files on every status.
  run_command("cd " + in_quotes(folder) +
              " && find . -type f -exec touch -d '2 hours ago' {} + && git init -q && git add -A "
              "&& git -c user.name=b -c user.email=b@b commit -qm tree");
  const std::string git = "git -C " + in_quotes(folder) + " status --porcelain";
  for_each_build([&](const std::string& label, const std::string& c) {
    run_command(dovrel(c, "add Many " + in_quotes(folder)));
    run_command(dovrel(c, "changes Many"));
    print_comparison(label + "50,000 files, nothing changed: changes", "git status",
                     compare_commands(dovrel(c, "changes Many"), git));
    print_comparison(label + "50,000 files, nothing changed: save (on the branch)", "git status",
                     compare_commands(dovrel(c, "save Many again main"), git));
    print_comparison(label + "50,000 files, nothing changed: view", "git status",
                     compare_commands(dovrel(c, "view Many"), git));
  });
  fs::remove_all(folder);
}

// Against `cp -r`, and against the floor: a program that only reads, hashes and writes each
// byte once, on as many threads as it may use cores (save_floor), under the same taskset.
void first_save_of_a_gigabyte(const fs::path& folder) {
  for_each_build([&](const std::string& label, const std::string& c) {
    const std::string fresh = "rm -rf " + in_quotes(g_root / (c + "-gig-config")) + " " +
                              in_quotes(g_root / (c + "-gig-store")) + " " +
                              in_quotes(g_root / "Copy") + " && sync";
    for (const std::string& cores : {std::string(), std::string("taskset -c 0,1 ")}) {
      const std::string save = cores + dovrel(c + "-gig", "add Gig " + in_quotes(folder));
      const std::string where = cores.empty() ? "all cores" : "2 cores";
      print_comparison(
          label + "first save, 1 GiB in 2,000 files, " + where, "cp -r",
          compare_commands(save,
                           cores + "cp -r " + in_quotes(folder) + " " + in_quotes(g_root / "Copy"),
                           5, fresh));
      print_comparison(label + "first save, 1 GiB in 2,000 files, " + where, "floor",
                       compare_commands(save,
                                        cores + in_quotes(SAVE_FLOOR_BIN) + " " +
                                            in_quotes(folder) + " " + in_quotes(g_root / "Copy"),
                                        5, fresh));
    }
  });
}

// Each round empties the folder and restores the version into it, then times the first
// `changes` and a second, warm one.
void changes_after_a_restore(const fs::path& folder) {
  for_each_build([&](const std::string& label, const std::string& computer) {
    const std::string c = computer + "-restore";
    run_command("rm -rf " + in_quotes(g_root / (c + "-config")) + " " +
                in_quotes(g_root / (c + "-store")));
    run_command(dovrel(c, "add Gig " + in_quotes(folder)));
    std::string id;
    for (const auto& entry : fs::directory_iterator(g_root / (c + "-store") / "Gig" / "saves")) {
      id = entry.path().stem().string();
    }
    std::vector<double> ratios, first, warm;
    long peak = 0;
    for (int i = 0; i < 5; ++i) {
      run_command("rm -rf " + in_quotes(folder) + "/* && " +
                  dovrel(c, "restore Gig " + id + " --discard") + " && sync");
      Run cold = run_command(dovrel(c, "changes Gig"));
      Run again = run_command(dovrel(c, "changes Gig"));
      ratios.push_back(cold.seconds / std::max(again.seconds, 1e-9));
      first.push_back(cold.seconds);
      warm.push_back(again.seconds);
      peak = std::max(peak, cold.peak_kib);
    }
    print_comparison(label + "first changes after a restore of 1 GiB in 2,000 files",
                     "warm changes",
                     {spread_of(ratios), spread_of(first), spread_of(warm), peak, {}});
  });
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> parts(argv + 1, argv + argc);
  auto wanted = [&](const std::string& part) {
    return parts.empty() || std::find(parts.begin(), parts.end(), part) != parts.end();
  };
  const char* dir = std::getenv("DOVREL_BENCH_DIR");
  g_root = fs::path(dir ? dir : fs::temp_directory_path().c_str()) /
           ("dovrel-folder-bench-" + std::to_string(::getpid()));
  const char* bin = std::getenv("DOVREL_BENCH_BIN");
  g_builds.push_back({"", bin ? bin : DOVREL_BIN, "a"});
  std::printf("program: %s\n", g_builds[0].bin.c_str());
  if (const char* old = std::getenv("DOVREL_OLD_BIN")) {
    g_builds[0].label = "after";
    g_builds.insert(g_builds.begin(), {"before", old, "o"});
    std::printf("before: %s\n", old);
  }
  std::fflush(stdout);

  if (wanted("small")) many_small_files();
  if (wanted("gig") || wanted("restore")) {
    fs::path gig = g_root / "Gig";
    for (int i = 0; i < 2000; ++i) {
      write_bytes(
          gig / ("Samples " + std::to_string(i % 20)) / ("take " + std::to_string(i) + ".wav"),
          512 * 1024 - 64, static_cast<std::uint64_t>(i));
    }
    write_set(gig / "Song.als");
    if (wanted("gig")) first_save_of_a_gigabyte(gig);
    if (wanted("restore")) changes_after_a_restore(gig);
  }

  std::error_code ignored;
  fs::remove_all(g_root, ignored);
  return 0;
}
