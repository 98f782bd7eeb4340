// Reading and writing a large body of save records, against Python's json module on the same bytes
// in the same run. Prints how many times faster we are; no pass mark.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "records/file_entry.h"
#include "records/json.h"

using namespace dovrel::records;
namespace fs = std::filesystem;

namespace {

// The shape of a stored save: a handful of strings and a long list of files.
struct BenchSave {
  std::string id;
  std::optional<std::string> parent;
  std::string branch;
  std::string user;
  std::string machine;
  std::string time;
  std::string message;
  std::vector<FileEntry> files;
  std::vector<std::string> changes;
  bool safety = false;

  static constexpr auto describe() {
    using R = BenchSave;
    return record<R>("BenchSave", field("id", &R::id), field("parent", &R::parent),
                     field("branch", &R::branch), field("user", &R::user),
                     field("machine", &R::machine), field("time", &R::time),
                     field("message", &R::message), field("files", &R::files),
                     field("changes", &R::changes), field("safety", &R::safety).defaulted());
  }
};

// Adds whole saves until their summed size reaches `target_bytes`, so the last one may overshoot.
// Each save is measured on its own, without the enclosing list's brackets and separators. A target
// of 0 gives an empty list.
std::vector<BenchSave> generate(std::size_t target_bytes) {
  std::vector<BenchSave> saves;
  std::size_t bytes = 0;
  std::uint64_t n = 0;
  char hash[65];
  while (bytes < target_bytes) {
    BenchSave s;
    // The number stays three digits wide, so every id has the same length: n = 0 gives 100, n =
    // 899 gives 999, and n = 900 starts again at 100.
    s.id = "20240131T154502" + std::to_string(100 + n % 900) + "-Studio-PC-0a1b2c3d";
    // The first save has no parent, and `back()` may not be called on an empty vector.
    if (n) s.parent = saves.back().id;
    s.branch = "main";
    s.user = "ana";
    s.machine = "Studio PC";
    s.time = "2024-01-31T15:45:02.123+00:00";
    s.message = "Bass line \"take " + std::to_string(n) + "\" with é and a tab\t";
    for (int f = 0; f < 400; ++f) {
      std::uint64_t x = n * 1000003 + std::uint64_t(f) * 7919;
      // Only the low 19 bits of x reach the digits, and the 16-digit pattern repeats four times.
      // For n = 0, f = 1, x is 7919 (0x1EEF), which starts "f69"; x = 0 gives "0123456789abcdef"
      // four times.
      for (int k = 0; k < 64; ++k) hash[k] = "0123456789abcdef"[((x >> (k % 16)) & 15) ^ (k & 15)];
      hash[64] = 0;
      s.files.push_back(
          {"Samples/Processed/Take " + std::to_string(f) + ".wav", hash, x % 100000000});
    }
    s.changes = {"+ track Bass", "~ tempo 120 \u2192 124"};
    // Measured before the move below, which leaves `s` without its contents.
    bytes += to_pretty_json(s)->size();
    saves.push_back(std::move(s));
    ++n;
  }
  return saves;
}

template <class F>
double seconds(F&& f, int runs = 3) {
  // Starts above any real time, so the first run replaces it. Keeping the minimum drops runs
  // slowed by other work on the machine.
  double best = 1e100;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  return best;
}

}  // namespace

int main() {
  // The variable counts units of 2^20 bytes, while the report divides by 1e6: 100 here asks for
  // 104,857,600 bytes. Text that is not a number becomes 0.
  const std::size_t target = std::getenv("DOVREL_BENCH_MB")
                                 ? std::size_t(std::atoi(std::getenv("DOVREL_BENCH_MB"))) << 20
                                 : std::size_t(100) << 20;
  auto saves = generate(target);
  std::string text = *to_pretty_json(saves);
  fs::path file = fs::temp_directory_path() / "dovrel-json-bench.json";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // Python opens it.
  std::ofstream(file, std::ios::binary) << text;

  std::size_t count = 0;
  double read = seconds([&] {
    auto back = from_json_bytes<std::vector<BenchSave>>(text);
    // A failed parse stops the program, so it can't be counted as a fast read.
    if (!back.ok()) std::abort();
    count = back->size();
  });
  double write = seconds([&] {
    auto out = to_pretty_json(saves);
    if (out->size() != text.size()) std::abort();
  });

  // Takes the best of three like `seconds`, and keeps interpreter startup and file reading out of
  // both times.
  std::string py =
      "import json,sys,time\n"
      "data=open(sys.argv[1],'rb').read()\n"
      "best_r=best_w=1e100\n"
      "for _ in range(3):\n"
      "  t=time.perf_counter(); v=json.loads(data); best_r=min(best_r,time.perf_counter()-t)\n"
      "for _ in range(3):\n"
      "  t=time.perf_counter(); s=json.dumps(v,indent=2,ensure_ascii=False); "
      "best_w=min(best_w,time.perf_counter()-t)\n"
      "print(best_r,best_w)\n";
  fs::path script = fs::temp_directory_path() / "dovrel-json-bench.py";
  std::ofstream(script) << py;
  std::string cmd = "python3 " + script.string() + " " + file.string();
  FILE* p = popen(cmd.c_str(), "r");
  double py_read = 0, py_write = 0;
  if (!p || std::fscanf(p, "%lf %lf", &py_read, &py_write) != 2) {
    std::cerr << "python3 did not answer\n";
    return 1;
  }
  // Waits for Python to exit before its input and script are deleted.
  pclose(p);
  fs::remove(file);
  fs::remove(script);

  std::printf("json: %.1f MB of pretty save records (%zu saves)\n", double(text.size()) / 1e6,
              count);
  std::printf("json read : ours %.3fs, python json.loads %.3fs -> %.1fx faster\n", read, py_read,
              py_read / read);
  std::printf("json write: ours %.3fs, python json.dumps %.3fs -> %.1fx faster\n", write, py_write,
              py_write / write);
  return 0;
}
