// Saving and restoring a large project, against `cp -r` of the same folder in the same run.
// A generated project of 2,000 files and about 1 GB: the first save into an empty shared folder,
// writing that save into an empty folder, and writing it again when one file changed (against a
// warm scan of the folder, since all that restore should do beyond the scan is one file).
// Prints ratios; no pass mark.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "backend/backend.h"
#include "platform/platform.h"
#include "records/settings.h"
#include "store/store.h"
#include "store/versions.h"

namespace fs = std::filesystem;
using namespace dovrel;

namespace {

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

constexpr int kFiles = 2000;
constexpr std::size_t kFileBytes = 512 * 1024;  // 2,000 of them: 1 GiB with the set

// Each figure starts with nothing waiting to be written back, so one step's writes don't slow
// the next one down.
void settle() {
  run("sync");
}

double seconds(const std::function<void()>& f) {
  settle();
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double cp_r(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  // The same data as ours: the copy's own writes are part of what is measured.
  double t = seconds([&] { run("cp -r '" + from.string() + "' '" + to.string() + "'"); });
  fs::remove_all(to);
  return t;
}

void generate(const fs::path& folder) {
  std::mt19937_64 random(42);
  std::string bytes(kFileBytes, '\0');
  for (int i = 0; i < kFiles - 1; ++i) {
    for (std::size_t j = 0; j + 8 <= bytes.size(); j += 8) {
      std::uint64_t v = random();
      std::memcpy(&bytes[j], &v, 8);
    }
    fs::path file = folder / "Samples" / ("take " + std::to_string(i / 100)) /
                    ("clip " + std::to_string(i) + ".wav");
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }
  std::ofstream(folder / "Song.als")
      << "<Ableton Creator=\"Live 12\"><LiveSet><Tracks><AudioTrack Id=\"1\"><Name><EffectiveName "
         "Value=\"Take\" /><UserName Value=\"Take\" /></Name><DeviceChain /></AudioTrack></Tracks>"
         "</LiveSet></Ableton>";
}

template <class R>
void must(const R& result, const char* what) {
  if (!result) {
    std::fprintf(stderr, "%s failed: %s\n", what, std::string(result.error()).c_str());
    std::exit(1);
  }
}

}  // namespace

int main() {
  // DOVREL_BENCH_DIR picks the disk to measure on; the temporary folder's by default.
  const char* where = std::getenv("DOVREL_BENCH_DIR");
  fs::path root = (where && *where ? fs::path(where) : fs::temp_directory_path()) /
                  ("dovrel-versions-bench-" + std::to_string(platform::process_id()));
  fs::remove_all(root);
  fs::path project = root / "Song Project";
  fs::path config = root / "config";
  fs::create_directories(config);
  setenv("DOVREL_CONFIG_DIR", config.c_str(), 1);
  generate(project);

  records::Settings settings;
  settings.user = "Ana";
  settings.machine = "Bench";
  settings.install = "bench";
  settings.store_root = root / "store";
  settings.projects["Song"] = {project, std::nullopt, "main", false, false, {}};

  cp_r(project, root / "warm-up");  // the page cache holds the project from here on
  double cp_first = cp_r(project, root / "peer");
  records::Save saved;
  double first_save = seconds([&] {
    auto s = store::save_version(settings, "Song", "Start", std::nullopt, false);
    must(s, "save");
    saved = *s;
  });

  backend::FolderBackend place(settings.store_root, "Song");
  fs::path restored = root / "Restored";
  fs::create_directories(restored);
  double cp_restore = cp_r(project, root / "peer");
  double restore =
      seconds([&] { must(store::materialize_save(place, restored, saved.files), "restore"); });

  // One file changes; writing the save again puts back only that one.
  {
    std::ofstream(restored / "Samples/take 7/clip 700.wav", std::ios::binary | std::ios::trunc)
        << std::string(kFileBytes, 'x');
  }
  must(store::scan_project(restored), "scan");  // the changed file is hashed once here
  double warm_scan = seconds([&] { must(store::scan_project(restored), "scan"); });
  int renames = 0;
  double again;
  {
    platform::ScopedRename count([&](const fs::path& from, const fs::path& to) -> std::error_code {
      ++renames;
      if (std::rename(from.c_str(), to.c_str()) != 0) return {errno, std::system_category()};
      return {};
    });
    again =
        seconds([&] { must(store::materialize_save(place, restored, saved.files), "restore"); });
  }

  // The seconds are there to read the ratios by, not to be compared with anything.
  std::printf(
      "first save of %d files, 1 GiB, vs cp -r:        %.2fx  (goal <= 1.5x; %.2fs vs %.2fs)\n",
      kFiles, first_save / cp_first, first_save, cp_first);
  std::printf(
      "restore into an empty folder vs cp -r:          %.2fx  (goal <= 1.5x; %.2fs vs %.2fs)\n",
      restore / cp_restore, restore, cp_restore);
  std::printf(
      "restore with 1 file changed vs a warm scan:     %.2fx  (%d renames: one aside, one in; "
      "%.3fs vs %.3fs)\n",
      again / warm_scan, renames, again, warm_scan);
  fs::remove_all(root);
  return 0;
}
