// A 200 MB file going up to Dovrel Sync on loopback through the real outbox drain, in one PUT
// and in 16 MiB parts, each drain a process of its own, against `curl -T` of the same file to the
// same service in the same run; with the peak memory of each process beside that of a drain with
// nothing to send. Runs are interleaved; figures are ratios run by run (median and spread), with
// no pass mark. DOVREL_BENCH_UPLOAD_MB, DOVREL_BENCH_PART_MIB and DOVREL_BENCH_RUNS change the
// sizes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ids/ids.h"
#include "platform/platform.h"
#include "support/bench_files.h"
#include "support/command_timing.h"
#include "support/sync_sink.h"
#include "sync/sync.h"

namespace fs = std::filesystem;
using namespace dovrel;

namespace {

constexpr const char* kToken = "bench-token";
constexpr const char* kId = "p1";
constexpr const char* kInstall = "upload";

// The child's side: drains the outbox that the parent staged, as the uploader would.
int drain_child(char** argv) {
  const std::string url = argv[2];
  const bool one_put = std::strcmp(argv[3], "1") == 0;
  if (one_put) sync::detail::exchange_one_request_limit(1ull << 40);
  records::SyncAccount account{url, {{"Song", kId}}, {}, kToken};
  Status drained = sync::drain_outbox(account, kInstall, kId);
  if (!drained) {
    std::fprintf(stderr, "drain: %s\n", drained.error().c_str());
    return 1;
  }
  return 0;
}

std::string quoted(const std::string& text) {
  return "'" + text + "'";
}

void print_ratio(const char* label, const std::vector<double>& ratios, const char* peer) {
  bench::Spread r = bench::spread_of(ratios);
  std::printf("%s: %.2fx %s (%.2f-%.2f over %zu runs)\n", label, r.median, peer, r.low, r.high,
              ratios.size());
}

void upload_figures(const fs::path& root, int runs) {
  const std::uint64_t size = bench::size_from_env("DOVREL_BENCH_UPLOAD_MB", 200) * 1000 * 1000;
  const std::uint64_t part = bench::size_from_env("DOVREL_BENCH_PART_MIB", 16) << 20;
  const fs::path file = root / "Take.wav";
  bench::write_bytes(file, size, 7);
  const std::string hash = platform::hash_file(file)->hash;
  bench::SyncSink sink(kId, "Song", root / "Store", part);
  records::SyncAccount account{sink.sync_url(), {{"Song", kId}}, {}, kToken};
  auto stage = [&] {
    auto place = sync::open_sync_backend(account, kId, kInstall, false);
    if (!place->put_file(file, hash, size)) std::exit(1);
  };
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  auto drain = [&](bool one_put) {
    return quoted(self) + " --drain " + quoted(sink.sync_url()) + (one_put ? " 1" : " 0");
  };
  const std::string curl = "curl -sS -f -T " + quoted(file.string()) +
                           " -H 'authorization: Bearer " + kToken +
                           "' -H 'content-type: application/octet-stream' -o /dev/null " +
                           quoted(sink.sync_url() + "/projects/" + kId + "/files/" + hash);

  const long idle_kib = bench::run_command(drain(false)).peak_kib;  // nothing staged
  std::vector<double> whole_ratio, parts_ratio, whole_s, parts_s, curl_s;
  long whole_peak = 0, parts_peak = 0, curl_peak = 0;
  for (int i = 0; i < runs; ++i) {
    bench::Run whole, parts, peer;
    // Each of the three goes first, second and third in turn.
    for (int turn = 0; turn < 3; ++turn) {
      switch ((turn + i) % 3) {
        case 0:
          stage();
          whole = bench::run_command(drain(true));
          break;
        case 1:
          stage();
          parts = bench::run_command(drain(false));
          break;
        default:
          peer = bench::run_command(curl);
      }
    }
    whole_ratio.push_back(whole.seconds / peer.seconds);
    parts_ratio.push_back(parts.seconds / peer.seconds);
    whole_s.push_back(whole.seconds);
    parts_s.push_back(parts.seconds);
    curl_s.push_back(peer.seconds);
    whole_peak = std::max(whole_peak, whole.peak_kib);
    parts_peak = std::max(parts_peak, parts.peak_kib);
    curl_peak = std::max(curl_peak, peer.peak_kib);
  }
  std::printf("upload of %.0f MB (%.0f MB/s by curl):\n", size / 1e6,
              size / 1e6 / bench::spread_of(curl_s).median);
  print_ratio("  one PUT through the drain", whole_ratio, "curl -T");
  print_ratio("  16 MiB parts through the drain", parts_ratio, "curl -T");
  std::printf("  median seconds: one PUT %.3f, parts %.3f, curl %.3f\n",
              bench::spread_of(whole_s).median, bench::spread_of(parts_s).median,
              bench::spread_of(curl_s).median);
  std::printf(
      "  peak memory: one PUT %ld MiB, parts %ld MiB, idle drain %ld MiB, curl %ld MiB; above "
      "idle: one PUT %ld MiB, parts %ld MiB (a part is %llu MiB)\n",
      whole_peak / 1024, parts_peak / 1024, idle_kib / 1024, curl_peak / 1024,
      (whole_peak - idle_kib) / 1024, (parts_peak - idle_kib) / 1024,
      static_cast<unsigned long long>(part >> 20));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "--drain") == 0) return drain_child(argv);
  const int runs = int(bench::size_from_env("DOVREL_BENCH_RUNS", 7));
  const fs::path root = fs::temp_directory_path() / ("dovrel-upload-bench-" + ids::new_id());
  fs::create_directories(root / "Config");
  ::setenv("DOVREL_CONFIG_DIR", (root / "Config").c_str(), 1);
  sync::set_outbox_uploader_started(true);  // the benchmark drains where it means to
  upload_figures(root, runs);
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
