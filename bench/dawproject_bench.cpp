// Writing the DAWproject package of received stems against copying the same files: 10 stems of
// 100 MB each put into one package (a fresh process of this program running write_dawproject)
// against `cp` of the 10 files into a folder. Both read the stems from the page cache (the files
// live in memory-backed /dev/shm when it exists; DOVREL_BENCH_DIR picks another folder). Prints
// the ratio (ours / cp), median and spread; no pass mark. DOVREL_BENCH_STEM_MB changes the size.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ids/ids.h"
#include "stems/dawproject.h"
#include "support/bench_files.h"
#include "support/command_timing.h"

namespace fs = std::filesystem;
using namespace dovrel;

namespace {

constexpr int kStems = 10;

std::string quoted(const fs::path& p) {
  return "'" + p.string() + "'";
}

fs::path stem_path(const fs::path& folder, int i) {
  return folder /
         ("Night Drive_" + std::to_string(i + 1) + "_Part " + std::to_string(i + 1) + "_anna.wav");
}

// The package of the stems in folder, as a receive would write it.
int write_package(const fs::path& package, const fs::path& folder) {
  std::vector<stems::ReceivedStem> list;
  for (int i = 0; i < kStems; ++i) {
    stems::ReceivedStem s;
    s.part = "Part " + std::to_string(i + 1);
    s.owner = i % 2 ? "ben" : "anna";
    s.label = s.part + " (" + s.owner + ")";
    s.path = stem_path(folder, i).string();
    s.file_name = stem_path(folder, i).filename().string();
    s.rel_path = "Received stems/" + s.file_name;
    s.size = fs::file_size(s.path);
    s.sample_rate = 48000;
    s.channels = 2;
    s.frames = s.size / 6;
    list.push_back(std::move(s));
  }
  Status written = stems::write_dawproject(package, "Night Drive", 120, 4, 4, 0, list);
  if (!written) {
    std::fprintf(stderr, "%s\n", written.error().c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "write") return write_package(argv[2], argv[3]);

  const char* dir = std::getenv("DOVREL_BENCH_DIR");
  const char* mb_env = std::getenv("DOVREL_BENCH_STEM_MB");
  const std::uint64_t mb = mb_env && std::atoi(mb_env) > 0 ? std::atoi(mb_env) : 100;
  fs::path base = dir                      ? fs::path(dir)
                  : fs::exists("/dev/shm") ? fs::path("/dev/shm")
                                           : fs::temp_directory_path();
  const fs::path root = base / ("dovrel-dawproject-bench-" + ids::new_id());
  const fs::path stems = root / "Received stems";
  for (int i = 0; i < kStems; ++i) bench::write_bytes(stem_path(stems, i), mb << 20, i + 1);
  fs::create_directories(root / "copies");
  std::printf("%d stems of %llu MB in %s\n", kStems, static_cast<unsigned long long>(mb),
              base.c_str());
  std::fflush(stdout);

  const fs::path package = stems / "Night Drive stems.dawproject";
  std::string ours =
      quoted(fs::absolute(argv[0])) + " write " + quoted(package) + " " + quoted(stems);
  std::string peer = "cp -f " + quoted(stems) + "/*.wav " + quoted(root / "copies");
  // The earlier package and copies go first, so both write new files every time.
  std::string before = "rm -f " + quoted(package) + " " + quoted(root / "copies") + "/*";
  auto c = bench::compare_commands(ours, peer, 7, before);
  bench::print_comparison("package of " + std::to_string(kStems) + " stems", "cp", c);

  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
