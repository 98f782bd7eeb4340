// The project scan against the tools people would reach for, on the same files in the same run:
//   cold: 1 GB in 2,000 files, hash cache empty, against one `openssl dgst -sha256` over them;
//   warm: 10,000 small files, nothing changed, against `git status --porcelain` on a commit of
//         the same tree;
//   memory: how much the peak resident size grows while one large file and then the whole cold
//         tree are hashed.
// Prints ratios (ours / theirs); no pass mark.
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ids/ids.h"
#include "store/store.h"
#include "support/bench_files.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

fs::path g_root;

using dovrel::bench::write_bytes;

double seconds_of(const std::function<void()>& run) {
  auto start = Clock::now();
  run();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The best of several runs, each side measured in turn so that neither gets a warmer machine.
std::pair<double, double> best_of(int runs, const std::function<void()>& ours,
                                  const std::function<void()>& theirs) {
  double best_ours = 1e9, best_theirs = 1e9;
  for (int i = 0; i < runs; ++i) {
    best_ours = std::min(best_ours, seconds_of(ours));
    best_theirs = std::min(best_theirs, seconds_of(theirs));
  }
  return {best_ours, best_theirs};
}

std::vector<dovrel::records::FileEntry> scan(const fs::path& folder) {
  auto files = dovrel::store::scan_project(folder);
  if (!files) {
    std::fprintf(stderr, "scan failed: %s\n", files.error().c_str());
    std::exit(1);
  }
  return *files;
}

void forget_hashes() {
  std::error_code ignored;
  fs::remove_all(g_root / "config" / "hashcache", ignored);
}

long peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main() {
  g_root = fs::temp_directory_path() / ("dovrel-scan-bench-" + dovrel::ids::new_id());
  setenv("DOVREL_CONFIG_DIR", (g_root / "config").c_str(), 1);

  // ---- the trees
  fs::path cold = g_root / "cold";
  std::vector<std::string> cold_files;
  std::uint64_t cold_bytes = 0;
  const std::uint64_t target = 1000ull * 1000 * 1000;
  for (int i = 0; i < 2000; ++i) {
    // Sizes from a few KB to about 1 MB, summing to 1 GB.
    std::uint64_t size = (target / 2000) * (1 + (i % 7)) / 4 + 4096;
    if (i == 1999) size = target > cold_bytes ? target - cold_bytes : 4096;
    std::string rel = "Samples " + std::to_string(i % 20) + "/take " + std::to_string(i) + ".wav";
    write_bytes(cold / rel, size, static_cast<std::uint64_t>(i));
    cold_files.push_back(rel);
    cold_bytes += size;
  }
  fs::path large = g_root / "large";
  const std::uint64_t large_bytes = 512ull << 20;
  write_bytes(large / "Bounce.wav", large_bytes, 7);

  fs::path warm = g_root / "warm";
  for (int i = 0; i < 10000; ++i) {
    std::string rel = "Folder " + std::to_string(i / 100) + "/clip " + std::to_string(i) + ".txt";
    fs::create_directories((warm / rel).parent_path());
    std::ofstream(warm / rel) << "small file " << i << "\n";
  }
  // Old modification times keep git from re-reading "racily clean" files on every status.
  dovrel::bench::run_or_exit(
      "cd '" + warm.string() +
      "' && find . -type f -exec touch -d '2 hours ago' {} + && git init -q && "
      "git add -A && git -c user.name=b -c user.email=b@b commit -qm tree && "
      "git status --porcelain > /dev/null");

  std::string openssl = "cd '" + cold.string() + "' && openssl dgst -sha256";
  for (const auto& rel : cold_files) openssl += " '" + rel + "'";
  openssl += " > /dev/null";

  // ---- memory first, while the peak is still low
  long before = peak_kib();
  forget_hashes();
  scan(large);
  long after_large = peak_kib();
  forget_hashes();
  scan(cold);
  long after_cold = peak_kib();

  // ---- cold scans
  std::vector<dovrel::records::FileEntry> threaded;
  auto [ours_cold, openssl_cold] = best_of(
      3,
      [&] {
        forget_hashes();
        threaded = scan(cold);
      },
      [&] { dovrel::bench::run_or_exit(openssl); });

  // ---- warm scans
  scan(warm);
  auto [ours_warm, git_warm] = best_of(
      5, [&] { scan(warm); },
      [&] {
        dovrel::bench::run_or_exit("cd '" + warm.string() +
                                   "' && git status --porcelain > /dev/null");
      });

  std::printf(
      "cold scan, %zu files, %.2f GB, %u threads:  ours / openssl dgst = %.2f  (goal <= 0.5)\n",
      cold_files.size(), double(cold_bytes) / 1e9, std::thread::hardware_concurrency(),
      ours_cold / openssl_cold);
  std::printf(
      "warm scan, 10000 small files, nothing changed: ours / git status = %.2f  (goal <= 1.5)\n",
      ours_warm / git_warm);
  std::printf(
      "peak memory growth: %.1f MiB hashing one %llu MiB file (%.4f of its size), %.1f MiB "
      "more for the %.2f GB tree\n",
      double(after_large - before) / 1024, (unsigned long long)(large_bytes >> 20),
      double(after_large - before) * 1024 / double(large_bytes),
      double(after_cold - after_large) / 1024, double(cold_bytes) / 1e9);

  std::error_code ignored;
  fs::remove_all(g_root, ignored);
  return 0;
}
