// The commands that look at a whole project folder, timed as the musician meets them (whole
// `dovrel cli` processes) against the peer commands people know, interleaved in the same run:
//   - 50,000 small files, nothing changed: `changes`, `save` (on the branch, so an unchanged
//     folder saves) and `view` against `git status` on a commit of the same tree;
//   - the first save of 1 GiB in 2,000 files into an empty shared folder against `cp -r` of the
//     folder, on every core and on two (`taskset -c 0,1`);
//   - the first `changes` after a restore wrote the whole folder, against a warm `changes`.
// DOVREL_BENCH_BIN runs another build of the program (an older one, for before and after
// figures); DOVREL_BENCH_DIR puts the data elsewhere (/dev/shm shows the code's own cost).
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

std::string in_quotes(const fs::path& path) {
  return "'" + path.string() + "'";
}

// `dovrel cli ...` as one computer of the benchmark runs it.
std::string dovrel(const std::string& computer, const std::string& words) {
  return "env DOVREL_CONFIG_DIR=" + in_quotes(g_root / (computer + "-config")) +
         " DOVREL_STORE=" + in_quotes(g_root / (computer + "-store")) +
         " DOVREL_MACHINE=Bench DOVREL_USER=bench " + in_quotes(g_bin) + " cli " + words;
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
  run_command(dovrel("a", "add Many " + in_quotes(folder)));
  run_command(dovrel("a", "changes Many"));
  const std::string git = "git -C " + in_quotes(folder) + " status --porcelain";
  print_comparison("50,000 files, nothing changed: changes", "git status",
                   compare_commands(dovrel("a", "changes Many"), git));
  print_comparison("50,000 files, nothing changed: save (on the branch)", "git status",
                   compare_commands(dovrel("a", "save Many again main"), git));
  print_comparison("50,000 files, nothing changed: view", "git status",
                   compare_commands(dovrel("a", "view Many"), git));
  fs::remove_all(folder);
}

void first_save_of_a_gigabyte(const fs::path& folder) {
  const std::string fresh = "rm -rf " + in_quotes(g_root / "b-config") + " " +
                            in_quotes(g_root / "b-store") + " " + in_quotes(g_root / "Copy") +
                            " && sync";
  for (const std::string& cores : {std::string(), std::string("taskset -c 0,1 ")}) {
    Comparison c = compare_commands(
        cores + dovrel("b", "add Gig " + in_quotes(folder)),
        cores + "cp -r " + in_quotes(folder) + " " + in_quotes(g_root / "Copy"), 5, fresh);
    print_comparison(std::string("first save, 1 GiB in 2,000 files, ") +
                         (cores.empty() ? "all cores" : "2 cores"),
                     "cp -r", c);
  }
}

// Each round empties the folder and restores the version into it, then times the first
// `changes` and a second, warm one.
void changes_after_a_restore(const fs::path& folder) {
  run_command("rm -rf " + in_quotes(g_root / "b-config") + " " + in_quotes(g_root / "b-store"));
  run_command(dovrel("b", "add Gig " + in_quotes(folder)));
  std::string id;
  for (const auto& entry : fs::directory_iterator(g_root / "b-store" / "Gig" / "saves")) {
    id = entry.path().stem().string();
  }
  std::vector<double> ratios, first, warm;
  long peak = 0;
  for (int i = 0; i < 5; ++i) {
    run_command("rm -rf " + in_quotes(folder) + "/* && " +
                dovrel("b", "restore Gig " + id + " --discard") + " && sync");
    Run cold = run_command(dovrel("b", "changes Gig"));
    Run again = run_command(dovrel("b", "changes Gig"));
    ratios.push_back(cold.seconds / std::max(again.seconds, 1e-9));
    first.push_back(cold.seconds);
    warm.push_back(again.seconds);
    peak = std::max(peak, cold.peak_kib);
  }
  print_comparison("first changes after a restore of 1 GiB in 2,000 files", "warm changes",
                   {spread_of(ratios), spread_of(first), spread_of(warm), peak});
}

}  // namespace

int main() {
  const char* dir = std::getenv("DOVREL_BENCH_DIR");
  g_root = fs::path(dir ? dir : fs::temp_directory_path().c_str()) /
           ("dovrel-folder-bench-" + std::to_string(::getpid()));
  const char* bin = std::getenv("DOVREL_BENCH_BIN");
  g_bin = bin ? bin : DOVREL_BIN;
  std::printf("program: %s\n", g_bin.c_str());
  std::fflush(stdout);

  many_small_files();

  fs::path gig = g_root / "Gig";
  for (int i = 0; i < 2000; ++i) {
    write_bytes(
        gig / ("Samples " + std::to_string(i % 20)) / ("take " + std::to_string(i) + ".wav"),
        512 * 1024 - 64, static_cast<std::uint64_t>(i));
  }
  write_set(gig / "Song.als");
  first_save_of_a_gigabyte(gig);
  changes_after_a_restore(gig);

  std::error_code ignored;
  fs::remove_all(g_root, ignored);
  return 0;
}
